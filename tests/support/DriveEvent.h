#pragma once

#include "sample/SampleFootage.h"

#include <QDate>
#include <QDateTime>
#include <QSize>
#include <QStringList>
#include <QTime>

// The small event the moment tests drive: two minutes of 30 s of 32x32 footage whose front camera
// carries `drive`'s telemetry (with DriveKind::moments, its planted moments), on `cameras`.
inline sample::EventSpec driveEventSpec(sample::DriveKind drive, const QDateTime &start,
                                        const QStringList &cameras = {QStringLiteral("front")})
{
    sample::EventSpec spec;
    spec.start = start;
    spec.minutes = 2;
    spec.secondsPerMinute = 30;
    spec.size = QSize(32, 32);
    spec.cameras = cameras;
    spec.drive = drive;
    return spec;
}
