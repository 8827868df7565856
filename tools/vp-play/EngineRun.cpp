/*
 * Plays an event through the viewer model on real camera players and measures what its stored edit
 * asks of them, against a scratch copy of the program's defaults and a read-only sidecar store.
 * The sources are read asynchronously, then the model is built and the run waits until every
 * player's status is known. Each sink's presented frames are checked against the removed ranges,
 * and the spread between cameras is sampled while the model plays. Every wait goes through
 * pumpUntil, because the read result, the statuses and the frame notices all arrive as events on
 * this thread.
 */
#include "EngineRun.h"

#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "viewer/PlaybackRules.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>

// The predicate is tested before the deadline, so one that already holds returns true even with a
// zero timeout. Each round handles events for up to 2 ms and then sleeps 200 µs.
bool pumpUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
    return true;
}

namespace
{

// A source second inside a removed range between two normal segments shown one after another.
bool isRemoved(const EditState &edit, double s)
{
    // A second counts as removed exactly when the playback rules, asked at rate 1 with no pending
    // target, would jump away from it.
    std::optional<MediaTime> none;
    return PlaybackRules::gapJumpTarget(edit, s, 1.0f, 1, none).has_value();
}
} // namespace

EngineRunResult runEngine(const QString &folder, float rate, double seconds)
{
    EngineRunResult result;
    // The model restores and writes small records; it gets a copy of the program's defaults and
    // a sidecar store that never writes, so measuring changes nothing.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("defaults.json"));
    // With no defaults file yet, the model starts from an empty file in the scratch folder. A
    // failed copy is not checked.
    if (QFileInfo(UserDefaults::defaultFilePath()).isFile())
        QFile::copy(UserDefaults::defaultFilePath(), copy);
    UserDefaults defaults(copy);
    EventSidecarStore sidecar;
    sidecar.setReadOnly(true);
    MasterClock clock;
    std::vector<CameraPlayer *> players;
    ViewerViewModel::Environment env{defaults,
                                     sidecar,
                                     Scheduler::qt(),
                                     AppPools::current(),
                                     [&](const QString &, std::shared_ptr<const CompositionLayout> layout) {
                                         // The model takes ownership of each player; the raw
                                         // pointers kept here stay valid only while the model
                                         // lives, which is until this function returns.
                                         auto p = std::make_unique<CameraPlayer>(&clock, layout);
                                         players.push_back(p.get());
                                         return std::unique_ptr<ICameraPlayer>(std::move(p));
                                     },
                                     nullptr,
                                     ViewerViewModel::defaultFrameIndexBuilder()};
    QObject receiver;
    std::optional<ViewerSources> read;
    // The receiver lives on this thread, so the callback runs while pumpUntil handles events.
    ViewerSources::readAsync(folder, env.pools.general(), &receiver,
                             [&](ViewerSources s) { read = std::move(s); });
    if (!pumpUntil([&] { return read.has_value(); }, 20000)) {
        result.error = QStringLiteral("The event could not be read.");
        return result;
    }
    ViewerViewModel model(*read, env);
    // Waits up to 10 s until no player still reports an unknown status.
    if (!pumpUntil(
            [&] {
                for (const QString &label : model.cameraRig().labels())
                    if (model.cameraRig().player(label)->status() == ICameraPlayer::ItemStatus::unknown)
                        return false;
                return true;
            },
            10000)) {
        result.error = QStringLiteral("The players did not become ready.");
        return result;
    }
    const EditState &edit = model.editState();
    const double fps = PlaybackRules::framesPerSecond(model.cachedFrameRate());
    // Drops are counted from here on, so frames dropped while the players were loading are left
    // out.
    std::vector<uint64_t> dropped0;
    for (CameraPlayer *p : players)
        dropped0.push_back(p->droppedFrames());
    // Every frame a normal camera presents is checked against the edit (a replay's camera shows
    // its replayed range, which is not removed footage).
    for (const QString &label : model.cameraRig().labels()) {
        VideoSink *sink = model.cameraRig().player(label)->videoSink();
        // The queued connection makes the check run on this thread's event loop, where it can
        // safely read the model and add to result.
        QObject::connect(
            sink, &VideoSink::frameChanged, &receiver,
            [&, sink, label] {
                const auto replay = model.playback().activeReplaySegment();
                if (replay && replay->cameraLabel == label)
                    return;
                const MediaTime t = sink->latestSourceTime();
                if (t.isNumeric() && isRemoved(edit, t.seconds()))
                    ++result.removedFramesShown;
            },
            Qt::QueuedConnection);
    }
    model.seek(MediaTime::zero());
    model.setRate(rate);
    model.play();
    QDeadlineTimer deadline(int(seconds * 1000));
    QDeadlineTimer nextSample(50);
    while (!deadline.hasExpired() && model.isPlaying()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(300);
        // Samples are taken every 50 ms, and only while no replay is active, playback is not
        // settling after one and no fast scrub is running.
        if (!nextSample.hasExpired() || model.playback().activeReplaySegment() ||
            model.playback().isSettlingAfterReplay() || model.playback().isFastScrubbing())
            continue;
        nextSample.setRemainingTime(50);
        double lo = INFINITY, hi = -INFINITY;
        for (const QString &label : model.cameraRig().labels()) {
            const MediaTime t = model.cameraRig().player(label)->videoSink()->latestSourceTime();
            if (!t.isNumeric())
                continue;
            lo = std::min(lo, t.seconds());
            hi = std::max(hi, t.seconds());
        }
        // hi >= lo only once at least one camera has a numeric time. For example, times of 10.00 s
        // and 10.05 s at 30 fps give a spread of 1.5 frames.
        if (hi >= lo)
            result.maxSpreadFrames = std::max(result.maxSpreadFrames, (hi - lo) * fps);
    }
    model.pause(true);
    // The predicate never holds, so this just runs the event loop for 100 ms to deliver frame
    // checks still queued before the counts are read.
    pumpUntil([] { return false; }, 100);
    for (size_t i = 0; i < players.size(); ++i)
        result.dropped += int(players[i]->droppedFrames() - dropped0[i]);
    result.gapJumpsMs = model.playback().gapJumpLatenciesMs();
    result.ok = true;
    return result;
}
