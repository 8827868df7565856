/*
 * Reads the map settings from UserDefaults and builds a MapServices::Config from them. The config
 * carries the online switch, a tile source that is either online or an MBTiles file, and a
 * geocoder URL. The host helpers and asksOnlineChoice use that config to decide whether the online
 * question is due. MapSettingsBinding instances record themselves in a process-wide list,
 * configure their MapServices at construction, and reconfigure it when one of the five map keys
 * changes.
 */
#include "model/MapSettings.h"

#include "platform/UserDefaults.h"
#include "platform/map/NominatimGeocoder.h"

#include <QUrl>

#include <algorithm>
#include <vector>

namespace mapsettings
{

SourceChoice sourceChoice(const UserDefaults &defaults)
{
    const QString name = defaults.string(QString::fromLatin1(tileSourceKey)).value_or(QString());
    // The match is exact and case-sensitive. A missing key or an unknown name such as "MBTiles"
    // falls through to openStreetMap.
    for (SourceChoice c :
         {SourceChoice::openStreetMap, SourceChoice::custom, SourceChoice::mbtiles, SourceChoice::none})
        if (name == sourceChoiceName(c))
            return c;
    return SourceChoice::openStreetMap;
}

QString sourceChoiceName(SourceChoice choice)
{
    switch (choice) {
    case SourceChoice::openStreetMap:
        return QStringLiteral("openStreetMap");
    case SourceChoice::custom:
        return QStringLiteral("custom");
    case SourceChoice::mbtiles:
        return QStringLiteral("mbtiles");
    case SourceChoice::none:
        return QStringLiteral("none");
    }
    return {};
}

bool useOnlineServices(const UserDefaults &defaults)
{
    // A missing key reads as offline.
    return defaults.boolValue(QString::fromLatin1(useOnlineServicesKey)).value_or(false);
}

QString geocoderUrl(const UserDefaults &defaults)
{
    const auto stored = defaults.string(QString::fromLatin1(geocoderURLKey));
    // Only a missing key gets the default base URL. A stored empty or blank string stays as it is
    // and is judged below by isUsableBaseUrl.
    return stored ? stored->trimmed() : NominatimGeocoder::openStreetMapBaseUrl();
}

MapServices::Config config(const UserDefaults &defaults)
{
    MapServices::Config c;
    c.online = useOnlineServices(defaults);
    switch (sourceChoice(defaults)) {
    case SourceChoice::openStreetMap:
        c.tiles = {MapTileSource::Kind::online, MapTileSource::openStreetMapTemplate()};
        break;
    case SourceChoice::custom: {
        // The template is trimmed before it is judged. An unusable template leaves c.tiles as
        // Config initialises it.
        const QString t = defaults.string(QString::fromLatin1(tileTemplateKey)).value_or(QString()).trimmed();
        if (MapTileSource::isUsableTemplate(t))
            c.tiles = {MapTileSource::Kind::online, t};
        break;
    }
    case SourceChoice::mbtiles: {
        // Only emptiness is checked here; the file is not opened.
        const QString path = defaults.string(QString::fromLatin1(mbtilesPathKey)).value_or(QString());
        if (!path.isEmpty())
            c.tiles = {MapTileSource::Kind::mbtiles, path};
        break;
    }
    case SourceChoice::none:
        break;
    }
    const QString url = geocoderUrl(defaults);
    // An unusable address leaves geocoderUrl empty, which geocoderHost then reports as no host.
    if (NominatimGeocoder::isUsableBaseUrl(url))
        c.geocoderUrl = url;
    return c;
}

bool onlineChoiceMade(const UserDefaults &defaults)
{
    // A stored false counts as an answer as much as a stored true.
    return defaults.boolValue(QString::fromLatin1(useOnlineServicesKey)).has_value();
}

QString tileServerHost(const MapServices::Config &config)
{
    if (config.tiles.kind != MapTileSource::Kind::online)
        return {};
    // The placeholders are no part of the host; they only stand in the path.
    QString url = config.tiles.location;
    url.replace(QLatin1String("{z}"), QLatin1String("0"))
        .replace(QLatin1String("{x}"), QLatin1String("0"))
        .replace(QLatin1String("{y}"), QLatin1String("0"));
    return QUrl(url).host();
}

QString geocoderHost(const MapServices::Config &config)
{
    return config.geocoderUrl.isEmpty() ? QString() : QUrl(config.geocoderUrl).host();
}

bool asksOnlineChoice(const UserDefaults &defaults)
{
    if (onlineChoiceMade(defaults))
        return false;
    // The config is built while still offline, but the hosts depend only on the chosen sources, so
    // this tells whether going online would reach a server.
    const MapServices::Config c = config(defaults);
    return !tileServerHost(c).isEmpty() || !geocoderHost(c).isEmpty();
}

} // namespace mapsettings

namespace
{
// The live bindings, for MapSettingsBinding::of. GUI thread only.
std::vector<MapSettingsBinding *> &bindings()
{
    // A function-local static, so the list exists before the first binding registers.
    static std::vector<MapSettingsBinding *> live;
    return live;
}
} // namespace

MapSettingsBinding *MapSettingsBinding::of(const UserDefaults &defaults)
{
    for (MapSettingsBinding *b : bindings())
        if (&b->m_defaults == &defaults)
            return b;
    return nullptr;
}

MapSettingsBinding::~MapSettingsBinding()
{
    // Deregisters so that of() never returns a destroyed binding.
    std::erase(bindings(), this);
}

MapSettingsBinding::MapSettingsBinding(UserDefaults &defaults, MapServices &services, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_services(services)
{
    // Registered before the first configure, so of() already finds this binding during
    // construction.
    bindings().push_back(this);
    m_services.configure(mapsettings::config(m_defaults));
    // With this object as the connection's context, the connection ends when the binding is
    // destroyed.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        using namespace mapsettings;
        for (const char *mapKey :
             {useOnlineServicesKey, tileSourceKey, tileTemplateKey, mbtilesPathKey, geocoderURLKey})
            if (key == QLatin1String(mapKey)) {
                m_services.configure(config(m_defaults));
                return;
            }
    });
}
