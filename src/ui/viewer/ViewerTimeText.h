#pragma once

#include "platform/MediaTime.h"

#include <QString>

namespace viewertext
{

// The control bar's time text: "m:ss.ff" below one hour, "h:mm:ss.ff" from one hour on, where
// ff counts thirtieths of a second whatever the footage's rate. Computed on the rational time
// in integers, so 1.9 s reads "0:01.27" (a floating-point floor would give 26). Negative,
// invalid, indefinite and infinite times read "0:00.00".
QString formatTimecode(const MediaTime &time);

// The speed menu's label: "Speed " + the rate as "%.4gx".
QString speedLabel(float rate);

} // namespace viewertext
