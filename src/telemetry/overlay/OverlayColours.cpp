#include "telemetry/overlay/OverlayColours.h"

namespace overlaycolours
{

// The platform's system colours in their dark appearance, which overlays on video use.
QColor systemGreen()
{
    return QColor(48, 209, 88);
}
QColor systemRed()
{
    return QColor(255, 69, 58);
}
QColor systemBlue()
{
    return QColor(10, 132, 255);
}

} // namespace overlaycolours
