#pragma once

#include "platform/Json.h"
#include "platform/MediaTime.h"

#include <QRectF>

#include <optional>

// One stamp of a blur track: a rectangle in fractions of the video frame's width and height
// (origin x, origin y, width, height) at a time on the viewer's timeline.
// Plain value.
struct PlateKeyframe {
    QRectF normalizedRect;
    MediaTime time;

    // {"rectX", "rectY", "rectW", "rectH", "timeValue", "timeTimescale"}, in this order.
    OrderedJson toJson() const;
    // All six keys required, numbers for the rectangle and integers for the time (the
    // timescale within 32 bits); a timescale <= 0 reads as an invalid time.
    static std::optional<PlateKeyframe> fromJson(const Json &value);

    // Rectangles compare exactly, after turning negative sizes positive (the same area is the
    // same rectangle); times compare as rational values (1/2 == 300/600).
    friend bool operator==(const PlateKeyframe &a, const PlateKeyframe &b);
};
