/*
 * Maps each moment kind to one system colour through a switch on the kind.
 */
#include "ui/common/MomentKindColors.h"

#include "platform/drawing/SystemColors.h"

namespace momentkindcolors
{

QColor color(MomentKind kind)
{
    switch (kind) {
    case MomentKind::hardBraking:
        return systemcolors::red();
    case MomentKind::hardAcceleration:
        return systemcolors::green();
    case MomentKind::swerve:
        return systemcolors::orange();
    case MomentKind::autopilotOff:
        return systemcolors::blue();
    case MomentKind::suddenStop:
        return systemcolors::purple();
    case MomentKind::saved:
        return systemcolors::yellow();
    case MomentKind::sentry:
        return systemcolors::cyan();
    }
    // Reached only for a value outside the listed kinds, which is shown in gray.
    return systemcolors::gray();
}

} // namespace momentkindcolors
