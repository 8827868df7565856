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
    switch (kind) {
    case MomentKind::hardBraking:
        return QColor(214, 40, 40);
    case MomentKind::hardAcceleration:
        return QColor(26, 135, 60);
    case MomentKind::swerve:
        return QColor(196, 86, 0);
    case MomentKind::autopilotOff:
        return QColor(20, 110, 220);
    case MomentKind::suddenStop:
        return QColor(190, 20, 120);
    case MomentKind::saved:
        return QColor(130, 80, 210);
    case MomentKind::sentry:
        return QColor(0, 140, 150);
    }
    return QColor(128, 128, 128);
}

QString countText(MomentKind kind, int count)
{
    return QStringLiteral("%1 %2").arg(count).arg(momentKindName(kind));
}

} // namespace momentkindstyle
