#include "ui/viewer/ViewerMiniMap.h"

#include "platform/GuardedCall.h"
#include "platform/Scheduler.h"
#include "platform/map/MapServices.h"
#include "platform/map/MapTileProvider.h"
#include "platform/map/ReverseGeocoder.h"
#include "viewer/MiniMapModel.h"
#include "viewer/MiniMapPainter.h"

#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace
{
// The program's address service as it is at each lookup: a window opened before the user let the
// maps go online looks addresses up once they may, and stops at once when they may no more.
class ProgramGeocoder final : public ReverseGeocoder
{
  public:
    void reverseGeocode(const GeoCoordinate &position, Completion completion) override
    {
        // The handle lives until the next lookup: the lookup under way is answered even when the
        // program lets its service go meanwhile.
        m_current = MapServices::shared().geocoder();
        if (!m_current)
            m_current = std::make_unique<NullReverseGeocoder>();
        m_current->reverseGeocode(position, std::move(completion));
    }

  private:
    std::unique_ptr<ReverseGeocoder> m_current;
};
} // namespace

ViewerMiniMap::ViewerMiniMap(Scheduler &scheduler, QThreadPool &pool,
                             std::unique_ptr<ReverseGeocoder> geocoder, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_pool(pool),
      m_geocoder(geocoder ? std::move(geocoder) : std::make_unique<ProgramGeocoder>()),
      m_routeLayer(std::make_shared<MiniMapRouteLayer>())
{
    m_model = std::make_unique<MiniMapModel>(*m_geocoder, m_scheduler);
    connect(m_model.get(), &MiniMapModel::changed, this, &ViewerMiniMap::modelChanged);
    m_frames.setInterval(kFrameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, &ViewerMiniMap::tick);
    useTiles(MapServices::shared().tiles());
    connect(&MapServices::shared(), &MapServices::changed, this, [this] {
        if (!m_ownTiles)
            useTiles(MapServices::shared().tiles());
    });
}

ViewerMiniMap::~ViewerMiniMap()
{
    if (m_tiles)
        m_tiles->unsubscribe(m_tileSubscription);
}

void ViewerMiniMap::setTiles(std::shared_ptr<MapTileProvider> tiles)
{
    m_ownTiles = true;
    useTiles(std::move(tiles));
}

void ViewerMiniMap::useTiles(std::shared_ptr<MapTileProvider> tiles)
{
    if (m_tiles)
        m_tiles->unsubscribe(m_tileSubscription);
    m_tiles = std::move(tiles);
    m_tileSubscription = 0;
    ++m_tilesGeneration;
    if (m_tiles)
        m_tileSubscription = m_tiles->subscribe(guarded::bind(this, std::function<void()>([this] {
                                                                  // Drawn again with what has arrived.
                                                                  ++m_tilesGeneration;
                                                                  m_imageKey.clear();
                                                                  emit changed();
                                                              })));
    m_imageKey.clear();
    emit changed();
}

void ViewerMiniMap::readEventMetadata(const QString &eventFolder)
{
    const uint64_t generation = ++m_metadataGeneration;
    guarded::runOn(
        m_pool, this, [eventFolder] { return EventMetadata::load(eventFolder); },
        [this, generation](const std::optional<EventMetadata> &metadata) {
            if (generation == m_metadataGeneration)
                setEventMetadata(metadata);
        });
}

void ViewerMiniMap::setEventMetadata(const std::optional<EventMetadata> &metadata)
{
    ++m_metadataGeneration; // a folder read still on its way is older than this
    m_metadata = metadata;
    // The event's position is where the map looks until the first sample with a position.
    if (m_shown && m_metadata)
        m_model->viewShown(m_metadata->latitude, m_metadata->longitude, shownHeading());
    emit changed();
}

void ViewerMiniMap::setTelemetry(const std::vector<TelemetrySample> &telemetry)
{
    // The owner hands the list again whenever the sample at the playhead changes; only another
    // list (another load: new samples, new identifiers) is a new route.
    TelemetryIdentity identity;
    identity.count = telemetry.size();
    if (!telemetry.empty())
        identity.ends = {telemetry.front().id, telemetry.back().id};
    if (m_telemetryIdentity && *m_telemetryIdentity == identity)
        return;
    m_telemetryIdentity = identity;
    m_routeLayer = std::make_shared<MiniMapRouteLayer>();
    m_routeLayer->setRoute(MiniMapModel::route(telemetry));
    ++m_routeGeneration;
    m_imageKey.clear();
    emit changed();
}

void ViewerMiniMap::shown(const std::optional<TelemetrySample> &sample)
{
    m_lastSample = sample ? std::optional<QUuid>(sample->id) : std::nullopt;
    m_sample = sample;
    if (m_shown)
        return;
    m_shown = true;
    if (m_metadata)
        m_model->viewShown(m_metadata->latitude, m_metadata->longitude, shownHeading());
}

void ViewerMiniMap::sampleChanged(const std::optional<TelemetrySample> &sample)
{
    const std::optional<QUuid> id = sample ? std::optional<QUuid>(sample->id) : std::nullopt;
    if (id == m_lastSample)
        return;
    m_lastSample = id;
    m_sample = sample;
    if (m_shown)
        m_model->telemetryChanged(sample);
}

double ViewerMiniMap::shownHeading() const
{
    // The map turns with the car from the start: the sample at the playhead gives the heading
    // before the first change of sample moves the camera onto the car.
    return m_sample && std::isfinite(m_sample->heading) ? m_sample->heading : 0;
}

bool ViewerMiniMap::isAnimating() const
{
    const auto move = m_model->mapPosition();
    return move && move->duration > 0 && m_scheduler.nowSeconds() < move->startedAt + move->duration;
}

void ViewerMiniMap::modelChanged()
{
    if (isAnimating() && !m_frames.isActive())
        m_frames.start();
    emit changed();
}

void ViewerMiniMap::tick()
{
    // The last frame lands on the resting camera; then the timer stops.
    if (!isAnimating())
        m_frames.stop();
    emit changed();
}

QImage ViewerMiniMap::image(double scale)
{
    const std::optional<MapCamera> camera = m_model->cameraAt(m_scheduler.nowSeconds());
    auto number = [](double v) { return QString::number(v, 'g', 12); };
    QString mapKey = QString::number(m_routeGeneration) + QLatin1Char('/') +
                     QString::number(m_tilesGeneration) + QLatin1Char('/') + number(scale);
    if (camera)
        mapKey += QLatin1Char('/') + number(camera->centre.latitude) + QLatin1Char('/') +
                  number(camera->centre.longitude) + QLatin1Char('/') + number(camera->distance) +
                  QLatin1Char('/') + number(camera->heading);
    const std::optional<GeoCoordinate> marker =
        MiniMapModel::currentPosition(m_sample, m_metadata ? m_metadata->latitude : std::nullopt,
                                      m_metadata ? m_metadata->longitude : std::nullopt);
    QString markerKey;
    if (marker)
        markerKey =
            QLatin1Char('/') + number(marker->latitude) + QLatin1Char('/') + number(marker->longitude);
    if (!m_onWorker) {
        const QString key = mapKey + markerKey;
        if (key != m_imageKey) {
            m_imageKey = key;
            // Without a camera of its own the map shows the whole route (its automatic position).
            const int before = m_routeLayer->renderCount();
            const MiniMapPainter::Map map = MiniMapPainter::map(camera, *m_routeLayer, scale, m_tiles);
            m_image = MiniMapPainter::framed(map, marker, scale);
            mapDrawn(map);
            m_routeRenders += m_routeLayer->renderCount() - before;
        }
        return m_image;
    }

    if (mapKey != m_requestedKey)
        requestMap(MapRequest{mapKey, camera, scale, m_routeLayer, m_tiles});
    if (!m_map)
        return {};
    // The newest finished map with the marker where the car is now.
    const QString key = m_mapKey + markerKey;
    if (key != m_imageKey) {
        m_imageKey = key;
        m_image = MiniMapPainter::framed(*m_map, marker, m_map->image.devicePixelRatio());
    }
    return m_image;
}

void ViewerMiniMap::setDrawsOnWorker(bool onWorker)
{
    m_onWorker = onWorker;
    m_imageKey.clear();
    m_requestedKey.clear();
    emit changed();
}

void ViewerMiniMap::requestMap(MapRequest request)
{
    m_requestedKey = request.key;
    if (m_inFlight) {
        m_pending = std::move(request); // replaces an older one still waiting
        return;
    }
    startMap(std::move(request));
}

void ViewerMiniMap::startMap(MapRequest request)
{
    m_inFlight = true;
    struct Done {
        QString key;
        MiniMapPainter::Map map;
        int routeRenders = 0;
    };
    // One map at a time: the layer is only ever drawn by the one job in flight.
    guarded::runOn(
        m_pool, this,
        [request = std::move(request)] {
            const int before = request.layer->renderCount();
            Done result;
            result.key = request.key;
            result.map = MiniMapPainter::map(request.camera, *request.layer, request.scale, request.tiles);
            result.routeRenders = request.layer->renderCount() - before;
            return result;
        },
        [this](Done result) {
            m_inFlight = false;
            m_routeRenders += result.routeRenders;
            if (!result.map.image.isNull()) {
                m_map = std::move(result.map);
                m_mapKey = result.key;
                mapDrawn(*m_map);
            }
            m_imageKey.clear();
            if (m_pending) {
                MapRequest next = std::move(*m_pending);
                m_pending.reset();
                startMap(std::move(next));
            }
            emit changed();
        });
}

bool ViewerMiniMap::hasPositions() const
{
    for (const GeoCoordinate &c : m_routeLayer->route())
        if (c.isValid() && !(c.latitude == 0 && c.longitude == 0))
            return true;
    return m_metadata &&
           MiniMapModel::currentPosition(std::nullopt, m_metadata->latitude, m_metadata->longitude);
}

std::optional<QString> ViewerMiniMap::street() const
{
    if (auto s = m_model->mapStreetLabel())
        return s;
    return m_metadata ? m_metadata->street : std::nullopt;
}

std::optional<QString> ViewerMiniMap::city() const
{
    if (auto c = m_model->mapCityLabel())
        return c;
    return m_metadata ? m_metadata->city : std::nullopt;
}

void ViewerMiniMap::mapDrawn(const MiniMapPainter::Map &map)
{
    // Only a server that was asked and failed makes the street map unavailable: a source of
    // none, online maps switched off or a tile on its way are the grid as meant.
    m_streetMapUnavailable = m_tiles && m_tiles->source().kind == MapTileSource::Kind::online &&
                             m_tiles->online() && !map.drewTiles && m_tiles->serverUnreachable();
}

std::optional<MapCamera> ViewerMiniMap::shownCamera() const
{
    if (auto camera = m_model->cameraAt(m_scheduler.nowSeconds()))
        return camera;
    return MiniMapPainter::fitting(m_routeLayer->route()).value_or(MapCamera{{0, 0}, 2.0e7, 0});
}

namespace
{
QSizeF miniMapView()
{
    return QSizeF(MiniMapPainter::kSide, MiniMapPainter::kMapHeight);
}
} // namespace

void ViewerMiniMap::pan(QPointF delta)
{
    if (const auto camera = shownCamera())
        m_model->pan(*camera, delta, miniMapView());
}

void ViewerMiniMap::zoom(double factor, QPointF anchor)
{
    if (const auto camera = shownCamera())
        m_model->zoom(*camera, factor, anchor, miniMapView());
}

void ViewerMiniMap::rotate(double degrees)
{
    if (const auto camera = shownCamera())
        m_model->rotate(*camera, degrees);
}

void ViewerMiniMap::recentre()
{
    m_model->recentre(m_sample, m_metadata ? m_metadata->latitude : std::nullopt,
                      m_metadata ? m_metadata->longitude : std::nullopt);
}
