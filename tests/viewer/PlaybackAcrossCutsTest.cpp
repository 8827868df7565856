// Playback where the edit meets itself: a replay inserted at a cut before removed footage,
// one-frame steps across cuts and replays, and the footage trimmed off at the edit's ends.
#include "PlaybackTestBed.h"
#include "platform/AppPools.h"

#include <QThreadPool>

#include <cmath>
#include <limits>

namespace playback_across_cuts_test
{

using namespace fx;

namespace
{
constexpr double kFrame = 1.0 / 36;

// Every camera has a frame every 1/36 s (the fake players' own grid) for a minute.
std::vector<MediaTime> everyFrameOfAMinute(const QString &, const CameraSources &, const MinuteDurations &,
                                           const FrameSampleWindow &)
{
    std::vector<MediaTime> frames;
    for (int k = 0; k < 60 * 36; ++k)
        frames.emplace_back(k, 36);
    return frames;
}
} // namespace

class PlaybackAcrossCuts : public PlaybackTestBed
{
  protected:
    std::unique_ptr<ViewerViewModel> openIndexed(std::vector<EditSegment> edit)
    {
        frameIndexBuilder = everyFrameOfAMinute;
        auto model = openWith(std::move(edit), 1, {{"Front", 36.0f}, {"Rear", 36.0f}});
        for (int i = 0; i < 1200 && model->cameraRig().frameSampleIndex().size() < players.size(); ++i) {
            AppPools::current().general().waitForDone(50);
            settle();
        }
        EXPECT_EQ(model->cameraRig().frameSampleIndex().size(), players.size());
        return model;
    }
    double lastSeek(const QString &label)
    {
        const auto seeks = callsOf(*players.at(label), FakeCameraPlayer::Call::Kind::seek);
        return seeks.empty() ? std::nan("") : seeks.back().time.seconds();
    }
};

TEST_F(PlaybackAcrossCuts, AReplayAtACutBeforeRemovedFootagePlaysBeforeTheJump)
{
    auto model = openWith({seg(0, 10), replaySeg(2, 4, "Rear"), seg(20, std::nullopt)});
    model->seek(t(9.8));
    settle();
    model->play();
    bool replayed = false;
    run(0.5, [&] { replayed = replayed || model->playback().activeReplaySegment().has_value(); });
    EXPECT_TRUE(replayed);
    ASSERT_TRUE(model->playback().activeReplaySegment());
    EXPECT_EQ(model->activeCameraLabel(), "Rear");
    EXPECT_NEAR(playerSeconds("Front"), 10.0, kFrame); // waits at the anchor, not past the cut
    EXPECT_NEAR(playerSeconds("Rear"), 2.0 + (model->currentTime().seconds() - 10), 0.1);
    // After the replay the edit resumes at the anchor and jumps the removed range to 20 s.
    run(3.0);
    EXPECT_FALSE(model->playback().activeReplaySegment());
    EXPECT_TRUE(model->isPlaying());
    EXPECT_GE(playerSeconds("Front"), 20.0);
    EXPECT_NEAR(model->currentTime().seconds(), 12 + (playerSeconds("Front") - 20), 0.06);
}

TEST_F(PlaybackAcrossCuts, OneFrameStepsStayInTheEditAcrossCutsAndReplays)
{
    const struct {
        const char *name;
        bool replayBetween; // else a removed range [10, 20) between the two segments
        double from;        // timeline
        std::vector<int> steps;
        // After the last step: the playhead, the camera shown and the time it was sought to.
        double timeline;
        const char *camera;
        double source;
        bool inReplay;
    } cases[] = {
        // Forward from the last frame before a cut: the next segment's first frame, then its second.
        {"forward over removed footage", false, 359 * kFrame, {1}, 10, "Rear", 20, false},
        {"then on", false, 359 * kFrame, {1, 1}, 10 + kFrame, "Rear", 20 + kFrame, false},
        // Backward from a segment's first frame: the last frame before the cut, then the one before.
        {"backward over removed footage", false, 10, {-1}, 359 * kFrame, "Front", 359 * kFrame, false},
        {"and back again", false, 10, {-1, -1}, 358 * kFrame, "Front", 358 * kFrame, false},
        // A replay next to the playhead is stepped into, not over, from either side.
        {"forward into a replay", true, 359 * kFrame, {1}, 10, "Rear", 2, true},
        {"backward into a replay", true, 12, {-1}, 10 + 71 * kFrame, "Rear", 143 * kFrame, true},
        {"forward out of a replay", true, 12, {-1, 1}, 12, "Front", 10, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = c.replayBetween
                         ? openIndexed({seg(0, 10), replaySeg(2, 4, "Rear"), seg(10, std::nullopt)})
                         : openIndexed({seg(0, 10), seg(20, std::nullopt, "Rear")});
        model->seek(MediaTime::fromSeconds(c.from, 36000));
        settle();
        for (int n : c.steps) {
            model->step(n);
            settle();
        }
        // Within a tenth of a frame; the camera shows the frame of that time (the fakes' grid).
        EXPECT_NEAR(model->currentTime().seconds(), c.timeline, 0.1 * kFrame);
        EXPECT_EQ(model->activeCameraLabel(), c.camera);
        EXPECT_EQ(std::floor(lastSeek(c.camera) * 36 + 1e-6), std::round(c.source * 36));
        EXPECT_EQ(model->playback().activeReplaySegment().has_value(), c.inReplay);
    }
}

TEST_F(PlaybackAcrossCuts, TheFootageTrimmedOffAtTheEditsEndsIsNeverShown)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        std::vector<EditSegment> edit;
        double from;
        float rate;
        std::pair<double, double> limits;
    } cases[] = {
        {"the tail after the last segment", {seg(0, 10)}, 9.5, 1.0f, {-inf, 10}},
        {"after a replay at the end", {seg(0, 10), replaySeg(2, 4, "Rear")}, 9.5, 1.0f, {-inf, 10}},
        {"the head before the first segment", {seg(5, std::nullopt)}, 0.5, -1.0f, {5, inf}},
        {"nothing trimmed", {seg(0, std::nullopt)}, 9.5, 1.0f, {-inf, inf}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = openWith(c.edit);
        model->seek(t(c.from));
        settle();
        model->setRate(c.rate);
        model->play();
        run(0.1);
        for (auto &[label, p] : players)
            EXPECT_EQ(p->presentationLimits(), c.limits) << label.toStdString();
        model->pause(false);
        settle();
    }
}

} // namespace playback_across_cuts_test
