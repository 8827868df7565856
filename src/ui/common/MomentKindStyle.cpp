#include "ui/common/MomentKindStyle.h"

namespace momentkindstyle
{

QString symbol(MomentKind kind)
{
    switch (kind) {
    case MomentKind::hardBraking:
        return QStringLiteral("pedal.brake");
    case MomentKind::hardAcceleration:
        return QStringLiteral("pedal.accelerator");
    case MomentKind::swerve:
        return QStringLiteral("steeringwheel");
    case MomentKind::autopilotOff:
        return QStringLiteral("steeringwheel.and.hands");
    case MomentKind::suddenStop:
        return QStringLiteral("stop.fill");
    case MomentKind::saved:
        return QStringLiteral("square.and.arrow.down");
    case MomentKind::sentry:
        return QStringLiteral("video.fill");
    }
    return {};
}

QColor colour(MomentKind kind)
{
    // Each of the same luminance (about 0.215): the hue tells the kinds apart, and every one keeps
    // a contrast of more than 3:1 with white as with the darkest surfaces.
    switch (kind) {
    case MomentKind::hardBraking:
        return QColor(244, 48, 43);
    case MomentKind::hardAcceleration:
        return QColor(29, 148, 64);
    case MomentKind::swerve:
        return QColor(207, 96, 0);
    case MomentKind::autopilotOff:
        return QColor(28, 125, 248);
    case MomentKind::suddenStop:
        return QColor(238, 32, 155);
    case MomentKind::saved:
        return QColor(151, 96, 245);
    case MomentKind::sentry:
        return QColor(0, 142, 151);
    }
    return QColor(128, 128, 128);
}

QString countText(MomentKind kind, int count)
{
    return QStringLiteral("%1 %2").arg(count).arg(momentKindName(kind));
}

} // namespace momentkindstyle
