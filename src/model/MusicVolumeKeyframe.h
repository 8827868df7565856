#pragma once

#include "platform/Json.h"

#include <QUuid>

#include <optional>

// One point of the music volume envelope: a linear gain (0...1) at a timeline time in seconds.
// Plain value; equal when all three fields are.
struct MusicVolumeKeyframe {
    QUuid id; // a new keyframe gets a fresh identifier
    double time = 0;
    double volume = 1;

    // {"id", "time", "volume"}; the identifier upper case.
    OrderedJson toJson() const;
    // All three keys required, the identifier as text, the others as numbers.
    static std::optional<MusicVolumeKeyframe> fromJson(const Json &value);

    friend bool operator==(const MusicVolumeKeyframe &, const MusicVolumeKeyframe &) = default;
};
