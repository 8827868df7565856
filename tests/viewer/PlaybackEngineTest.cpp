#include "PlaybackTestBed.h"

#include "model/EditSegmentStore.h"
#include "model/LUTData.h"
#include "platform/media/FrameFilter.h"

#include <QFile>

#include <cmath>
#include <limits>

namespace playback_engine_test
{

using namespace fx;

namespace
{
// Audio lanes that only hold the picture back by a fixed music latency.
class HoldingLanes : public NullAudioLanes
{
  public:
    double pictureDelaySeconds(double) const override { return hold; }
    double hold = 0;
};
} // namespace

class PlaybackEngine : public PlaybackTestBed
{
  protected:
    std::unique_ptr<ViewerViewModel> openWith(std::vector<EditSegment> edit, int minutes = 1,
                                              std::map<QString, float> rates = {})
    {
        return PlaybackTestBed::openWith(std::move(edit), minutes, std::move(rates));
    }
};

TEST_F(PlaybackEngine, PlayPauseKeepsEveryCameraOnOneFrame)
{
    auto model = openWith({seg(0, std::nullopt)});
    model->seek(t(3));
    settle();
    model->play();
    run(0.05);
    EXPECT_TRUE(model->isPlaying());
    for (float r : rates())
        EXPECT_EQ(r, 1.0f);
    run(1.0);
    EXPECT_NEAR(model->currentTime().seconds(), 4.0, 0.1);
    model->pause(true);
    settle();
    EXPECT_FALSE(model->isPlaying());
    for (auto &[label, p] : players)
        EXPECT_NEAR(p->currentTime().seconds(), playerSeconds("Front"), 1.0 / 36) << label.toStdString();
    EXPECT_NEAR(model->currentTime().seconds(), playerSeconds("Front"), 1.0 / 600);
    // pause without taking the time leaves the playhead where the model had it.
    model->seek(t(10));
    model->play();
    run(0.5);
    const MediaTime before = model->currentTime();
    model->pause(false);
    EXPECT_EQ(model->currentTime(), before);
}

TEST_F(PlaybackEngine, PauseAtAnotherRateSeeksEveryPlayerToTheSameFrame)
{
    auto model = openWith({seg(0, std::nullopt)});
    model->setRate(2.0f);
    model->play();
    run(0.5);
    for (auto &[label, p] : players)
        p->clearCalls();
    model->pause(true);
    EXPECT_EQ(model->playback().rateAtLastPause(), 2.0f);
    for (auto &[label, p] : players) {
        ASSERT_FALSE(p->calls().empty());
        EXPECT_EQ(p->calls().back().kind, FakeCameraPlayer::Call::Kind::seek);
        EXPECT_EQ(p->calls().back().time, model->sourceTime(model->currentTime()));
    }
}

TEST_F(PlaybackEngine, GapJumpForwardNeverShowsTheRemovedRange)
{
    auto model = openWith({seg(0, 10), seg(20, std::nullopt, "Rear")});
    model->seek(t(9.5));
    settle();
    model->play();
    bool shownInGap = false;
    run(1.5, [&] {
        const double master = playerSeconds("Front");
        // The cameras stand still between the jump and the restart; none runs into the gap.
        if (players.at("Front")->rate() != 0 && master > 10.06 && master < 20)
            shownInGap = true;
    });
    EXPECT_FALSE(shownInGap);
    EXPECT_TRUE(model->isPlaying());
    EXPECT_EQ(model->activeCameraLabel(), "Rear");
    EXPECT_GE(playerSeconds("Front"), 20.0);
    EXPECT_NEAR(model->currentTime().seconds(), 10 + (playerSeconds("Front") - 20), 0.06);
    EXPECT_FALSE(model->playback().pendingGapSeekTarget()); // the first report past 20 s cleared it
    EXPECT_EQ(model->playback().gapJumpLatenciesMs().size(), 1u);
    for (float r : rates())
        EXPECT_EQ(r, 1.0f);
}

TEST_F(PlaybackEngine, GapJumpBackwardLandsOneFrameBeforeTheEarlierEnd)
{
    auto model = openWith({seg(0, 10), seg(20, std::nullopt, "Rear")});
    model->seek(t(10.3)); // source 20.3
    settle();
    model->setRate(-1.0f);
    model->play();
    run(0.6);
    // Target 10 s minus one frame at 24 fps (no rates measured), in Front.
    EXPECT_EQ(model->activeCameraLabel(), "Front");
    EXPECT_LE(playerSeconds("Front"), 10.0 - 1.0 / 24 + 1e-3);
    EXPECT_LT(model->currentTime().seconds(), 10.0);
    for (auto &[label, p] : players)
        EXPECT_FALSE(p->currentTime().seconds() > 10.0 && p->currentTime().seconds() < 20.0);
}

TEST_F(PlaybackEngine, EveryTransportCommandClearsAPendingJump)
{
    auto model = openWith({seg(0, 10), seg(20, std::nullopt, "Rear")});
    const std::vector<std::function<void()>> commands = {[&] { model->pause(true); },
                                                         [&] { model->seek(t(5)); }, [&] { model->step(1); },
                                                         [&] { model->play(); }};
    for (size_t i = 0; i < commands.size(); ++i) {
        model->seek(t(5));
        settle();
        model->play();
        run(0.1);
        // A report inside the removed range; the master has not reported the target yet.
        model->playback().playbackTick(t(10.2), players.at("Front"));
        ASSERT_TRUE(model->playback().pendingGapSeekTarget()) << i;
        commands[i]();
        EXPECT_FALSE(model->playback().pendingGapSeekTarget()) << i;
        model->pause(false);
        settle();
    }
}

TEST_F(PlaybackEngine, StopsAtBothEnds)
{
    auto model = openWith({seg(0, 10)}, 1, {{"Front", 29.97f}});
    model->seek(t(9.5));
    settle();
    model->play();
    run(1.0);
    EXPECT_FALSE(model->isPlaying());
    EXPECT_EQ(model->currentTime(), model->duration());
    EXPECT_EQ(model->rate(), 1.0f);
    for (float r : rates())
        EXPECT_EQ(r, 0.0f);

    model->seek(t(0.3));
    settle();
    model->setRate(-1.0f);
    model->play();
    run(0.5);
    EXPECT_FALSE(model->isPlaying());
    EXPECT_EQ(model->currentTime(), MediaTime::zero());
    EXPECT_EQ(model->playback().rateAtLastPause(), -1.0f);
    EXPECT_EQ(model->rate(), 1.0f);
    EXPECT_TRUE(model->playback().needsFirstPlayPreroll());
}

// The playhead stops once the last frame is due, while the cameras' clocks may be anywhere in the
// frame before it: they are brought to the end too, so the picture is the last frame, where the
// playhead stands, at any frame rate.
TEST_F(PlaybackEngine, TheCamerasStopOnTheLastFrameWithThePlayhead)
{
    for (const float fps : {10.0f, 29.97f}) {
        SCOPED_TRACE(fps);
        auto model = openWith({seg(0, 10)}, 1, {{"Front", fps}});
        model->seek(t(9.5));
        settle();
        model->play();
        run(1.0);
        ASSERT_FALSE(model->isPlaying());
        for (const auto &[label, player] : players)
            EXPECT_NEAR(playerSeconds(label), 10.0, 1e-6) << label.toStdString();
    }
}

TEST_F(PlaybackEngine, RateFollowsTheSegmentSpeedAndTheMirror)
{
    auto model = openWith({seg(0, 10), seg(10, 40, "Front", 2.0f)});
    auto mirrorOwner = std::make_unique<FakeCameraPlayer>(&clock, FakeCameraPlayer::Options{});
    model->setSplitMirrorPlayer(mirrorOwner.get());
    model->seek(t(9.8));
    settle();
    model->play();
    run(0.5);
    for (float r : rates())
        EXPECT_EQ(r, 2.0f);
    EXPECT_EQ(mirrorOwner->rate(), 2.0f); // the mirror keeps the cameras' pace
    // The playhead is the last report's (every 0.05 s).
    EXPECT_NEAR(model->currentTime().seconds(), 10 + (playerSeconds("Front") - 10) / 2, 0.06);
}

TEST_F(PlaybackEngine, ReplayPlaysOnItsClockThenPlaybackResumesAtTheAnchor)
{
    auto model = openWith({seg(0, 10), replaySeg(2, 4, "Rear"), seg(10, std::nullopt)});
    model->seek(t(9.8));
    settle();
    model->play();
    run(0.3);
    ASSERT_TRUE(model->playback().activeReplaySegment());
    EXPECT_EQ(model->activeCameraLabel(), "Rear");
    EXPECT_NEAR(playerSeconds("Front"), 10.0, 1.0 / 36); // waits at the anchor
    EXPECT_NEAR(playerSeconds("Rear"), 2.0 + (model->currentTime().seconds() - 10), 0.1);
    run(1.0);
    EXPECT_NEAR(model->currentTime().seconds(), 11.0, 0.1);
    run(1.2);
    EXPECT_FALSE(model->playback().activeReplaySegment());
    EXPECT_FALSE(model->playback().isSettlingAfterReplay());
    EXPECT_TRUE(model->isPlaying());
    EXPECT_EQ(model->activeCameraLabel(), "Front");
    for (float r : rates())
        EXPECT_EQ(r, 1.0f);
    EXPECT_NEAR(playerSeconds("Rear"), playerSeconds("Front"), 1.0 / 36);
    EXPECT_NEAR(model->currentTime().seconds(), 12 + (playerSeconds("Front") - 10), 0.06);
}

TEST_F(PlaybackEngine, ReplayStartsOnTheFallbackWhenItsSeekHangs)
{
    auto model = openWith({seg(0, 10), replaySeg(2, 4, "Rear"), seg(10, std::nullopt)});
    model->seek(t(9.9));
    settle();
    model->play();
    run(0.05);
    players.at("Rear")->setSeekLatencyNs(10'000'000'000);
    run(1.0);
    ASSERT_TRUE(model->playback().activeReplaySegment());
    EXPECT_LT(model->currentTime().seconds(), 10.05); // parked, no clock yet
    run(0.8);
    EXPECT_GT(model->currentTime().seconds(), 10.1); // the 1.5 s fallback started the clock
}

TEST_F(PlaybackEngine, PausedReplayResumesWhereItStopped)
{
    auto model = openWith({seg(0, 10), replaySeg(2, 4, "Rear"), seg(10, std::nullopt)});
    model->seek(t(10.5));
    settle();
    EXPECT_TRUE(model->playback().activeReplaySegment()); // parked in the replay
    model->play();
    run(0.5);
    model->pause(true);
    const double at = model->currentTime().seconds();
    EXPECT_NEAR(at, 11.0, 0.05);
    run(1.0);
    EXPECT_EQ(model->currentTime().seconds(), at);
    model->play();
    run(0.3);
    EXPECT_NEAR(model->currentTime().seconds(), at + 0.3, 0.05);
}

TEST_F(PlaybackEngine, FastScrubAbove100xSeeksTheActiveCamera)
{
    auto model = openWith({seg(0, 10), seg(10, 3600, "Rear", 150.0f), seg(3600, std::nullopt)}, 61);
    EXPECT_FALSE(model->playback().isFastScrubbing());
    model->seek(t(10.5));
    settle();
    model->play();
    EXPECT_TRUE(model->playback().isFastScrubbing());
    run(0.5);
    EXPECT_TRUE(model->isPlaying());
    EXPECT_EQ(players.at("Front")->rate(), 0.0f);
    EXPECT_NEAR(model->currentTime().seconds(), 11.0, 0.06); // timeline at the transport rate
    EXPECT_NEAR(playerSeconds("Rear"), model->sourceTime(model->currentTime()).seconds(), 150 * 0.08);
    model->pause(true);
    EXPECT_FALSE(model->playback().isFastScrubbing());
    // Speed exactly 100 stays normal playback.
    model->setSpeedForAll(100.0f);
    model->seek(t(0));
    model->play();
    EXPECT_FALSE(model->playback().isFastScrubbing());
}

TEST_F(PlaybackEngine, PictureWaitsForTheMusicLatency)
{
    HoldingLanes lanes;
    lanes.hold = 0.3;
    EditSegmentStore(defaults, sidecar).save({seg(0, std::nullopt)}, folder);
    auto env = environment();
    env.audioLanes = &lanes;
    auto model = std::make_unique<ViewerViewModel>(sources({"Front", "Rear"}, 1), env);
    settle();
    model->play();
    run(0.2);
    for (float r : rates())
        EXPECT_EQ(r, 0.0f);
    run(0.2);
    for (float r : rates())
        EXPECT_EQ(r, 1.0f);
}

TEST_F(PlaybackEngine, LUTBypassAbove8xGivesTheSameFiltersBackWithTheLatestLook)
{
    const QString cube = root.filePath("look.cube");
    QFile f(cube);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    f.close();
    auto model = openWith({seg(0, std::nullopt)});
    std::map<QString, std::shared_ptr<const FrameFilter>> before;
    for (auto &[label, p] : players)
        before[label] = p->filter();
    model->playback().updateLUTBypass(8.0f);
    EXPECT_FALSE(model->playback().lutBypassedForSpeed());
    model->playback().updateLUTBypass(8.01f);
    EXPECT_TRUE(model->playback().lutBypassedForSpeed());
    for (auto &[label, p] : players)
        EXPECT_EQ(p->filter(), nullptr);
    model->playback().updateLUTBypass(16.0f);
    // A new look chosen at speed is not put on the players...
    const LUTParseResult parsed = LUTData::parseCube(cube);
    ASSERT_TRUE(parsed.ok());
    model->lutState().setLutSlots({parsed.lut(), std::nullopt, std::nullopt});
    model->lutState().setActiveLUTIndex(0);
    for (auto &[label, p] : players)
        EXPECT_EQ(p->filter(), nullptr);
    // ...and not lost: the same filter objects come back, grading with it.
    model->playback().updateLUTBypass(1.0f);
    for (auto &[label, p] : players) {
        EXPECT_EQ(p->filter(), before[label]);
        EXPECT_TRUE(p->filter()->isActive());
    }
}

TEST_F(PlaybackEngine, SyncWithoutSegmentsStillCompletesOnALaterTurn)
{
    auto model = open();
    model->setEditSegments({});
    bool done = false;
    model->playback().syncPlayers(t(1), false, std::nullopt, [&] { done = true; });
    EXPECT_FALSE(done);
    settle();
    EXPECT_TRUE(done);
}

TEST_F(PlaybackEngine, StepsOnTheFrameGridWithANonFiniteRate)
{
    auto model = openWith({seg(0, std::nullopt)}, 1, {{"Front", std::numeric_limits<float>::infinity()}});
    settle();
    model->seek(t(5));
    model->step(1);
    // No index: the grid of a rate that is no number is 1 fps.
    EXPECT_NEAR(model->currentTime().seconds(), 6.0, 1e-9);
    model->step(-3);
    EXPECT_NEAR(model->currentTime().seconds(), 3.0, 1e-9);
    model->seek(t(0));
    model->step(-1);
    EXPECT_EQ(model->currentTime().seconds(), 0.0);
}

TEST_F(PlaybackEngine, PausedReportsChangeNothing)
{
    auto model = openWith({seg(0, std::nullopt)});
    model->seek(t(4));
    settle();
    for (auto &[label, p] : players)
        p->clearCalls();
    model->playback().playbackTick(t(30), players.at("Front"));
    EXPECT_NEAR(model->currentTime().seconds(), 4.0, 1e-9);
    for (auto &[label, p] : players)
        EXPECT_TRUE(p->calls().empty());
}

TEST_F(PlaybackEngine, TelemetryIsTheNearestSampleWithinASecond)
{
    ViewerSources s = sources({"Front"}, 1);
    for (double at : {1.0, 2.0, 2.5, 6.0}) {
        TelemetrySample sample;
        sample.time = t(at);
        sample.speedKMH = at * 10;
        s.telemetry.push_back(sample);
    }
    auto model = open(s);
    const struct {
        double at;
        std::optional<double> speed;
        bool gap;
    } cases[] = {{1.4, 10, false}, {1.6, 20, false},          {2.3, 25, false}, {4.0, std::nullopt, false},
                 {5.2, 60, false}, {0.5, std::nullopt, true}, {6.9, 60, false}, {7.1, std::nullopt, false}};
    for (const auto &c : cases) {
        model->updateTelemetry(t(c.at));
        EXPECT_EQ(model->telemetryGap(), c.gap) << c.at;
        ASSERT_EQ(model->currentTelemetry().has_value(), c.speed.has_value()) << c.at;
        if (c.speed) {
            EXPECT_EQ(model->currentTelemetry()->speedKMH, *c.speed) << c.at;
        }
    }
}

TEST_F(PlaybackEngine, SettleAfterAReplayEndsOnTheFallbackWhenASeekHangs)
{
    auto model = openWith({seg(0, 10), replaySeg(2, 3, "Rear"), seg(10, std::nullopt)});
    model->seek(t(9.9));
    settle();
    model->play();
    run(0.6); // in the replay, whose clock ends 1 s after it began
    ASSERT_TRUE(model->playback().activeReplaySegment());
    players.at("Rear")->setSeekLatencyNs(10'000'000'000); // its way back to the anchor hangs
    run(0.7);
    ASSERT_FALSE(model->playback().activeReplaySegment());
    EXPECT_TRUE(model->playback().isSettlingAfterReplay());
    EXPECT_EQ(players.at("Front")->rate(), 0.0f);
    run(1.7); // the fallback comes 1.5 s after the replay's end
    EXPECT_FALSE(model->playback().isSettlingAfterReplay());
    EXPECT_TRUE(model->isPlaying());
    EXPECT_EQ(players.at("Front")->rate(), 1.0f);
}

TEST_F(PlaybackEngine, CamerasAreHeldBeforeTheNextRemovedRangeInTheDirectionOfPlay)
{
    auto model = openWith(
        {seg(0, 10), seg(20, 30, "Rear"), replaySeg(2, 4, "Rear"), seg(30, 40), seg(45, std::nullopt)});
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double timeline;
        std::pair<double, double> limits;
    } cases[] = {
        {5, {-inf, 10}},  // before the first gap
        {15, {20, inf}},  // [20, 30) and [30, 40) join; the replay between them is no gap
        {27, {-inf, 40}}, // source 35, after the replay: joined behind, a gap ahead
        {36, {45, inf}},  // source 49: a gap behind, the footage's end ahead
    };
    for (const auto &c : cases) {
        model->seek(t(c.timeline));
        settle();
        model->play();
        run(0.1);
        for (auto &[label, p] : players)
            EXPECT_EQ(p->presentationLimits(), c.limits) << c.timeline << " " << label.toStdString();
        model->pause(false);
        settle();
    }
    // Playing on across the first gap: the limits follow the segment the cameras restart in.
    model->seek(t(9.5));
    settle();
    model->play();
    run(1.0);
    EXPECT_EQ(players.at("Front")->presentationLimits(), std::make_pair(20.0, inf));
}

TEST_F(PlaybackEngine, AReportFromInsideTheRemovedRangeKeepsTheCamerasHeld)
{
    auto model = openWith({seg(0, 10), seg(20, std::nullopt, "Rear")});
    model->seek(t(9.5));
    settle();
    model->play();
    run(0.3);
    setSeekLatency(0.5); // the jump's seeks take their time
    run(0.4);
    ASSERT_EQ(players.at("Front")->rate(), 0.0f); // jumping
    const double inf = std::numeric_limits<double>::infinity();
    // Reports while the cameras stand still: one from inside the gap (a pause that came after
    // the clock passed 10 s), one from the target. The cameras waiting for their seeks keep
    // the old edge.
    for (const double at : {10.3, 20.0}) {
        model->playback().playbackTick(t(at), players.at("Front"));
        for (auto &[label, p] : players)
            EXPECT_EQ(p->presentationLimits(), std::make_pair(-inf, 10.0))
                << at << " " << label.toStdString();
    }
    run(1.5);
    EXPECT_FALSE(model->playback().pendingGapSeekTarget());
    for (auto &[label, p] : players)
        EXPECT_EQ(p->presentationLimits(), std::make_pair(20.0, inf)) << label.toStdString();
}

} // namespace playback_engine_test
