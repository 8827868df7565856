#pragma once

#include "platform/map/MapServices.h"

#include <QObject>
#include <QString>

class UserDefaults;

// The "Map" settings and the map sources they turn on. Where tiles come from ("openStreetMap",
// "custom" with a URL template, "mbtiles" with a file, or "none"), the address service's base
// address, and one switch for both online services. Absent keys read as OpenStreetMap's tiles
// and address service, offline: nothing leaves the machine until the user has said yes, either
// to the question the viewer asks once or with the switch in the Settings window. A custom
// template that is no usable http(s) template, or an empty file path, draws the grid.
namespace mapsettings
{
inline constexpr const char *useOnlineServicesKey = "mapUseOnlineServices";
inline constexpr const char *tileSourceKey = "mapTileSource";
inline constexpr const char *tileTemplateKey = "mapTileURLTemplate";
inline constexpr const char *mbtilesPathKey = "mapMBTilesPath";
inline constexpr const char *geocoderURLKey = "mapGeocoderURL";

enum class SourceChoice { openStreetMap, custom, mbtiles, none };
SourceChoice sourceChoice(const UserDefaults &defaults);
QString sourceChoiceName(SourceChoice choice);
bool useOnlineServices(const UserDefaults &defaults);
QString geocoderUrl(const UserDefaults &defaults);

// What the settings ask for (pure).
MapServices::Config config(const UserDefaults &defaults);

// The user has answered for the online services (the question or the switch).
bool onlineChoiceMade(const UserDefaults &defaults);
// The question is due: no answer yet, and the sources chosen would reach a server once online
// (a tile server or an address service; an MBTiles file and the grid are local).
bool asksOnlineChoice(const UserDefaults &defaults);
// The host names the online sources of `config` would reach (empty when a source is local or
// there is none).
QString tileServerHost(const MapServices::Config &config);
QString geocoderHost(const MapServices::Config &config);
} // namespace mapsettings

// Keeps a MapServices in step with the settings: configures it at once and again whenever one
// of the map keys changes. Main thread; both are borrowed and must outlive it.
class MapSettingsBinding : public QObject
{
    Q_OBJECT

  public:
    MapSettingsBinding(UserDefaults &defaults, MapServices &services, QObject *parent = nullptr);
    ~MapSettingsBinding() override;

    // The binding that lets `defaults` drive map sources, if any: only then does a window ask
    // the user about the online services (the answer would change nothing otherwise).
    static MapSettingsBinding *of(const UserDefaults &defaults);

  private:
    UserDefaults &m_defaults;
    MapServices &m_services;
};
