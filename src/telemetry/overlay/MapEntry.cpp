/*
 * Finds the entry nearest an output time through nearestIndex and copies its fields into a Choice
 * together with its list index.
 */
#include "telemetry/overlay/MapEntry.h"

#include "telemetry/overlay/NearestLookup.h"

std::optional<MapEntry::Choice> nearestMapEntry(const std::vector<MapEntry> &entries, double seconds)
{
    const auto index = nearestIndex(entries, seconds, [](const MapEntry &e) { return e.outputTime; });
    if (!index)
        return std::nullopt;
    const MapEntry &e = entries[*index];
    return MapEntry::Choice{e.coord, e.image, e.address, e.attribution, *index};
}
