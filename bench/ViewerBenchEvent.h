#pragma once

#include "sample/SampleFootage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// An event generated once from `footage` and cached in the system temp folder under `cacheName`
// (a name that says which footage it holds). Returns the event folder, or empty with the error.
inline QString cachedBenchEvent(const QString &cacheName, const sample::EventSpec &footage, QString *error)
{
    const QString parent = QDir::temp().filePath(cacheName);
    const QString done = parent + QStringLiteral("/.complete");
    const QString folder =
        parent + QLatin1Char('/') + footage.start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (QFileInfo::exists(done))
        return folder;
    QDir(parent).removeRecursively();
    const QString written = sample::writeEvent(parent, footage, error);
    if (written.isEmpty())
        return {};
    QFile(done).open(QIODevice::WriteOnly);
    return written;
}

// The viewer benchmarks' event: ten minutes of six 160x120 36 fps cameras.
inline QString cachedViewerEvent(QString *error)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
    spec.minutes = 10;
    spec.secondsPerMinute = 60;
    spec.fps = 36;
    return cachedBenchEvent(QStringLiteral("vp-bench-viewer-10min-6cam-160x120-36fps"), spec, error);
}
