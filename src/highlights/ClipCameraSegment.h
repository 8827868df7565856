#pragma once

#include <QString>

#include <optional>

// One camera piece of a reel clip, in the order of the viewer's edit. Times are seconds of the
// event's source time. Plain value without identity.
struct ClipCameraSegment {
    double sourceStartSeconds = 0;
    // Absent: the piece runs until the next normal piece starts, or to the clip's Out point.
    std::optional<double> sourceEndSeconds;
    QString cameraLabel;
    // Playback rate; durations count anything below 0.01 (and NaN) as 0.01, the stored value
    // stays as it is.
    float speed = 1.0f;
    // Replays a range out of sequence: not limited by In/Out and does not end the piece before.
    bool isReplay = false;

    // The speed as a divisor: raised to at least 0.01 in single precision, then widened.
    static double effectiveSpeed(float speed);
};
