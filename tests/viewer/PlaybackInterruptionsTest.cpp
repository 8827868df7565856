// Transport commands and edits that arrive while playback is between two states: a jump over a
// removed range under way, a replay or the fast scrub playing, the settling after a replay, a
// replay the playhead is parked in.
#include "PlaybackTestBed.h"

#include <algorithm>
#include <cmath>

namespace playback_interruptions_test
{

using namespace fx;

namespace
{
constexpr double kFrame = 1.0 / 36;
} // namespace

class PlaybackInterruptions : public PlaybackTestBed
{
  protected:
    // Playing towards the removed range [10, 20) with slow seeks, stopped at the moment the
    // master has been sent across and the others not yet.
    std::unique_ptr<ViewerViewModel> openJumping()
    {
        auto model = openWith({seg(0, 10), seg(20, std::nullopt, "Rear")});
        model->seek(t(9.7));
        settle();
        model->play();
        run(0.1);
        setSeekLatency(0.3);
        for (int i = 0; i < 40 && !jumping(); ++i)
            run(0.01);
        EXPECT_TRUE(jumping());
        EXPECT_NEAR(playerSeconds("Rear"), 10.0, 0.05);
        return model;
    }

  public:
    // The cameras stand still, the master sent to the far side of the cut.
    bool jumping()
    {
        return players.at("Front")->rate() == 0 && players.at("Front")->pendingSeekCount() > 0 &&
               playerSeconds("Front") >= 20;
    }

