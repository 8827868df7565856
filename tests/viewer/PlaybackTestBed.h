/*
 * Drives a ViewerViewModel through scripted time: openWith writes an edit to the folder and builds
 * the model, then run steps the virtual clock and the model's timers together in 10 ms ticks,
 * settling after each. The other helpers read or set state on all the fake players at once.
 */
#pragma once

#include "ViewerTestBed.h"

#include "model/EditSegmentStore.h"

#include <QPointer>

#include <functional>
#include <vector>

// The viewer model over fake players whose time (VirtualClock) and the model's timers
// (ManualScheduler) move together in steps of 10 ms. Split mirrors the model makes are fakes
// too, kept apart from the cameras in `mirrors`.
class PlaybackTestBed : public ViewerTestBed
{
  protected:
    // The edit is saved to the folder before the model exists, and players is emptied first so no
    // entries from an earlier openWith remain.
    std::unique_ptr<ViewerViewModel> openWith(std::vector<EditSegment> edit, int minutes = 1,
                                              std::map<QString, float> rates = {},
                                              IAudioLanes *lanes = nullptr,
                                              const QStringList &cameras = {"Front", "Rear"})
    {
        EditSegmentStore(defaults, sidecar).save(edit, folder);
        players.clear();
        ViewerViewModel::Environment env = environment();
        env.audioLanes = lanes;
        env.frameIndexBuilder = frameIndexBuilder;
        // Each split mirror is a fake on the same virtual clock, so it moves in step with the
        // cameras; mirrors holds it as a QPointer, which reads null once the mirror is deleted.
        env.splitMirrorFactory = [this](const QString &, std::shared_ptr<const CompositionLayout> layout) {
            auto p = std::make_unique<FakeCameraPlayer>(&clock, layout, FakeCameraPlayer::Options{});
            mirrors.push_back(p.get());
            return std::unique_ptr<ICameraPlayer>(std::move(p));
        };
        auto model = std::make_unique<ViewerViewModel>(sources(cameras, minutes, std::move(rates)), env);
        settle();
        return model;
    }
    void run(double seconds, const std::function<void()> &eachStep = {})
    {
        // The 1e-9 slack keeps float sums from adding a step: run(0.03) does three ticks even when
        // three additions of 0.01 land a hair below 0.03.
        for (double done = 0; done < seconds - 1e-9; done += 0.01) {
            clock.advanceMs(10);
            scheduler.advance(0.01);
            settle();
            if (eachStep)
                eachStep();
        }
    }
    double playerSeconds(const QString &label) { return players.at(label)->currentTime().seconds(); }
    std::vector<float> rates()
    {
        std::vector<float> out;
        for (auto &[label, p] : players)
            out.push_back(p->rate());
        return out;
    }
    void setSeekLatency(double seconds)
    {
        for (auto &[label, p] : players)
            p->setSeekLatencyNs(int64_t(seconds * 1e9));
    }
    void clearCalls()
    {
        for (auto &[label, p] : players)
            p->clearCalls();
    }
    // Keeps the player's recorded calls of one kind, in the order they were made.
    static std::vector<FakeCameraPlayer::Call> callsOf(const FakeCameraPlayer &p,
                                                       FakeCameraPlayer::Call::Kind kind)
    {
        std::vector<FakeCameraPlayer::Call> out;
        for (const auto &c : p.calls())
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }

    std::vector<QPointer<FakeCameraPlayer>> mirrors;
    // The cameras' frame-timestamp indexes; none are built when empty.
    CameraRig::FrameIndexBuilder frameIndexBuilder;
};
