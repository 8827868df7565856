/*
 * Maps one camera onto one view. The constructor repairs unusable camera values, then works out
 * ground and mercator metres per pixel, the centre in mercator metres, and the cosine and sine of
 * the turn. point() and coordinate() use only those stored values, and each undoes the other.
 */
#include "platform/map/MapProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr double kEarthRadius = 6378137.0;
constexpr double kMaxLatitude = 85.05112878;
constexpr double kDegree = std::numbers::pi / 180.0;
} // namespace

MapProjection::MapProjection(const MapCamera &camera, QSizeF size) : m_camera(camera), m_size(size)
{
    if (!m_camera.centre.isValid())
        m_camera.centre = {};
    if (!std::isfinite(m_camera.distance) || m_camera.distance <= 0)
        m_camera.distance = 1000;
    if (!std::isfinite(m_camera.heading))
        m_camera.heading = 0;
    // The smaller side is at least 1 so that an empty view cannot divide by zero. Example:
    // distance 1000 gives a ground span of 800 m; a 400×300 view gives side 300, so 2.667 m per
    // pixel.
    const double side = std::max(1.0, std::min(size.width(), size.height()));
    m_groundPerPixel = groundSpan(m_camera.distance) / side;
    const double latitude = std::clamp(m_camera.centre.latitude, -kMaxLatitude, kMaxLatitude);
    // Mercator metres stretch by 1/cos(latitude), so at 60° one pixel covers twice as many
    // mercator metres as ground metres. The clamp keeps the cosine away from zero at the poles.
    m_mercatorPerPixel = m_groundPerPixel / std::cos(latitude * kDegree);
    m_centreMercator = toMercator(m_camera.centre);
    // Turning the world by minus the heading brings the heading to the top of the view.
    const double angle = -m_camera.heading * kDegree;
    m_cos = std::cos(angle);
    m_sin = std::sin(angle);
}

QPointF MapProjection::toMercator(const GeoCoordinate &coordinate)
{
    // The clamp keeps tan() finite, so a pole or a wild latitude still yields finite metres.
    const double latitude = std::clamp(coordinate.latitude, -kMaxLatitude, kMaxLatitude) * kDegree;
    const double x = kEarthRadius * coordinate.longitude * kDegree;
    const double y = kEarthRadius * std::log(std::tan(std::numbers::pi / 4 + latitude / 2));
    return {x, y};
}

GeoCoordinate MapProjection::fromMercator(QPointF metres)
{
    const double longitude = metres.x() / kEarthRadius / kDegree;
    const double latitude =
        (2 * std::atan(std::exp(metres.y() / kEarthRadius)) - std::numbers::pi / 2) / kDegree;
    return {latitude, longitude};
}

QPointF MapProjection::point(const GeoCoordinate &coordinate) const
{
    const QPointF m = toMercator(coordinate);
    // Screen y grows downwards, mercator y northwards.
    const double x = (m.x() - m_centreMercator.x()) / m_mercatorPerPixel;
    const double y = -(m.y() - m_centreMercator.y()) / m_mercatorPerPixel;
    // Rotates by minus the heading around the view's middle. Example: heading 90 gives cos 0 and
    // sin −1, so a point east of the centre (x > 0, y = 0) lands straight above the middle, and
    // east points up.
    return {m_size.width() / 2 + x * m_cos - y * m_sin, m_size.height() / 2 + x * m_sin + y * m_cos};
}

GeoCoordinate MapProjection::coordinate(QPointF point) const
{
    const double sx = point.x() - m_size.width() / 2;
    const double sy = point.y() - m_size.height() / 2;
    // Inverse rotation.
    const double x = sx * m_cos + sy * m_sin;
    const double y = -sx * m_sin + sy * m_cos;
    return fromMercator(
        {m_centreMercator.x() + x * m_mercatorPerPixel, m_centreMercator.y() - y * m_mercatorPerPixel});
}
