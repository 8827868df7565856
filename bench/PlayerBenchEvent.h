#pragma once

#include "BenchPump.h"
#include "sample/SampleFootage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <cstdio>
#include <functional>

// The playback benchmarks' event: 60 s of six 1280x960 36 fps cameras at a camera-like 9 Mb/s,
// with frame numbers, generated once and cached in the system temp folder (keyed by its
// parameters). Returns the event folder, or empty with the error.
inline QString cachedEvent(QString *error)
{
    constexpr double kFps = 36;

    const QString root =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("vantorel-player-bench-60s-6cam-1280x960-36fps-9000000bps"));
    const QString done = QDir(root).filePath(QStringLiteral("complete"));
    auto find = [&]() -> QString {
        QDirIterator it(root + QStringLiteral("/TeslaCam"), QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString dir = it.next();
            if (QFileInfo(dir).fileName().startsWith(QStringLiteral("20")))
                return dir;
        }
        return {};
    };
    if (QFileInfo::exists(done))
        return find();
    QDir(root).removeRecursively();
    std::fprintf(stderr, "Generating %s (once)...\n", qPrintable(root));
    sample::LibrarySpec spec;
    spec.events = 1;
    spec.minutes = 1;
    spec.secondsPerMinute = 60;
    spec.size = QSize(1280, 960);
    spec.fps = kFps;
    spec.frameNumbers = true;
    spec.bitRate = 9'000'000;
    if (sample::writeLibrary(root, spec, error).isEmpty())
        return {};
    QFile marker(done);
    marker.open(QIODevice::WriteOnly);
    return find();
}
