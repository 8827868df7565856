#include "platform/media/FrameRate.h"

#include <cmath>

double FrameRate::usable(double framesPerSecond)
{
    return std::isfinite(framesPerSecond) && framesPerSecond > 0 ? framesPerSecond : kFallback;
}

MediaTime FrameRate::frameDuration(double framesPerSecond)
{
    const double rate = usable(framesPerSecond);
    if (rate == std::floor(rate) && rate <= 1e9)
        return MediaTime(1, int32_t(rate));
    // Rates beyond a tick per 90 kHz frame would round to zero; one tick is the floor.
    const MediaTime d = MediaTime::fromSeconds(1.0 / rate, 90000);
    if (!d.isNumeric())
        return MediaTime(1, int32_t(kFallback));
    return d.value() > 0 ? d : MediaTime(1, 90000);
}
