#pragma once

#include "platform/Json.h"

#include <QString>
#include <QUuid>

#include <optional>

// One clip on the voice-over or sound-effect lane. Times are seconds.
// Plain value; equal when all nine fields are (optional ones both absent or equal).
struct AudioSegment {
    QUuid id;               // a new segment gets a fresh identifier
    QString relativePath;   // relative to the event folder ("voiceovers/...", "sfx/..."), or
                            // absolute when it begins with "/"
    double startOffset = 0; // where the clip starts on the timeline
    double duration = 0;    // how long it plays; 0 or less plays to the end of the file
    double playFrom = 0;    // seconds into the file where playback starts
    double volume = 1;      // linear gain, multiplied by the lane's volume
    std::optional<double> fadeIn;
    std::optional<double> fadeOut;
    std::optional<double> normalizedGainDB; // gain applied by loudness normalisation, if any

    // Keys in field order ("id", "relativePath", "startOffset", "duration", "playFrom",
    // "volume", then "fadeIn", "fadeOut", "normalizedGainDB" only when present).
    OrderedJson toJson() const;
    // The first six keys required; the optional three may be missing or null; wrong types fail.
    static std::optional<AudioSegment> fromJson(const Json &value);

    friend bool operator==(const AudioSegment &, const AudioSegment &) = default;
};
