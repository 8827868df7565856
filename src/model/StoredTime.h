#pragma once

#include "platform/Json.h"
#include "platform/MediaTime.h"

#include <cstdint>
#include <optional>

// A media time as the stored records keep it: {"value": int64, "timescale": int32}, both
// required. Kept as the raw pair so a record read from disk is written back unchanged.
struct StoredTime {
    int64_t value = 0;
    int32_t timescale = 0;

    static StoredTime from(const MediaTime &time) { return {time.value(), time.timescale()}; }
    // A timescale <= 0 (possible on disk) gives an invalid time, never a division by zero.
    MediaTime toMediaTime() const { return MediaTime::fromStored(value, timescale); }

    OrderedJson toJson() const;
    // Both keys required, as integers within their ranges.
    static std::optional<StoredTime> fromJson(const Json &value);

    friend bool operator==(const StoredTime &, const StoredTime &) = default;
};
