/*
 * Keeps the mini-map's camera and address labels for the viewer and turns telemetry, view events
 * and the user's gestures into them. Each change goes through moveTo, which starts a timed glide
 * from the camera currently shown; cameraAt then blends that glide for any clock time. Samples
 * drive a state machine in telemetryChanged: the first sample starts a 3-second zoom-in, later
 * ones give quick follow moves, and a pan or turn makes the model stop following. Reverse
 * geocoding is throttled by geocodeDecision, and its answers are kept in two parallel vectors so
 * nearby places can reuse them.
 */
#include "viewer/MiniMapModel.h"

#include "platform/Scheduler.h"
#include "platform/map/MapProjection.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace
{
// A coordinate counts only when valid and not exactly (0, 0), which is taken as a missing fix.
bool hasPosition(double latitude, double longitude)
{
    const GeoCoordinate c{latitude, longitude};
    return c.isValid() && (latitude != 0 || longitude != 0);
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

// fmod keeps the sign of b - a, so d is first folded into [-180, 180]. For a = 350 and b = 10, d =
// -340 + 360 = 20, giving 350 + 20t; the end heading is 370, not normalised.
double lerpAngle(double a, double b, double t)
{
    // The short way round.
    double d = std::fmod(b - a, 360.0);
    if (d > 180)
        d -= 360;
    if (d < -180)
        d += 360;
    return a + d * t;
}
} // namespace

MiniMapModel::MiniMapModel(ReverseGeocoder &geocoder, Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_geocoder(geocoder), m_scheduler(scheduler)
{
}

std::vector<GeoCoordinate> MiniMapModel::route(std::span<const TelemetrySample> telemetry)
{
    std::vector<GeoCoordinate> out;
    // The sample count is an upper bound, so the vector allocates at most once.
    out.reserve(telemetry.size());
    for (const TelemetrySample &s : telemetry)
        if (hasPosition(s.latitude, s.longitude))
            out.push_back({s.latitude, s.longitude});
    return out;
}

std::optional<GeoCoordinate> MiniMapModel::currentPosition(const std::optional<TelemetrySample> &sample,
                                                           std::optional<double> lat,
                                                           std::optional<double> lon)
{
    // The live sample wins over the event's stored position.
    if (sample && hasPosition(sample->latitude, sample->longitude))
        return GeoCoordinate{sample->latitude, sample->longitude};
    if (lat && lon && hasPosition(*lat, *lon))
        return GeoCoordinate{*lat, *lon};
    return std::nullopt;
}

AddressLookupRule::Decision MiniMapModel::geocodeDecision(double now, double lastTime,
                                                          const std::optional<GeoCoordinate> &lastCoord,
                                                          const TelemetrySample &sample,
                                                          std::span<const GeoCoordinate> held)
{
    // The 2-second gate is measured from the last real request, because reuse does not move
    // m_lastGeocodeTime.
    if (now - lastTime < 2.0)
        return {};
    // A car standing still is not looked up again; a speed that is not a number is no speed.
    if (!(sample.speedKMH >= 2.0) && lastCoord)
        return {};
    return AddressLookupRule::decide({sample.latitude, sample.longitude}, lastCoord, held);
}

void MiniMapModel::viewShown(std::optional<double> lat, std::optional<double> lon, double heading)
{
    // Only the first view before any sample or recentre places the camera; later calls leave the
    // user's or the follow camera alone.
    if (m_initialized || !lat || !lon || !hasPosition(*lat, *lon))
        return;
    moveTo({{*lat, *lon}, 1500, std::isfinite(heading) ? heading : 0}, 0, false);
    emit changed();
}

void MiniMapModel::moveTo(const MapCamera &camera, double duration, bool ease)
{
    const double now = m_scheduler.nowSeconds();
    // The start must be read before m_position is replaced, so a new move begins where the current
    // glide has got to rather than jumping.
    m_from = cameraAt(now);
    m_position = CameraMove{camera, duration, ease, now};
}

std::optional<MapCamera> MiniMapModel::cameraAt(double now) const
{
    if (!m_position)
        return std::nullopt;
    const CameraMove &move = *m_position;
    // With no start camera, a zero or NaN duration, or a finished glide, the target is shown as
    // is.
    if (!m_from || !(move.duration > 0) || now >= move.startedAt + move.duration)
        return move.camera;
    double t = std::clamp((now - move.startedAt) / move.duration, 0.0, 1.0);
    // Smoothstep easing: t = 0.25 becomes 0.0625 × 2.5 = 0.15625, and t = 0.5 stays 0.5.
    if (move.easeInOut)
        t = t * t * (3 - 2 * t);
    MapCamera c;
    c.centre = {lerp(m_from->centre.latitude, move.camera.centre.latitude, t),
                lerp(m_from->centre.longitude, move.camera.centre.longitude, t)};
    c.distance = lerp(m_from->distance, move.camera.distance, t);
    c.heading = lerpAngle(m_from->heading, move.camera.heading, t);
    return c;
}

void MiniMapModel::telemetryChanged(const std::optional<TelemetrySample> &sample)
{
    if (!sample || !hasPosition(sample->latitude, sample->longitude))
        return;
    const double heading = std::isfinite(sample->heading) ? sample->heading : 0;
    const MapCamera camera{{sample->latitude, sample->longitude}, m_followDistance, heading};
    // Copied because the scheduled lambda below outlives the caller's optional.
    const TelemetrySample copy = *sample;
    if (!m_following) {
        // The user holds the camera: the car moves under it, the street is still looked up.
        m_initialized = true;
        if (!m_zoomingIn)
            geocodeStep(copy);
        return;
    }
    if (!m_initialized) {
        m_initialized = true;
        m_zoomingIn = true;
        moveTo(camera, 3.0, true);
        emit changed();
        QPointer<MiniMapModel> self(this);
        // After the zoom, the timer geocodes the sample that started it. The QPointer drops the
        // callback if the model was destroyed meanwhile.
        m_scheduler.schedule(3.0, [self, copy] {
            if (!self)
                return;
            self->m_zoomingIn = false;
            emit self->changed();
            self->geocodeStep(copy);
        });
        return;
    }
    // Samples arriving during the zoom-in are dropped, so they do not cut the eased glide short.
    if (m_zoomingIn)
        return;
    // A short linear glide smooths the step between samples.
    moveTo(camera, 0.05, false);
    emit changed();
    geocodeStep(copy);
}

void MiniMapModel::geocodeStep(const TelemetrySample &sample)
{
    const double now = m_scheduler.nowSeconds();
    const auto decision = geocodeDecision(now, m_lastGeocodeTime, m_lastCoord, sample, m_heldPlaces);
    const GeoCoordinate position{sample.latitude, sample.longitude};
    if (decision.action == AddressLookupRule::Action::keep)
        return;
    // decision.reuse indexes m_heldAnswers, which stays parallel to m_heldPlaces, the span passed
    // as held.
    if (decision.action == AddressLookupRule::Action::reuse) {
        m_lastCoord = position;
        const HeldAnswer &held = m_heldAnswers[decision.reuse];
        // The signal fires only when a label actually changes.
        if (held.street != m_street || held.city != m_city) {
            m_street = held.street;
            m_city = held.city;
            emit changed();
        }
        return;
    }
    // Position and time are recorded before the answer arrives, so a failed or empty answer still
    // holds off new requests for 2 s.
    m_lastCoord = position;
    m_lastGeocodeTime = now;
    QPointer<MiniMapModel> self(this);
    m_geocoder.reverseGeocode(position, [self, position](ReverseGeocoder::Answer answer) {
        if (!self || answer.failed || answer.placemarks.empty())
            return;
        self->m_street = answer.placemarks.front().thoroughfare;
        self->m_city = answer.placemarks.front().locality;
        // At 256 kept answers the oldest pair is erased from both vectors together, keeping the
        // indexes aligned.
        if (self->m_heldPlaces.size() >= kHeldAnswers) {
            self->m_heldPlaces.erase(self->m_heldPlaces.begin());
            self->m_heldAnswers.erase(self->m_heldAnswers.begin());
        }
        self->m_heldPlaces.push_back(position);
        self->m_heldAnswers.push_back({self->m_street, self->m_city});
        emit self->changed();
    });
}

MapCamera MiniMapModel::panned(const MapCamera &camera, QPointF delta, QSizeF viewSize)
{
    const MapProjection projection(camera, viewSize);
    const QPointF middle(viewSize.width() / 2, viewSize.height() / 2);
    MapCamera out = projection.camera();
    // The ground point shown at middle - delta moves to the middle, so the map follows the pointer
    // by delta.
    out.centre = projection.coordinate(middle - delta);
    // Latitude is kept inside the Mercator limit. std::remainder folds longitude into [-180, 180],
    // so 190 becomes -170.
    out.centre.latitude = std::clamp(out.centre.latitude, -85.0, 85.0);
    out.centre.longitude = std::remainder(out.centre.longitude, 360.0);
    return out;
}

MapCamera MiniMapModel::zoomed(const MapCamera &camera, double factor, QPointF anchor, QSizeF viewSize)
{
    const MapProjection before(camera, viewSize);
    // A NaN, infinite, zero or negative factor leaves the camera unchanged.
    if (!std::isfinite(factor) || factor <= 0)
        return before.camera();
    MapCamera out = before.camera();
    // A factor above 1 brings the camera closer: 750 / 2 = 375. The result is clamped to [120,
    // 2e6].
    out.distance = std::clamp(out.distance / factor, kMinDistance, kMaxDistance);
    // The ground under the anchor stays there: the new view is moved by as much as that ground
    // would otherwise slide.
    const GeoCoordinate held = before.coordinate(anchor);
    const QPointF landed = MapProjection(out, viewSize).point(held);
    return panned(out, anchor - landed, viewSize);
}

void MiniMapModel::pan(const MapCamera &shown, QPointF delta, QSizeF viewSize)
{
    m_following = false;
    moveTo(panned(shown, delta, viewSize), 0, false);
    emit changed();
}

void MiniMapModel::zoom(const MapCamera &shown, double factor, QPointF anchor, QSizeF viewSize)
{
    // While following, the zoom pivots on the middle so the car stays centred, and the new
    // distance is kept for later follow moves.
    if (m_following)
        anchor = QPointF(viewSize.width() / 2, viewSize.height() / 2);
    const MapCamera camera = zoomed(shown, factor, anchor, viewSize);
    if (m_following)
        m_followDistance = camera.distance;
    moveTo(camera, 0, false);
    emit changed();
}

void MiniMapModel::rotate(const MapCamera &shown, double degrees)
{
    if (!std::isfinite(degrees))
        return;
    m_following = false;
    // A 1 × 1 projection is used only to read back the camera as MapProjection holds it.
    MapCamera camera = MapProjection(shown, QSizeF(1, 1)).camera();
    // The picture turns clockwise: the direction at its top turns the other way.
    camera.heading = std::fmod(std::fmod(camera.heading - degrees, 360.0) + 360.0, 360.0);
    moveTo(camera, 0, false);
    emit changed();
}

void MiniMapModel::recentre(const std::optional<TelemetrySample> &sample, std::optional<double> lat,
                            std::optional<double> lon)
{
    m_following = true;
    m_followDistance = kFollowDistance;
    if (sample && hasPosition(sample->latitude, sample->longitude)) {
        // Marking the model initialised means the next sample gives a quick follow move, not the
        // zoom-in. The event fallback below leaves this unset, so that zoom still happens.
        m_initialized = true;
        const double heading = std::isfinite(sample->heading) ? sample->heading : 0;
        moveTo({{sample->latitude, sample->longitude}, m_followDistance, heading}, kRecentreSeconds, true);
    } else if (lat && lon && hasPosition(*lat, *lon)) {
        moveTo({{*lat, *lon}, 1500, 0}, kRecentreSeconds, true);
    } else {
        // Clearing both returns the map to the automatic view, since cameraAt then gives none.
        m_position.reset();
        m_from.reset();
    }
    emit changed();
}
