/*
 * Builds the camera players that the playback benchmarks drive, and runs one timed play of them.
 * Players resolves an event's sources and gives each camera label a CameraPlayer on one shared
 * MasterClock, with its sink fitted to 640x480. It then waits for every player to leave the
 * unknown status, after which seekAll moves them together. playFromStart builds a fresh Players,
 * seeks to zero, prerolls and plays at the given rate. It reports presented, dropped and CPU
 * figures as differences from counts taken just before the rate is set.
 */
#pragma once

#include "BenchCpu.h"
#include "BenchPump.h"

#include "model/CameraLabels.h"
#include "model/CameraSources.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"
#include "viewer/media/VideoSink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// The playback benchmarks' six camera players of an event, on 640x480 sinks, and one measured
// play of them.

struct Players {
    // Declared before cameras: members are destroyed in reverse order, so every player that holds
    // a pointer to this clock is destroyed before it.
    MasterClock clock;
    std::vector<std::pair<QString, std::unique_ptr<CameraPlayer>>> cameras;
    // The URLs of every padded entry that has one, in label order; ffmpegDecode uses this as its
    // list of files to decode.
    QStringList files;

    explicit Players(const QString &event)
    {
        const CameraSources sources = CameraSources::resolve(event);
        const auto durations = sources.minuteDurations();
        for (const QString &label : CameraLabels::all()) {
            const auto &padded = sources.paddedSequences.at(label);
            for (const auto &e : padded)
                if (e.url)
                    files << *e.url;
            auto player =
                std::make_unique<CameraPlayer>(&clock, CameraSources::makePlayerItem(padded, durations));
            player->videoSink()->setTargetSize(QSize(640, 480), VideoSink::AspectMode::fit);
            cameras.emplace_back(label, std::move(player));
        }
        // Waits until every player has left the unknown status, so later seeks act on known items;
        // the result of this wait is not checked.
        pumpUntil(
            [&] {
                return std::all_of(cameras.begin(), cameras.end(), [](const auto &c) {
                    return c.second->status() != ICameraPlayer::ItemStatus::unknown;
                });
            },
            10000);
    }

    bool seekAll(const MediaTime &t)
    {
        // Each player's callback increments done whatever its success flag, so the return only
        // tells whether all seeks finished within the limit.
        int done = 0;
        for (auto &c : cameras)
            c.second->seek(t, [&](bool) { ++done; });
        return pumpUntil([&] { return done == int(cameras.size()); }, 10000);
    }
};

// What one play did.
struct PlayFigures {
    std::map<QString, std::pair<uint64_t, uint64_t>> perCamera; // presented, dropped
    uint64_t presented = 0;
    uint64_t dropped = 0;
    double spread = 0;     // the worst spread between the cameras, in frames (sampled every 50 ms)
    double cpu = 0;        // processor seconds of the whole process while playing
    double pictureCpu = 0; // the part of cpu spent scaling to the sinks
    double seconds = 0;    // wall seconds played
};

// Opens the event's players, seeks them to the start, prerolls them for `rate` and plays them at
// `rate` for `seconds` of wall time; frames at `fps` count the spread.
inline PlayFigures playFromStart(const QString &event, int rate, double seconds, double fps)
{
    Players players(event);
    players.seekAll(MediaTime::zero());
    for (auto &c : players.cameras)
        c.second->preroll(float(rate), {});
    // A predicate that is never true turns pumpUntil into a fixed-length run of the event loop,
    // giving the prerolls time before counting starts.
    pumpUntil([] { return false; }, 300);
    // Counts taken before the rate is set, so frames presented or dropped during the preroll are
    // left out of the figures below.
    std::vector<std::pair<uint64_t, uint64_t>> before;
    for (auto &c : players.cameras)
        before.emplace_back(c.second->presentedFrames(), c.second->droppedFrames());
    const double cpu0 = processCpuSeconds(RUSAGE_SELF);
    double picture0 = 0;
    for (auto &c : players.cameras)
        picture0 += c.second->pictureCpuSeconds();
    for (auto &c : players.cameras)
        c.second->setRate(float(rate));
    QElapsedTimer elapsed;
    elapsed.start();
    const int totalMs = int(seconds * 1000);
    int nextSample = 50;
    PlayFigures r;
    while (elapsed.elapsed() < totalMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(1000);
        if (elapsed.elapsed() < nextSample)
            continue;
        nextSample += 50;
        // Cameras without a numeric source time are left out; if none has one, lo stays infinite
        // and the sample is skipped. For example, cameras at 10.000 s and 10.056 s at 36 fps give
        // a spread of about 2 frames.
        double lo = INFINITY, hi = -INFINITY;
        for (auto &c : players.cameras) {
            const MediaTime t = c.second->videoSink()->latestSourceTime();
            if (t.isNumeric()) {
                lo = std::min(lo, t.seconds());
                hi = std::max(hi, t.seconds());
            }
        }
        if (hi >= lo)
            r.spread = std::max(r.spread, (hi - lo) * fps);
    }
    r.cpu = processCpuSeconds(RUSAGE_SELF) - cpu0;
    r.seconds = double(elapsed.elapsed()) / 1000.0;
    for (auto &c : players.cameras)
        r.pictureCpu += c.second->pictureCpuSeconds();
    r.pictureCpu -= picture0;
    for (size_t i = 0; i < players.cameras.size(); ++i) {
        const auto &p = *players.cameras[i].second;
        r.perCamera[players.cameras[i].first] = {p.presentedFrames() - before[i].first,
                                                 p.droppedFrames() - before[i].second};
        r.presented += p.presentedFrames() - before[i].first;
        r.dropped += p.droppedFrames() - before[i].second;
    }
    // Stops every player before the Players object is destroyed on return.
    for (auto &c : players.cameras)
        c.second->setRate(0);
    return r;
}
