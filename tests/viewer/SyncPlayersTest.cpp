// The seek of all players on fake players: where each camera (and the split mirror) is sent,
// which camera becomes active, and the master time the playback tick measures crossings from.
#include "PlaybackTestBed.h"

#include <cmath>

namespace sync_players_test
{

using namespace fx;
using Kind = FakeCameraPlayer::Call::Kind;

namespace
{
// These three camera labels are passed to openWith. The split mirror is a separate player, kept in
// mirrors.
const QStringList kCameras{"Front", "Rear", "Left Repeater"};
}

class SyncPlayers : public PlaybackTestBed
{
  protected:
    // Opens the edit and publishes the split mirror. It then wipes every recorded call, on the
    // cameras and on the newest mirror, so each case counts only the seeks made by its own
    // syncPlayers call.
    std::unique_ptr<ViewerViewModel> openEdit(std::vector<EditSegment> edit)
    {
        auto model = openWith(std::move(edit), 2, {{"Front", 30.0f}}, nullptr, kCameras);
        model->setUpSplitMirror();
        run(0.2); // the mirror is published
        clearCalls();
        // The guard covers the case where no mirror, or a null one, was published.
        if (!mirrors.empty() && mirrors.back())
            mirrors.back()->clearCalls();
        return model;
    }
    // Returns the seek targets in seconds, in call order, so a test can compare whole sequences.
    std::vector<double> seeks(const FakeCameraPlayer &p)
    {
        std::vector<double> out;
        for (const auto &c : callsOf(p, Kind::seek))
            out.push_back(c.time.seconds());
        return out;
    }
};

TEST_F(SyncPlayers, NormalSegmentsSendEveryCameraAndTheMirrorToTheMappedTime)
{
    struct Case {
        const char *name;
        std::vector<EditSegment> edit;
        double timeline;
        double source;
        QString camera;
    };
    // Worked cases. "speed 2": seg(0, 5) fills timeline 0 to 5, so timeline 8 is 3 s into the Rear
    // segment, and 10 + 3 × 2 = 16. "below 0.01": timeline 100 lies inside the 500 s length, and
    // 100 × 0.001 = 0.1. "at a segment's end": timeline 5 is the start of the next segment, source
    // 20. "beyond": the segments fill 25 s of timeline, so timeline 30 runs 5 s on from source 40,
    // to 45.
    const std::vector<Case> cases = {
        {"one open segment", {seg(0, std::nullopt)}, 12.5, 12.5, "Front"},
        {"speed 2 from 10 s", {seg(0, 5), seg(10, 30, "Rear", 2.0f)}, 8, 16, "Rear"},
        // The length counts with 0.01 (5 s of source = 500 s), the offset with the stored speed.
        {"stored speed below 0.01", {seg(0, 5, "Front", 0.001f), seg(20, 40, "Rear")}, 100, 0.1, "Front"},
        {"exactly at a segment's end", {seg(0, 5), seg(20, 40, "Rear")}, 5, 20, "Rear"},
        // Past every normal segment no camera takes over.
        {"beyond the last segment", {seg(0, 5), seg(20, 40, "Rear")}, 30, 45, "Front"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = openEdit(c.edit);
        ASSERT_EQ(mirrors.size(), 1u);
        model->playback().syncPlayers(t(c.timeline), false, std::nullopt, {});
        for (const QString &label : kCameras) {
            const auto calls = callsOf(*players.at(label), Kind::seek);
            ASSERT_EQ(calls.size(), 1u) << label.toStdString();
            EXPECT_NEAR(calls[0].time.seconds(), c.source, 1e-9);
            EXPECT_EQ(calls[0].time.timescale(), 30000); // finer than a frame at 30 fps
            EXPECT_EQ(calls[0].toleranceBefore, MediaTime::zero());
            EXPECT_EQ(calls[0].toleranceAfter, MediaTime::zero());
        }
        // The mirror receives the same single seek as the cameras.
        EXPECT_EQ(seeks(*mirrors[0]), (std::vector<double>{c.source}));
        EXPECT_EQ(model->activeCameraLabel(), c.camera);
        ASSERT_TRUE(model->playback().lastMasterTime());
        // The master time recorded for the playback tick equals the mapped source time.
        EXPECT_NEAR(model->playback().lastMasterTime()->seconds(), c.source, 1e-9);
        // Clearing the mirrors lets the next case's openEdit be checked for exactly one mirror.
        mirrors.clear();
    }
}

TEST_F(SyncPlayers, AnExactSourceTimeWinsOverTheMappedOne)
{
    auto model = openEdit({seg(0, std::nullopt)});
    // Timescale 36 differs from the 30000 of mapped seeks. Every camera must get this value
    // unchanged, not the source time mapped from timeline 10.
    const MediaTime exact(1234, 36); // a frame of another grid
    model->playback().syncPlayers(t(10), false, exact, {});
    for (const QString &label : kCameras)
        EXPECT_EQ(callsOf(*players.at(label), Kind::seek).back().time, exact);
}

TEST_F(SyncPlayers, AReplayMovesOnlyItsCameraAndTheMaster)
{
    struct Case {
        const char *name;
        EditSegment replay;
        std::vector<double> front; // seeks of the master
        std::vector<double> rear;
        std::vector<double> left;
    };
    // Both replays start at source 40 and the seek lands 1 s into them. Speed 0.5 gives 40.5 and
    // speed 1 gives 41, so the exact t(5) passed in is not what they seek to. The Front master and
    // the replay camera are the only ones seeked; Rear stays put.
    const std::vector<Case> cases = {
        {"Left Repeater from 40 s at 0.5", seg(40, 44, "Left Repeater", 0.5f, 40), {40.5}, {}, {40.5}},
        {"Front from 40 s", seg(40, 44, "Front", 1.0f, 40), {41}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The normal segment before the replay ends at source 30 s: the replay's anchor.
        auto model = openEdit({seg(0, 10), seg(20, 30, "Rear"), c.replay, seg(30, std::nullopt)});
        model->setMarkingPlates(false);
        bool done = false;
        // Timeline 20 s starts the replay; 1 s into it, frame-tolerant (a skim) or not, exact.
        model->playback().syncPlayers(t(21), true, t(5), [&] { done = true; });
        EXPECT_EQ(seeks(*players.at("Front")), c.front);
        EXPECT_EQ(seeks(*players.at("Rear")), c.rear);
        EXPECT_EQ(seeks(*players.at("Left Repeater")), c.left);
        for (const auto &p : players)
            for (const auto &call : callsOf(*p.second, Kind::seek)) {
                // Replay seeks use timescale 600, unlike the 30000 of normal-segment seeks.
                EXPECT_EQ(call.time.timescale(), 600);
                EXPECT_EQ(call.toleranceBefore, MediaTime::zero());
            }
        // A replay leaves the mirror unseeked.
        EXPECT_TRUE(seeks(*mirrors[0]).empty());
        EXPECT_EQ(model->activeCameraLabel(), c.replay.cameraLabel);
        ASSERT_TRUE(model->playback().lastMasterTime());
        // The master time stays at the 30 s anchor rather than the replay's own source time.
        EXPECT_NEAR(model->playback().lastMasterTime()->seconds(), 30.0, 1e-9);
        EXPECT_FALSE(done); // after the replay camera's seek, on a later turn
        // Letting 0.05 s of virtual time run is what lets the deferred completion fire.
        run(0.05);
        EXPECT_TRUE(done);
        mirrors.clear();
    }
}

// The replay camera "Right Pillar" has no player, yet it becomes active. Only the Front master is
// seeked, to 41 (1 s into a replay starting at source 40), and the completion still fires once the
// model settles.
TEST_F(SyncPlayers, AReplayCameraWithoutAPlayerStillCompletes)
{
    auto model = openEdit({seg(0, 10), seg(40, 44, "Right Pillar", 1.0f, 40), seg(10, std::nullopt)});
    bool done = false;
    model->playback().syncPlayers(t(11), false, std::nullopt, [&] { done = true; });
    EXPECT_EQ(model->activeCameraLabel(), "Right Pillar");
    EXPECT_EQ(seeks(*players.at("Front")), (std::vector<double>{41}));
    EXPECT_TRUE(seeks(*players.at("Rear")).empty());
    EXPECT_FALSE(done);
    settle();
    EXPECT_TRUE(done);
}

// Landing 0.05 s or 0.0005 s before the anchor at 10 records 9.999, just under it, so the playback
// tick still sees the crossing ahead. At 0.2 s before, the time is recorded as it is. Landing
// inside or after the replay records the anchor, 10.
TEST_F(SyncPlayers, LandingJustBeforeAReplayLeavesTheCrossingAhead)
{
    struct Case {
        const char *name;
        double timeline;
        double lastMaster;
    };
    // Normal [0, 10) then a replay anchored at 10 s, then [10, open).
    const std::vector<Case> cases = {
        {"0.05 s before the anchor", 9.95, 9.999},     {"0.2 s before the anchor", 9.8, 9.8},
        {"0.0005 s before the anchor", 9.9995, 9.999}, {"after the replay, at the anchor", 14, 10},
        {"0.2 s into the replay", 10.2, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = openEdit({seg(0, 10), replaySeg(2, 6, "Rear"), seg(10, std::nullopt)});
        model->playback().syncPlayers(MediaTime::fromSeconds(c.timeline, 30000), false, std::nullopt, {});
        ASSERT_TRUE(model->playback().lastMasterTime());
        // The expected value is built on the 600 grid, so this equality also checks that grid,
        // even though the input used 30000.
        EXPECT_EQ(*model->playback().lastMasterTime(), MediaTime::fromSeconds(c.lastMaster, 600));
        mirrors.clear();
    }
}

// Starting from 9.95, inside the window where the crossing is kept ahead, 0.3 s of play passes the
// anchor and the replay takes over, with Rear active.
TEST_F(SyncPlayers, PlayingFromJustBeforeAnAnchorEntersTheReplay)
{
    auto model = openEdit({seg(0, 10), replaySeg(2, 6, "Rear"), seg(10, std::nullopt)});
    model->seek(t(9.95));
    settle();
    model->play();
    run(0.3);
    ASSERT_TRUE(model->playback().activeReplaySegment());
    EXPECT_EQ(model->activeCameraLabel(), "Rear");
}

} // namespace sync_players_test
