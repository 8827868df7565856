#include "highlights/ClipCameraSegment.h"

double ClipCameraSegment::effectiveSpeed(float speed)
{
    constexpr float floor = 0.01f;
    // NaN compares false and so takes the floor too.
    return static_cast<double>(speed >= floor ? speed : floor);
}
