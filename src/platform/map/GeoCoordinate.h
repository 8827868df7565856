#pragma once

#include <cmath>

// A position on the earth in degrees (WGS 84), as the cars report it.
struct GeoCoordinate {
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const GeoCoordinate &, const GeoCoordinate &) = default;

    // Finite and within the ranges of latitude and longitude. (0, 0) is valid here; whether it
    // means "no position" is the caller's rule.
    bool isValid() const
    {
        return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90 &&
               std::abs(longitude) <= 180;
    }
};