  protected:
    double spread()
    {
        double lo = 1e9, hi = -1e9;
        for (auto &[label, p] : players) {
            lo = std::min(lo, p->currentTime().seconds());
            hi = std::max(hi, p->currentTime().seconds());
        }
        return hi - lo;
    }
};

TEST_F(PlaybackInterruptions, ACommandDuringAJumpLeavesNoCameraBehindTheCut)
{
    const struct {
        const char *name;
        bool pause; // else a playing seek to timeline 12 (source 22)
    } cases[] = {{"pause, then play", true}, {"playing seek", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = openJumping();
        if (c.pause) {
            model->pause(true);
            run(1.0);
            // Paused, every camera shows the far side of the cut.
            for (auto &[label, p] : players)
                EXPECT_NEAR(p->currentTime().seconds(), 20.0, kFrame) << label.toStdString();
            model->play();
            run(1.0);
            EXPECT_GT(playerSeconds("Front"), 20.5);
        } else {
            model->seek(t(12));
            run(1.0);
            EXPECT_GT(playerSeconds("Front"), 22.5); // not sent back to the jump's target
        }
        EXPECT_TRUE(model->isPlaying());
        EXPECT_LE(spread(), kFrame);
        for (float r : rates())
            EXPECT_EQ(r, 1.0f);
        model->pause(false);
        settle();
    }
}

TEST_F(PlaybackInterruptions, APlayingSeekOutOfAReplayOrTheFastScrubKeepsThePictureMoving)
{
    const struct {
        const char *name;
        std::vector<EditSegment> edit;
        int minutes;
        double from;
        double to;       // timeline
        double toSource; // where the cameras are after the seek
    } cases[] = {
        {"out of a replay", {seg(0, 10), replaySeg(2, 4, "Rear"), seg(10, std::nullopt)}, 1, 9.8, 20, 18},
        {"out of the fast scrub",
         {seg(0, 10), seg(10, 3600, "Rear", 150.0f), seg(3600, std::nullopt)},
         61,
         10.5,
         5,
         5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = openWith(c.edit, c.minutes);
        model->seek(t(c.from));
        settle();
        model->play();
        run(0.5);
        ASSERT_TRUE(model->playback().activeReplaySegment() || model->playback().isFastScrubbing());
        model->seek(t(c.to));
        run(0.5);
        EXPECT_TRUE(model->isPlaying());
        EXPECT_FALSE(model->playback().activeReplaySegment());
        EXPECT_FALSE(model->playback().isFastScrubbing());
        for (float r : rates())
            EXPECT_EQ(r, 1.0f);
        EXPECT_NEAR(playerSeconds("Front"), c.toSource + 0.5, 0.1);
        EXPECT_NEAR(model->currentTime().seconds(), c.to + 0.5, 0.1);
    }
}

TEST_F(PlaybackInterruptions, AnEditToTheReplayUnderThePlayheadIsFollowed)
{
    const struct {
        const char *name;
        bool playing;
        std::function<void(ViewerViewModel &, const EditSegment &)> edit;
        const char *replayCamera; // nullptr: the playhead is no longer in a replay
    } cases[] = {
        {"deleted while parked", false,
         [](ViewerViewModel &m, const EditSegment &r) { m.deleteSegment(r.id); }, nullptr},
        {"its insertion undone", false, [](ViewerViewModel &m, const EditSegment &) { m.undo(); }, nullptr},
        {"its camera changed", false,
         [](ViewerViewModel &m, const EditSegment &r) { m.setCamera("Front", r.id); }, "Front"},
        {"deleted while playing", true,
         [](ViewerViewModel &m, const EditSegment &r) { m.deleteSegment(r.id); }, nullptr},
        {"changed while playing", true,
         [](ViewerViewModel &m, const EditSegment &r) { m.setCamera("Front", r.id); }, "Front"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = openWith({seg(0, 10), seg(10, std::nullopt)});
        model->seek(t(10));
        model->insertReplaySegment("Rear", t(2), t(4), 1.0f);
        ASSERT_EQ(model->editSegments().size(), 3u);
        const EditSegment replay = model->editSegments()[1];
        model->seek(t(10.5));
        settle();
        ASSERT_TRUE(model->playback().activeReplaySegment());
        if (c.playing) {
            model->play();
            run(0.3);
        }
        c.edit(*model, replay);
        settle();
        if (!c.playing)
            model->play();
        run(0.5);
        EXPECT_TRUE(model->isPlaying());
        if (!c.replayCamera) {
            EXPECT_FALSE(model->playback().activeReplaySegment());
            for (float r : rates())
                EXPECT_EQ(r, 1.0f);
            EXPECT_LE(spread(), kFrame); // nobody plays the replayed range any more
            EXPECT_NEAR(model->currentTime().seconds(),
                        model->timelineTime(players.at("Front")->currentTime()).seconds(), 0.06);
        } else {
            ASSERT_TRUE(model->playback().activeReplaySegment());
            EXPECT_EQ(model->playback().activeReplaySegment()->cameraLabel, c.replayCamera);
            EXPECT_EQ(model->activeCameraLabel(), c.replayCamera);
            EXPECT_EQ(players.at(c.replayCamera)->rate(), 1.0f);
            EXPECT_EQ(players.at("Rear")->rate(), 0.0f);
            // The new camera shows the replayed range where the clock stands.
            EXPECT_NEAR(playerSeconds(c.replayCamera), 2 + (model->currentTime().seconds() - 10), 0.1);
        }
    }
}

TEST_F(PlaybackInterruptions, AStepWithAStaleReplayAndNoSegmentsStaysInBounds)
{
    auto model = openWith({seg(0, 10), replaySeg(2, 4, "Rear"), seg(10, std::nullopt)});
    model->seek(t(10.5));
    settle();
    ASSERT_TRUE(model->playback().activeReplaySegment());
    model->setEditSegments({});
    model->step(-1);
    settle();
    EXPECT_FALSE(model->playback().activeReplaySegment());
    EXPECT_EQ(model->currentTime().seconds(), 0.0);
}

TEST_F(PlaybackInterruptions, ARateChangeReachesTheCamerasThatPlayNextAtOnceOrOnTheirRestart)
{
    const struct {
        const char *name;
        std::vector<EditSegment> edit;
        double from;
        double playFor;     // before the change
        double seekLatency; // from then on
        std::function<bool(ViewerViewModel &, PlaybackInterruptions &)> ready;
    } cases[] = {
        {"a replay playing",
         {seg(0, 10), replaySeg(2, 4, "Rear"), seg(10, std::nullopt)},
         9.8,
         0.5,
         0,
         [](ViewerViewModel &m, PlaybackInterruptions &) {
             return m.playback().activeReplaySegment().has_value();
         }},
        {"the settling after a replay",
         {seg(0, 10), replaySeg(2, 3, "Rear"), seg(10, std::nullopt)},
         9.9,
         0.6,
         0.4,
         [](ViewerViewModel &m, PlaybackInterruptions &) { return m.playback().isSettlingAfterReplay(); }},
        {"a jump over a removed range",
         {seg(0, 10), seg(20, std::nullopt, "Rear")},
         9.7,
         0.1,
         0.3,
         [](ViewerViewModel &, PlaybackInterruptions &bed) { return bed.jumping(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = openWith(c.edit);
        model->seek(t(c.from));
        settle();
        model->play();
        run(c.playFor);
        setSeekLatency(c.seekLatency);
        for (int i = 0; i < 100 && !c.ready(*model, *this); ++i)
            run(0.01);
        ASSERT_TRUE(c.ready(*model, *this));
        const bool replay = model->playback().activeReplaySegment().has_value();
        const double before = model->currentTime().seconds();
        const std::vector<float> stopped = rates();
        model->setRate(2.0f);
        if (replay) {
            // The replay camera at once; the replay goes on from where it stood, twice as fast.
            EXPECT_EQ(players.at("Rear")->rate(), 2.0f);
            EXPECT_EQ(players.at("Front")->rate(), 0.0f);
            run(0.1);
            EXPECT_NEAR(model->currentTime().seconds(), before + 0.2, 0.05);
            continue;
        }
        // Cameras waiting for their seeks are not started by the change...
        EXPECT_EQ(rates(), stopped);
        // ...and start at the new rate.
        run(2.0);
        EXPECT_TRUE(model->isPlaying());
        for (float r : rates())
            EXPECT_EQ(r, 2.0f);
        EXPECT_LE(spread(), 2 * kFrame);
    }
}

} // namespace playback_interruptions_test
