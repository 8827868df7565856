#pragma once

#ifndef Q_MOC_RUN
#include "model/EventMetadata.h"
#include "platform/map/GeoCoordinate.h"
#include "telemetry/TelemetrySample.h"
#include "viewer/MiniMapPainter.h"
#include "viewer/MiniMapRouteLayer.h"
#endif

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

class MapTileProvider;
class MiniMapModel;
class ReverseGeocoder;
class Scheduler;

// The viewer's mini-map as the window shows it: the route and the car's marker drawn from the
// camera of a MiniMapModel, which first looks at the event's position, then zooms to the car in
// 3 s and follows it on every new sample. While the camera glides the map is drawn again on a
// frame timer; once it rests nothing runs. The street and city come from the geocoder, else
// from the event's "event.json" (read on a worker, never on the GUI thread). The street map
// comes from the program's map sources (MapServices); a tile that arrives draws the map again.
//
// GUI thread only. The scheduler gives the clock and the delays; the geocoder defaults to the
// program's address service as it stands at each lookup, else one that knows no addresses.
class ViewerMiniMap : public QObject
{
    Q_OBJECT

  public:
    static constexpr int kFrameIntervalMs = 33;

    // The event's record is read and the map drawn on `pool`, which outlives the mini-map.
    ViewerMiniMap(Scheduler &scheduler, QThreadPool &pool, std::unique_ptr<ReverseGeocoder> geocoder = {},
                  QObject *parent = nullptr);
    ~ViewerMiniMap() override;

    // Reads the event's "event.json" on the thread pool; the answer is used once it arrives.
    void readEventMetadata(const QString &eventFolder);
    // The event's record as the owner knows it (replaces what the folder read gave).
    void setEventMetadata(const std::optional<EventMetadata> &metadata);

    // The event's samples; the same list handed again (same length and end samples) changes
    // nothing.
    void setTelemetry(const std::vector<TelemetrySample> &telemetry);
    // The map comes on screen with `sample` at the playhead (not a change of sample).
    void shown(const std::optional<TelemetrySample> &sample);
    // The sample at the playhead now; a sample other than the last one seen moves the camera.
    void sampleChanged(const std::optional<TelemetrySample> &sample);

    // The picture at the current camera (180 × 180 points at `scale`); redrawn only when the
    // camera, the route or the marker moved, and then over the cached route layer (the route
    // itself is drawn again only when the camera leaves the ground the layer covers).
    QImage image(double scale);
    // How many times the route has been drawn (into its layer) so far.
    int routeRenderCount() const { return m_routeRenders; }
    // Draw the map (background, street tiles, route) on a worker: image() then blits the newest
    // finished map and draws only the marker and the frame over it; a changed view asks for a
    // new map, at most one drawn at a time, the newest request next. Until the first map is
    // ready the picture is null. Off by default: the map is drawn inside image().
    void setDrawsOnWorker(bool onWorker);
    // A map is being drawn on the worker.
    bool mapInFlight() const { return m_inFlight; }
    // The event has a position to show: a sample's or the one in "event.json".
    bool hasPositions() const;
    std::optional<QString> street() const;
    std::optional<QString> city() const;
    // The camera is gliding: the frame timer runs.
    bool isAnimating() const;
    bool frameTimerRunning() const { return m_frames.isActive(); }
    MiniMapModel &model() const { return *m_model; }
    // One frame of the glide (the frame timer calls it).
    void tick();

    // The tile source the map draws from (the program's, until set).
    void setTiles(std::shared_ptr<MapTileProvider> tiles);
    const std::shared_ptr<MapTileProvider> &tiles() const { return m_tiles; }
    // The last map drawn shows the grid alone because the tile server does not answer (online
    // maps on, nothing of the street map at hand).
    bool streetMapUnavailable() const { return m_streetMapUnavailable; }

    // The user's hands on the map, in points of the 180 × 180 square (MiniMapModel): a pan by
    // `delta`, a zoom by `factor` about `anchor`, a turn by `degrees`, and back to the car.
    void pan(QPointF delta);
    void zoom(double factor, QPointF anchor);
    void rotate(double degrees);
    void recentre();
    // The camera on screen now (the automatic view included); none before anything is drawable.
    std::optional<MapCamera> shownCamera() const;

  signals:
    // Draw again.
    void changed();

  private:
    double shownHeading() const;
    void modelChanged();
    void useTiles(std::shared_ptr<MapTileProvider> tiles);
    struct MapRequest {
        QString key;
        std::optional<MapCamera> camera;
        double scale = 1;
        std::shared_ptr<MiniMapRouteLayer> layer;
        std::shared_ptr<MapTileProvider> tiles;
    };
    void requestMap(MapRequest request);
    void startMap(MapRequest request);

    Scheduler &m_scheduler;
    QThreadPool &m_pool;
    std::unique_ptr<ReverseGeocoder> m_geocoder;
    std::unique_ptr<MiniMapModel> m_model;
    QTimer m_frames;
    std::optional<EventMetadata> m_metadata;
    uint64_t m_metadataGeneration = 0;
    // Replaced (never changed) when the route changes: a worker may still draw the old one.
    std::shared_ptr<MiniMapRouteLayer> m_routeLayer;
    int m_routeRenders = 0;
    uint64_t m_routeGeneration = 0;
    uint64_t m_tilesGeneration = 0; // a tile arrived or the source changed
    bool m_onWorker = false;
    bool m_inFlight = false;
    std::optional<MapRequest> m_pending; // the newest request waiting for the one in flight
    QString m_requestedKey;              // the map last asked for
    QString m_mapKey;                    // the finished map's
    std::optional<MiniMapPainter::Map> m_map;
    std::optional<TelemetrySample> m_sample; // at the playhead
    bool m_shown = false;
    std::optional<QUuid> m_lastSample; // none: no sample
    struct TelemetryIdentity {
        size_t count = 0;
        std::optional<std::pair<QUuid, QUuid>> ends; // first and last sample
        friend bool operator==(const TelemetryIdentity &, const TelemetryIdentity &) = default;
    };
    std::optional<TelemetryIdentity> m_telemetryIdentity;
    QString m_imageKey;
    QImage m_image;
    std::shared_ptr<MapTileProvider> m_tiles;
    int m_tileSubscription = 0;
    bool m_ownTiles = false; // set by setTiles(): the program's changes no longer apply
    bool m_streetMapUnavailable = false;
    void mapDrawn(const MiniMapPainter::Map &map);
};
