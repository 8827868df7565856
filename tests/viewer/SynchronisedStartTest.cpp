// The synchronised start on fake players with virtual time: when the players are re-seeked and
// prerolled, that every player (and the mirror) gets the rate in one pass, and the hold of the
// picture for the music's start latency.
#include "PlaybackTestBed.h"

#include <cmath>
#include <limits>

namespace synchronised_start_test
{

using namespace fx;
using Kind = FakeCameraPlayer::Call::Kind;

namespace
{
// Audio lanes with a music player and the shared start state of their own.
class MusicLanes : public NullAudioLanes
{
  public:
    // Reporting a music player makes the start take the music's latency into account.
    bool hasMusicPlayer() const override { return true; }
    bool isMusicPlaying() const override { return musicPlaying; }
    // The model reads and writes this state directly. Each test sets its fields before play() and
    // checks them afterwards.
    MusicStartState *musicStartState() override { return &state; }
    // Counts re-synchronisations of the audio players. The music-hold test expects more than one
    // per start.
    void syncAudioPlayers() override { ++syncs; }

    MusicStartState state;
    bool musicPlaying = false;
    int syncs = 0;
};
} // namespace

class SynchronisedStart : public PlaybackTestBed
{
  protected:
    // Plays and pauses once, so the next start is not a first one.
    void playOnce(ViewerViewModel &model)
    {
        model.play();
        run(0.1);
        model.pause(true);
        settle();
    }
    // Compares every player's rate exactly with the given one. It is also true when rates() is
    // empty.
    bool allStartedAt(float rate)
    {
        for (float r : rates())
            if (r != rate)
                return false;
        return true;
    }
};

// On a first play, a 0.4 s drift is not re-seeked but 0.6 s is, and both preroll. On a later play
// at 30 fps, 0.05 s is left alone but 0.1 s is re-seeked, with no preroll. With an infinite frame
// rate, a 1.5 s drift is still below 2 s, so there is no seek.
TEST_F(SynchronisedStart, TheMasterDecidesWhetherThePlayersAreSeekedAgain)
{
    const struct {
        const char *name;
        float frameRate; // of Front
        bool firstPlay;
        double drift; // master away from the playhead's source time
        bool seeks;
        bool prerolls;
    } cases[] = {
        {"first play, 0.4 s away", 30.0f, true, 0.4, false, true},
        {"first play, 0.6 s away", 30.0f, true, 0.6, true, true},
        {"later play, 0.05 s away at 30 fps", 30.0f, false, 0.05, false, false},
        {"later play, 0.1 s away at 30 fps", 30.0f, false, 0.1, true, false},
        {"later play, 1.5 s away at no rate (2 s)", std::numeric_limits<float>::infinity(), false, 1.5, false,
         false},
    };
    for (const auto &c : cases) {
        auto model = openWith({seg(0, std::nullopt)}, 1, {{"Front", c.frameRate}});
        auto mirror = std::make_unique<FakeCameraPlayer>(&clock, FakeCameraPlayer::Options{});
        model->setSplitMirrorPlayer(mirror.get());
        if (!c.firstPlay)
            playOnce(*model);
        ASSERT_EQ(model->playback().needsFirstPlayPreroll(), c.firstPlay) << c.name;
        model->seek(t(10));
        settle();
        // Only the master is moved off the playhead's source time, after the model's own seek has
        // settled.
        players.at("Front")->seek(t(10 + c.drift));
        settle();
        clearCalls();
        mirror->clearCalls();
        model->play();
        run(0.05);
        EXPECT_TRUE(allStartedAt(1.0f)) << c.name;
        EXPECT_EQ(mirror->rate(), 1.0f) << c.name;
        for (auto &[label, p] : players) {
            const auto seeks = callsOf(*p, Kind::seek);
            EXPECT_EQ(!seeks.empty(), c.seeks) << c.name << " " << label.toStdString();
            if (!seeks.empty()) {
                // A re-seek goes back to exactly the playhead's 10 s, with zero tolerance before.
                EXPECT_EQ(seeks.front().time.seconds(), 10.0) << c.name;
                EXPECT_EQ(seeks.front().toleranceBefore, MediaTime::zero()) << c.name;
            }
            EXPECT_EQ(!callsOf(*p, Kind::preroll).empty(), c.prerolls)
                << c.name << " " << label.toStdString();
        }
        EXPECT_EQ(!callsOf(*mirror, Kind::preroll).empty(), c.prerolls) << c.name;
        // Whatever the case, one start uses up the first-play preroll.
        EXPECT_FALSE(model->playback().needsFirstPlayPreroll());
        // The model is dropped so the next case opens a fresh one.
        model.reset();
    }
}

TEST_F(SynchronisedStart, TheMasterIsSeekedFirstThenTheOthers)
{
    auto model = openWith({seg(0, std::nullopt)}, 1, {{"Front", 30.0f}});
    playOnce(*model);
    model->seek(t(10));
    settle();
    players.at("Front")->seek(t(10.5));
    settle();
    // With a 0.1 s seek latency, play() seeks only Front at once. Rear's seek follows once Front's
    // has completed (by 0.12 s), and no one has a rate yet. By 0.24 s every player runs at 1 and
    // Rear matches Front's time exactly.
    setSeekLatency(0.1);
    clearCalls();
    model->play();
    EXPECT_EQ(callsOf(*players.at("Front"), Kind::seek).size(), 1u);
    EXPECT_TRUE(callsOf(*players.at("Rear"), Kind::seek).empty()); // waits for the master
    run(0.12);
    EXPECT_EQ(callsOf(*players.at("Rear"), Kind::seek).size(), 1u);
    EXPECT_TRUE(allStartedAt(0.0f));
    run(0.12);
    EXPECT_TRUE(allStartedAt(1.0f));
    EXPECT_NEAR(playerSeconds("Rear"), playerSeconds("Front"), 1e-9);
}

// After a pause taken at rate 2, a start at rate 1 seeks and prerolls every player, even though
// the master sits exactly on the frame. A later-play drift of 0.05 s at rate 1 does neither.
TEST_F(SynchronisedStart, AfterAPauseAboveNormalSpeedEveryStartSeeksAndPrerolls)
{
    auto model = openWith({seg(0, std::nullopt)});
    playOnce(*model);
    model->setRate(2.0f);
    model->play();
    run(0.2);
    model->pause(true);
    settle();
    model->setRate(1.0f);
    clearCalls();
    model->play(); // the master is exactly on the playhead's frame
    run(0.05);
    for (auto &[label, p] : players) {
        EXPECT_FALSE(callsOf(*p, Kind::seek).empty()) << label.toStdString();
        EXPECT_FALSE(callsOf(*p, Kind::preroll).empty()) << label.toStdString();
        EXPECT_EQ(p->rate(), 1.0f);
    }
}

TEST_F(SynchronisedStart, APauseOrAReplayOvertakingTheStartStartsNobody)
{
    auto model = openWith({seg(0, 10), replaySeg(2, 4, "Rear"), seg(10, std::nullopt)});
    for (auto &[label, p] : players)
        p->setPrerollLatencyNs(200'000'000);
    model->play(); // first play: prerolls
    run(0.1);
    model->pause(true);
    run(0.5);
    EXPECT_TRUE(allStartedAt(0.0f));

    model->seek(t(3));
    settle();
    setSeekLatency(0.2);
    players.at("Front")->seek(t(3.5));
    settle();
    model->play(); // re-seeks
    run(0.05);
    ASSERT_TRUE(model->isPlaying());
    // The replay is entered while the 0.2 s re-seek of the second start is still pending. Its
    // completion must then leave Front waiting rather than start it.
    model->playback().enterReplay(model->editSegments()[1], 10, 0);
    run(0.5);
    EXPECT_EQ(players.at("Front")->rate(), 0.0f); // waits at the anchor; the start did nothing
}

// Expected holds: nothing stored gives 0.12 s, and so does a stored 0.005 s. A stored 2 s holds
// only 0.9 s, and a stored 0.3 s holds 0.3 s. A measurement of 0.5 s wins over a stored 0.1 s, and
// one of 0.004 s gives no hold. Music started in place or already primed is not held. A playhead
// at 5 before an offset of 8 is outside the lane and is neither held nor primed. An offset of -3
// puts playhead 0.5 inside the lane.
TEST_F(SynchronisedStart, ThePictureWaitsForTheMusicOnTheFirstStartInsideTheLane)
{
    const struct {
        const char *name;
        bool music;
        double offset;
        double playhead;
        std::optional<double> stored;   // "musicStartLatencySeconds"
        std::optional<double> measured; // the lanes' measurement
        bool startedInPlace;
        bool primedBefore;
        double hold;
        bool primedAfter;
    } cases[] = {
        {"no music", false, 0, 5, std::nullopt, std::nullopt, false, false, 0, false},
        {"inside, nothing stored", true, 0, 5, std::nullopt, std::nullopt, false, false, 0.12, true},
        {"stored 2 s", true, 0, 5, 2.0, std::nullopt, false, false, 0.9, true},
        {"stored 0.005 s", true, 0, 5, 0.005, std::nullopt, false, false, 0.12, true},
        {"stored 0.3 s", true, 0, 5, 0.3, std::nullopt, false, false, 0.3, true},
        {"measured 0.004 s", true, 0, 5, std::nullopt, 0.004, false, false, 0, true},
        {"measured 0.5 s", true, 0, 5, 0.1, 0.5, false, false, 0.5, true},
        {"started in place", true, 0, 5, std::nullopt, std::nullopt, true, false, 0, true},
        {"already primed", true, 0, 5, std::nullopt, std::nullopt, false, true, 0, true},
        {"before the lane", true, 8, 5, std::nullopt, std::nullopt, false, false, 0, false},
        {"negative offset", true, -3, 0.5, std::nullopt, std::nullopt, false, false, 0.12, true},
    };
    for (const auto &c : cases) {
        MusicLanes lanes;
        auto model = openWith({seg(0, std::nullopt)}, 1, {}, &lanes);
        if (c.stored)
            defaults.setDouble("musicStartLatencySeconds", *c.stored);
        else
            defaults.remove("musicStartLatencySeconds");
        if (c.music)
            model->audioMix().setMusicURL(QUrl::fromLocalFile(root.filePath("song.m4a")));
        model->audioMix().set(&AudioMixSettings::musicStartOffset, c.offset);
        // The lanes' state is set before play(), because the start reads it then.
        lanes.state.musicLatencyMeasured = c.measured.has_value();
        lanes.state.measuredMusicLatency = c.measured.value_or(0);
        lanes.state.musicStartedInPlace = c.startedInPlace;
        lanes.state.musicStartPrimed = c.primedBefore;
        model->seek(t(c.playhead));
        settle();
        const int syncsBefore = lanes.syncs;
        model->play();
        run(0.01); // the prerolls of the first start come back
        const double began = scheduler.nowSeconds();
        double startedAfter = -1;
        // Polls every 10 ms for up to 120 steps (1.2 s) until every player runs at 1. startedAfter
        // stays -1 if they never do.
        for (int i = 0; i < 120 && startedAfter < 0; ++i) {
            if (allStartedAt(1.0f))
                startedAfter = scheduler.nowSeconds() - began;
            else
                run(0.01);
        }
        // The 0.011 tolerance allows for one 10 ms polling step.
        EXPECT_NEAR(startedAfter, c.hold, 0.011) << c.name;
        EXPECT_EQ(lanes.state.musicStartPrimed, c.primedAfter) << c.name;
        EXPECT_FALSE(lanes.state.musicStartedInPlace) << c.name;
        EXPECT_EQ(lanes.state.lastVideoStartRate, 1.0f) << c.name;
        if (c.hold > 0) {
            // The music was told to start at once, the picture later; the hold is recorded for
            // the latency measurement and the deadline cleared when the picture started.
            EXPECT_GT(lanes.syncs, syncsBefore + 1) << c.name;
            EXPECT_NEAR(lanes.state.videoStartDelay, c.hold, 1e-9) << c.name;
            EXPECT_EQ(lanes.state.videoStartDeadline, 0.0) << c.name;
        }
        model.reset();
    }
}

TEST_F(SynchronisedStart, TheMusicHoldKeepsEveryCameraBackAndStartsThemTogether)
{
    MusicLanes lanes;
    auto model = openWith({seg(0, std::nullopt)}, 1, {}, &lanes);
    // A stored 0.25 s latency: at 0.2 s every camera and the mirror are still stopped with a
    // deadline pending, and by 0.3 s all of them run.
    defaults.setDouble("musicStartLatencySeconds", 0.25);
    model->audioMix().setMusicURL(QUrl::fromLocalFile(root.filePath("song.m4a")));
    auto mirror = std::make_unique<FakeCameraPlayer>(&clock, FakeCameraPlayer::Options{});
    model->setSplitMirrorPlayer(mirror.get());
    model->seek(t(2));
    settle();
    model->play();
    run(0.2);
    EXPECT_TRUE(allStartedAt(0.0f));
    EXPECT_EQ(mirror->rate(), 0.0f);
    EXPECT_GT(lanes.state.videoStartDeadline, 0.0);
    run(0.1);
    EXPECT_TRUE(allStartedAt(1.0f));
    EXPECT_EQ(mirror->rate(), 1.0f);
    // One pass: every camera got its rate at the same virtual instant.
    std::vector<int64_t> at;
    for (auto &[label, p] : players)
        at.push_back(callsOf(*p, Kind::setRate).back().atNs);
    // The last setRate of the first and of the last camera carry the same virtual nanosecond.
    EXPECT_EQ(at.front(), at.back());
    EXPECT_NEAR(playerSeconds("Rear"), playerSeconds("Front"), 1e-9);
    // A pause during a hold: the picture never starts.
    model->pause(true);
    // Resetting the music state makes the next play a held first start again. Pausing at 0.1 s,
    // inside the 0.25 s hold, leaves everything stopped even after 0.4 s more.
    lanes.state.resetForNewMusic();
    model->play();
    run(0.1);
    model->pause(true);
    run(0.4);
    EXPECT_TRUE(allStartedAt(0.0f));
}

} // namespace synchronised_start_test
