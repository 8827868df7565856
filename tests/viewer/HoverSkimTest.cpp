// Hover skim on fake players: one seek at a time, hover times merged into the latest, the end
// of a hover back to the playhead exactly, and a start held back behind a running seek.
#include "PlaybackTestBed.h"

namespace hover_skim_test
{

using namespace fx;
using Kind = FakeCameraPlayer::Call::Kind;

class HoverSkim : public PlaybackTestBed
{
  protected:
    std::vector<double> seekSeconds(const QString &label)
    {
        std::vector<double> out;
        for (const auto &c : callsOf(*players.at(label), Kind::seek))
            out.push_back(c.time.seconds());
        return out;
    }
};

TEST_F(HoverSkim, HoverTimesDuringASeekLeadToOneSeekToTheLatest)
{
    auto model = openWith({seg(0, std::nullopt)}, 1, {{"Front", 30.0f}});
    model->seek(t(5));
    settle();
    setSeekLatency(0.1);
    clearCalls();
    model->skim(t(10));
    EXPECT_TRUE(model->playback().skimSeekInFlight());
    model->skim(t(11));
    model->skim(t(12));
    model->skim(t(13));
    EXPECT_EQ(seekSeconds("Front"), (std::vector<double>{10}));
    run(0.12);
    EXPECT_TRUE(model->playback().skimSeekInFlight()); // the merged time is under way
    run(0.12);
    EXPECT_FALSE(model->playback().skimSeekInFlight());
    for (const QString label : {"Front", "Rear"}) {
        EXPECT_EQ(seekSeconds(label), (std::vector<double>{10, 13})) << label.toStdString();
        // Within one frame of the hovered time.
        const auto last = callsOf(*players.at(label), Kind::seek).back();
        EXPECT_EQ(last.toleranceBefore, MediaTime(1, 30));
        EXPECT_EQ(last.toleranceAfter, MediaTime(1, 30));
    }
    // The playhead stays; skimming moves only the players.
    EXPECT_NEAR(model->currentTime().seconds(), 5.0, 1e-9);

    // While plates are marked every skim frame is the exact one.
    model->setMarkingPlates(true);
    model->skim(t(20));
    run(0.12);
    EXPECT_EQ(callsOf(*players.at("Front"), Kind::seek).back().toleranceBefore, MediaTime::zero());
}

TEST_F(HoverSkim, TheEndOfAHoverReturnsExactlyToThePlayhead)
{
    auto model = openWith({seg(0, std::nullopt)});
    model->seek(t(5));
    settle();
    setSeekLatency(0.1);
    clearCalls();
    model->skim(t(20));
    model->skim(t(21));
    model->skim(std::nullopt);
    run(0.25);
    EXPECT_FALSE(model->playback().skimSeekInFlight());
    for (auto &[label, p] : players) {
        const auto seeks = callsOf(*p, Kind::seek);
        ASSERT_EQ(seeks.size(), 2u) << label.toStdString(); // 20, then straight back
        EXPECT_EQ(seeks.back().time.seconds(), 5.0);
        EXPECT_EQ(seeks.back().toleranceBefore, MediaTime::zero());
        EXPECT_EQ(seeks.back().toleranceAfter, MediaTime::zero());
        EXPECT_NEAR(p->currentTime().seconds(), 5.0, 1.0 / 36);
    }
}

TEST_F(HoverSkim, HoveringWhilePlayingChangesNothing)
{
    auto model = openWith({seg(0, std::nullopt)});
    model->play();
    run(0.3);
    clearCalls();
    model->skim(t(30));
    model->skim(std::nullopt);
    EXPECT_FALSE(model->playback().skimSeekInFlight());
    EXPECT_FALSE(model->playback().pendingSkimTime());
    for (auto &[label, p] : players)
        EXPECT_TRUE(callsOf(*p, Kind::seek).empty()) << label.toStdString();
}

TEST_F(HoverSkim, PlayDuringASkimSeekStartsFromThePlayheadWhenTheSeekIsDone)
{
    auto model = openWith({seg(0, std::nullopt)});
    model->seek(t(5));
    settle();
    setSeekLatency(0.1);
    model->skim(t(30));
    model->skim(t(31)); // queued behind the seek in flight
    model->play();
    EXPECT_TRUE(model->isPlaying());
    ASSERT_TRUE(model->playback().pendingPlaybackStart());
    EXPECT_NEAR(model->playback().pendingPlaybackStart()->src.seconds(), 5.0, 1e-9);
    EXPECT_FALSE(model->playback().pendingSkimTime());
    run(0.05);
    for (float r : rates())
        EXPECT_EQ(r, 0.0f); // held back
    run(0.4);
    EXPECT_FALSE(model->playback().pendingPlaybackStart());
    for (float r : rates())
        EXPECT_EQ(r, 1.0f);
    // From the playhead, not from a hovered frame; the queued hover time was never seeked.
    EXPECT_GT(playerSeconds("Front"), 5.0);
    EXPECT_LT(playerSeconds("Front"), 5.5);
    for (const auto &c : callsOf(*players.at("Front"), Kind::seek))
        EXPECT_NE(c.time.seconds(), 31.0);
    EXPECT_NEAR(model->currentTime().seconds(), playerSeconds("Front"), 0.06);

    // A pause while the start is held back forgets it.
    model->pause(true);
    model->skim(t(40));
    model->play();
    ASSERT_TRUE(model->playback().pendingPlaybackStart());
    model->pause(false);
    EXPECT_FALSE(model->playback().pendingPlaybackStart());
    run(0.3);
    for (float r : rates())
        EXPECT_EQ(r, 0.0f);
}

} // namespace hover_skim_test
