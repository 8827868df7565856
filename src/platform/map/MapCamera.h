#pragma once

#include "platform/map/GeoCoordinate.h"

// Where the map looks from: straight down (no pitch) on `centre`, from `distance` metres, turned so
// that `heading` (degrees clockwise from north) points up.
struct MapCamera {
    GeoCoordinate centre;
    double distance = 1000;
    double heading = 0;

    friend bool operator==(const MapCamera &, const MapCamera &) = default;
};
