// Scrolling over the main camera view steps frames while paused, and the next start prerolls
// the cameras as after any frame-by-frame gesture.
#include "ui/viewer/ViewerView.h"
#include "viewer/PlaybackTestBed.h"

#include <cmath>

namespace viewer_scroll_step_test
{

using namespace fx;

using ViewerScrollStep = PlaybackTestBed;

TEST_F(ViewerScrollStep, ScrollingWhilePausedStepsAndPrerollsTheNextStart)
{
    const struct {
        const char *name;
        double delta; // points; 3 points make one frame, a positive distance steps back
        int frames;
    } cases[] = {{"one frame forward", -3, 1}, {"one frame back", 3, -1}, {"less than a frame", 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ViewerView view(openWith({seg(0, std::nullopt)}, 1, {{"Front", 24.0f}}), defaults);
        ViewerViewModel &vm = view.viewModel();
        vm.seek(t(5));
        vm.play(); // the first start prerolls and clears the flag
        run(0.2);
        vm.pause(true);
        settle();
        ASSERT_FALSE(vm.playback().needsFirstPlayPreroll());
        const double before = vm.currentTime().seconds();
        view.scrollStep(c.delta, false);
        const double expected = c.frames == 0 ? before : (std::round(before * 24) + c.frames) / 24;
        EXPECT_NEAR(vm.currentTime().seconds(), expected, 1e-6);
        EXPECT_TRUE(vm.playback().needsFirstPlayPreroll());
    }
    // Scrolling while playing changes nothing.
    ViewerView view(openWith({seg(0, std::nullopt)}, 1, {{"Front", 24.0f}}), defaults);
    ViewerViewModel &vm = view.viewModel();
    vm.play();
    run(0.2);
    ASSERT_FALSE(vm.playback().needsFirstPlayPreroll());
    const MediaTime before = vm.currentTime();
    view.scrollStep(-3, false);
    EXPECT_TRUE(vm.isPlaying());
    EXPECT_EQ(vm.currentTime(), before);
    EXPECT_FALSE(vm.playback().needsFirstPlayPreroll());
}

} // namespace viewer_scroll_step_test
