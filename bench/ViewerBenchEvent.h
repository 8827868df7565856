#pragma once

#include "sample/SampleFootage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// The viewer benchmarks' event: ten minutes of six 160x120 36 fps cameras, generated once and
// cached in the system temp folder. Returns the event folder, or empty with the error.
inline QString cachedViewerEvent(QString *error)
{
    const QString parent = QDir::temp().filePath(QStringLiteral("vp-bench-viewer-10min-6cam-160x120-36fps"));
    const QString done = parent + QStringLiteral("/.complete");
    const QString folder = parent + QStringLiteral("/2024-03-01_10-15-00");
    if (QFileInfo::exists(done))
        return folder;
    QDir(parent).removeRecursively();
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
    spec.minutes = 10;
    spec.secondsPerMinute = 60;
    spec.fps = 36;
    const QString written = sample::writeEvent(parent, spec, error);
    if (written.isEmpty())
        return {};
    QFile(done).open(QIODevice::WriteOnly);
    return written;
}
