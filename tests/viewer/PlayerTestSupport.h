#pragma once

#include "model/CompositionLayout.h"
#include "sample/SampleFootage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <memory>

namespace player_test
{

// Runs the event loop until pred holds or the time is up; returns pred().
inline bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

inline void runFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Writes a camera file of `frames` frames at `fps` and returns its path (empty on failure).
inline QString writeClip(const QString &dir, const QString &name, int frames, double fps = 36,
                         uint32_t seed = 1)
{
    sample::FileSpec spec;
    spec.size = QSize(160, 120);
    spec.fps = fps;
    spec.frames = frames;
    spec.seed = seed;
    spec.label = name;
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".mp4");
    return sample::writeCameraFile(path, spec) ? path : QString();
}

// A layout of whole files and empty ranges; a null path entry is an empty range of `seconds`.
struct Piece {
    QString path;
    MediaTime duration;
};
inline std::shared_ptr<const CompositionLayout> layoutOf(const std::vector<Piece> &pieces)
{
    CompositionLayout::Builder builder;
    for (const auto &p : pieces) {
        if (p.path.isEmpty())
            builder.appendEmpty(p.duration);
        else
            builder.appendFile(p.path, MediaTime::zero(), p.duration);
    }
    return builder.build();
}

// Six cameras of two files each, `framesPerFile` frames at `fps`, whose pictures carry their frame
// number on the composition (the second file's count on from the first's); the seeds are
// seedBase + camera * seedStep + minute. Writes paths[camera][file]; false when a file fails.
inline bool writeFrameNumberedCameras(const QString &folder, double fps, int framesPerFile, uint32_t seedStep,
                                      uint32_t seedBase, QString (&paths)[6][2])
{
    for (int camera = 0; camera < 6; ++camera) {
        for (int minute = 0; minute < 2; ++minute) {
            sample::FileSpec spec;
            spec.size = QSize(160, 120);
            spec.fps = fps;
            spec.frames = framesPerFile;
            spec.seed = uint32_t(camera) * seedStep + uint32_t(minute) + seedBase;
            spec.label = QString::number(camera);
            spec.frameNumbers = true;
            spec.firstFrameNumber = minute * framesPerFile;
            const QString path = QStringLiteral("%1/c%2m%3.mp4").arg(folder).arg(camera).arg(minute);
            if (!sample::writeCameraFile(path, spec))
                return false;
            paths[camera][minute] = path;
        }
    }
    return true;
}

} // namespace player_test
