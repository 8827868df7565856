/*
 * Chooses whether a car keeps its shown address, reuses a held answer or asks for a new one.
 * decide gates on validity, then on distance from `settledAt`, then scans `held` for the nearest
 * place. Every distance comes from distanceMetres, a haversine on a sphere of mean radius.
 */
#include "platform/map/AddressLookupRule.h"

#include <cmath>

double AddressLookupRule::distanceMetres(const GeoCoordinate &a, const GeoCoordinate &b)
{
    constexpr double kEarthRadius = 6371008.8;
    constexpr double kRadians = M_PI / 180.0;
    const double lat1 = a.latitude * kRadians;
    const double lat2 = b.latitude * kRadians;
    const double dLat = lat2 - lat1;
    // The short way round the antimeridian.
    const double dLon = std::remainder(b.longitude - a.longitude, 360.0) * kRadians;
    const double h =
        std::pow(std::sin(dLat / 2), 2) + std::cos(lat1) * std::cos(lat2) * std::pow(std::sin(dLon / 2), 2);
    // Rounding can push sqrt(h) just above 1 for nearly opposite points; the min keeps asin
    // defined.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

AddressLookupRule::Decision AddressLookupRule::decide(const GeoCoordinate &position,
                                                      const std::optional<GeoCoordinate> &settledAt,
                                                      std::span<const GeoCoordinate> held)
{
    if (!position.isValid())
        return {};
    // A `settledAt` that is not valid counts as none, so the decision goes on to `held`.
    if (settledAt && settledAt->isValid() && distanceMetres(position, *settledAt) < kAskAfterMetres)
        return {};
    std::optional<size_t> nearest;
    double nearestDistance = kReuseWithinMetres;
    for (size_t i = 0; i < held.size(); ++i) {
        const double d = distanceMetres(position, held[i]);
        // The first candidate may sit at exactly 30 metres; after that only a strictly nearer one
        // replaces it, so of equal distances the earlier index wins.
        if (d <= nearestDistance && (!nearest || d < nearestDistance)) {
            nearest = i;
            nearestDistance = d;
        }
    }
    if (nearest)
        return {Action::reuse, *nearest};
    return {Action::ask, 0};
}
