// A long footage of many short files (as a folder of loose RecentClips minutes) played by the
// FFmpeg players through the viewer model: steps, plays and seeks cross its files, and the frame
// index kept for the steps covers only the window around the playhead.

#include "EditFixtures.h"
#include "LongFolderFixture.h"
#include "RealPlayersModel.h"

#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace long_footage_test
{

using namespace fx;

namespace
{

constexpr int kMinutes = 300;

class LongFootage : public player_test::LongFolderFixture
{
  protected:
    static constexpr int kLastFrame = kMinutes * kFramesPerFile - 1;

    static void SetUpTestSuite() { writeFolder(longSpec(kMinutes), QStringLiteral("SavedClips")); }

    std::unique_ptr<ViewerViewModel> open()
    {
        return player_test::openWithRealPlayers(
            *s_folder, defaults, sidecar, Scheduler::qt(), clock, receiver,
            ViewerViewModel::defaultFrameIndexBuilder(), [](const ViewerViewModel &model) {
                return model.cameraRig().frameSampleIndex().count("Front") > 0;
            });
    }

    // The Front index serves the moment at `seconds` (it was moved there), with no more frames
    // than its window's files hold.
    static bool indexServes(ViewerViewModel &model, double seconds)
    {
        return player_test::waitUntil([&] {
            const auto &indexes = model.cameraRig().frameSampleIndex();
            const auto it = indexes.find("Front");
            return it != indexes.end() && it->second.covers(seconds) &&
                   !it->second.shouldMoveFor(*model.cameraRig().player("Front")->layout(), t(seconds));
        });
    }
};

} // namespace

TEST_F(LongFootage, StepsSeeksAndPlayCrossFilesWithAWindowedIndex)
{
    ASSERT_FALSE(s_folder->isEmpty());
    auto model = open();
    ASSERT_TRUE(model);
    EXPECT_NEAR(model->duration().seconds(), kMinutes * kFramesPerFile / kFps, 1e-6);
    const auto window = [&] { return model->cameraRig().frameSampleIndex().at("Front"); };
    const size_t bound = size_t(FrameSampleWindow::kRanges * kFramesPerFile);
    EXPECT_FALSE(window().isWhole());
    EXPECT_LE(window().times.size(), bound);

    // The end: its last frame, in both cameras.
    model->seek(model->duration());
    ASSERT_TRUE(bothShow(*model, kLastFrame));

    // Steps back over the last files' boundaries, on the index once it has moved there (the
    // first step lands on the last frame's start).
    model->step(-1);
    ASSERT_TRUE(bothShow(*model, kLastFrame));
    ASSERT_TRUE(indexServes(*model, kLastFrame / kFps));
    EXPECT_TRUE(std::isinf(window().to));
    EXPECT_LE(window().times.size(), bound);
    for (int expected = kLastFrame - 1; expected >= kLastFrame - 2 * kFramesPerFile; --expected) {
        model->step(-1);
        ASSERT_TRUE(bothShow(*model, expected)) << expected;
    }

    // The middle: a seek there, then steps forwards across a file's end.
    const int boundary = 150 * kFramesPerFile; // the first frame of file 150
    model->seek(t((boundary - 2) / kFps));
    ASSERT_TRUE(bothShow(*model, boundary - 2));
    model->step(1);
    ASSERT_TRUE(bothShow(*model, boundary - 1));
    ASSERT_TRUE(indexServes(*model, (boundary - 1) / kFps));
    EXPECT_TRUE(std::isfinite(window().from) && std::isfinite(window().to));
    EXPECT_LE(window().times.size(), bound);
    model->step(1);
    EXPECT_TRUE(bothShow(*model, boundary));
    model->step(1);
    EXPECT_TRUE(bothShow(*model, boundary + 1));

    // Played from a few files before the end, the cameras reach the last frame together.
    model->seek(t((kLastFrame - 3 * kFramesPerFile) / kFps));
    ASSERT_TRUE(bothShow(*model, kLastFrame - 3 * kFramesPerFile));
    model->play();
    EXPECT_TRUE(bothShow(*model, kLastFrame));
}

} // namespace long_footage_test
