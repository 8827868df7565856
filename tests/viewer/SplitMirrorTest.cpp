// The LUT split mirror on fake players: made at once, published 80 ms later, ready 50 ms after
// that; restarts while it is being made, teardown at every stage, and the cameras' transport.
#include "PlaybackTestBed.h"

#include "platform/media/FrameFilter.h"

namespace split_mirror_test
{

using namespace fx;
using Kind = FakeCameraPlayer::Call::Kind;

// Opens a model with one open-ended Front segment before each test. It counts
// splitMirrorPlayerChanged and splitMirrorReadyChanged emissions so tests can check how often each
// was signalled.
class SplitMirror : public PlaybackTestBed
{
  protected:
    void SetUp() override
    {
        PlaybackTestBed::SetUp();
        model = openWith({seg(0, std::nullopt)});
        QObject::connect(model.get(), &ViewerViewModel::splitMirrorPlayerChanged, [this] { ++published; });
        QObject::connect(model.get(), &ViewerViewModel::splitMirrorReadyChanged, [this] { ++readied; });
    }
    std::unique_ptr<ViewerViewModel> model;
    int published = 0;
    int readied = 0;
};

TEST_F(SplitMirror, TwoSetUpsWithin80msPublishOnlyTheSecondMirror)
{
    // Creates the mirror player at once, but does not publish it yet.
    model->setUpSplitMirror();
    ASSERT_EQ(mirrors.size(), 1u);
    wait(0.04);
    // A second call at 40 ms destroys the unpublished first mirror and restarts the 80 ms delay
    // from this call.
    model->setUpSplitMirror();
    ASSERT_EQ(mirrors.size(), 2u);
    EXPECT_TRUE(mirrors[0].isNull()); // dropped unpublished
    // At 79 ms after the second call nothing is published yet. At 81 ms it is.
    wait(0.079);
    EXPECT_EQ(model->splitMirrorPlayer(), nullptr);
    wait(0.002);
    EXPECT_EQ(model->splitMirrorPlayer(), mirrors[1].data());
    EXPECT_EQ(model->splitMirrorCameraLabel(), "Front");
    EXPECT_FALSE(model->splitMirrorReady());
    wait(0.045);
    EXPECT_FALSE(model->splitMirrorReady());
    // Ready becomes true about 50 ms after publication, and each signal fires exactly once.
    wait(0.01); // 130 ms after the second call
    EXPECT_TRUE(model->splitMirrorReady());
    EXPECT_EQ(published, 1);
    EXPECT_EQ(readied, 1);
    // The mirror shows the footage ungraded; the compared camera carries the grading.
    EXPECT_EQ(mirrors[1]->filter(), nullptr);
    // The LUT filter goes to the real Front player, while the mirror, which shares its layout,
    // stays unfiltered.
    EXPECT_EQ(players.at("Front")->filter().get(), model->lutState().filter().get());
    EXPECT_EQ(mirrors[1]->layout(), players.at("Front")->layout());
}

TEST_F(SplitMirror, TeardownBeforeReadyDropsTheMirrorAndGradesNothing)
{
    // Front's filter is cleared first, so any grading done later by the cancelled task would be
    // visible.
    players.at("Front")->setFilter(nullptr);
    model->setUpSplitMirror();
    wait(0.1);
    QPointer<FakeCameraPlayer> mirror = mirrors[0];
    ASSERT_EQ(model->splitMirrorPlayer(), mirror.data());
    mirror->setRate(1.0f);
    model->tearDownSplitMirror();
    // The mirror was set playing; teardown paused it to rate 0 before releasing it.
    EXPECT_EQ(mirror->rate(), 0.0f); // paused before it goes
    EXPECT_EQ(model->splitMirrorPlayer(), nullptr);
    wait(0.2);
    // Delivers pending deferred deletions so the QPointer can show that the mirror is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(mirror.isNull());
    EXPECT_FALSE(model->splitMirrorReady());
    EXPECT_EQ(readied, 0);
    // Two publications: the mirror appearing, then the player going back to null.
    EXPECT_EQ(published, 2);                           // published, then gone
    EXPECT_EQ(players.at("Front")->filter(), nullptr); // the cancelled task graded nothing

    // A teardown while the mirror is being made: nothing is ever published.
    model->setUpSplitMirror();
    wait(0.05);
    // Torn down at 50 ms, before the 80 ms publication, so the publication count stays at 2.
    model->tearDownSplitMirror();
    wait(0.2);
    EXPECT_EQ(model->splitMirrorPlayer(), nullptr);
    EXPECT_EQ(published, 2);
}

// A set-up while a mirror is ready makes no new mirror, does not seek it and emits no second
// ready. It only puts the LUT back on Front.
TEST_F(SplitMirror, SetUpWhenReadyOnlyRegradesTheCamera)
{
    model->setUpSplitMirror();
    wait(0.2);
    ASSERT_TRUE(model->splitMirrorReady());
    FakeCameraPlayer *mirror = mirrors[0];
    mirror->clearCalls();
    players.at("Front")->setFilter(nullptr);
    model->setUpSplitMirror();
    wait(0.2);
    EXPECT_EQ(mirrors.size(), 1u);
    EXPECT_TRUE(model->splitMirrorReady());
    EXPECT_EQ(readied, 1);
    EXPECT_TRUE(callsOf(*mirror, Kind::seek).empty()); // keeps its position
    EXPECT_EQ(players.at("Front")->filter().get(), model->lutState().filter().get());
}

TEST_F(SplitMirror, AnActiveCameraWithoutAPlayerMakesNoMirror)
{
    // Reopens the model on a camera the fake player set leaves without a player.
    model = openWith({seg(0, std::nullopt, "Left Pillar")});
    ASSERT_EQ(model->activeCameraLabel(), "Left Pillar");
    model->setUpSplitMirror();
    wait(0.2);
    EXPECT_TRUE(mirrors.empty());
    EXPECT_EQ(model->splitMirrorPlayer(), nullptr);
    EXPECT_FALSE(model->splitMirrorReady());
}

TEST_F(SplitMirror, AMirrorMadeWhilePlayingJoinsAndFollowsTheCameras)
{
    model->seek(t(4));
    model->play();
    run(0.5);
    const MediaTime at = players.at("Front")->currentTime();
    model->setUpSplitMirror();
    FakeCameraPlayer *mirror = mirrors.at(0);
    const auto seeks = callsOf(*mirror, Kind::seek);
    ASSERT_FALSE(seeks.empty());
    // A mirror made during playback seeks at once to Front's current time and plays at rate 1,
    // before its publication.
    EXPECT_EQ(seeks.front().time, at);
    EXPECT_EQ(mirror->rate(), 1.0f);
    run(0.2);
    ASSERT_EQ(model->splitMirrorPlayer(), mirror);
    // Positions are compared within 1/36 s, one frame at the fakes' frame rate.
    EXPECT_NEAR(mirror->currentTime().seconds(), playerSeconds("Front"), 1.0 / 36);
    // From now on it is one of the cameras: the rate setter, pause and seek reach it.
    model->setRate(2.0f);
    EXPECT_EQ(mirror->rate(), 2.0f);
    model->pause(true);
    EXPECT_EQ(mirror->rate(), 0.0f);
    model->seek(t(20));
    run(0.05);
    EXPECT_NEAR(mirror->currentTime().seconds(), 20.0, 1e-9);
    model->setRate(1.0f);
    model->play();
    run(0.3);
    EXPECT_EQ(mirror->rate(), 1.0f);
    EXPECT_NEAR(mirror->currentTime().seconds(), playerSeconds("Front"), 1.0 / 36);
}

TEST_F(SplitMirror, APauseBeforeThePublicationStillStopsTheMirror)
{
    model->play();
    run(0.3);
    model->setUpSplitMirror();
    // The pause comes before the 80 ms publication. The published mirror is still stopped and
    // stands where Front stopped.
    model->pause(true);
    run(0.3);
    FakeCameraPlayer *mirror = mirrors.at(0);
    ASSERT_EQ(model->splitMirrorPlayer(), mirror);
    EXPECT_EQ(mirror->rate(), 0.0f);
    EXPECT_NEAR(mirror->currentTime().seconds(), playerSeconds("Front"), 1.0 / 36);
}

TEST_F(SplitMirror, AReloadOfTheFootageDropsTheMirror)
{
    model->setUpSplitMirror();
    wait(0.2);
    ASSERT_TRUE(model->splitMirrorReady());
    // Loading the sources again drops the mirror and clears its ready state.
    model->loadSources(sources());
    settle();
    EXPECT_EQ(model->splitMirrorPlayer(), nullptr);
    EXPECT_FALSE(model->splitMirrorReady());
}

} // namespace split_mirror_test
