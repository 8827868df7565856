// The window of frame timestamps kept for frame steps, and the steps taken with it: inside the
// window the listed frames, beyond it the frame grid.

#include "EditFixtures.h"

#include "viewer/FrameSampleWindow.h"
#include "viewer/PlaybackRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace frame_sample_window_test
{

using namespace fx;

namespace
{

constexpr double kInf = std::numeric_limits<double>::infinity();

// Files of one second each, every one a range of its own.
std::shared_ptr<const CompositionLayout> secondFiles(int count)
{
    CompositionLayout::Builder builder;
    for (int i = 0; i < count; ++i)
        builder.appendFile(QStringLiteral("/footage/%1.mp4").arg(i), t(0), t(1));
    return builder.build();
}

} // namespace

TEST(FrameSampleWindow, HoldsTheRangesAroundTheMoment)
{
    const auto layout = secondFiles(40);
    const int n = FrameSampleWindow::kRanges; // 33: windows of 40 ranges start at 0 to 7
    const struct {
        double at;
        int first;
        double from, to;
    } cases[] = {
        {0.5, 0, -kInf, double(n)},
        {-3, 0, -kInf, double(n)},
        {20.5, 20 - n / 2, double(20 - n / 2), double(20 - n / 2 + n)},
        {39.5, 40 - n, double(40 - n), kInf},
        {100, 40 - n, double(40 - n), kInf}, // past the end: the last range
    };
    for (const auto &c : cases) {
        const FrameSampleWindow w = FrameSampleWindow::around(*layout, t(c.at));
        EXPECT_EQ(w.first, c.first) << c.at;
        EXPECT_EQ(w.last, c.first + n - 1) << c.at;
        EXPECT_EQ(w.from, c.from) << c.at;
        EXPECT_EQ(w.to, c.to) << c.at;
        EXPECT_TRUE(w.times.empty());
    }
    // A footage of kRanges ranges fits whole and never moves.
    const auto tenMinutes = secondFiles(n);
    const FrameSampleWindow whole = FrameSampleWindow::around(*tenMinutes, t(3));
    EXPECT_TRUE(whole.isWhole());
    EXPECT_FALSE(whole.shouldMoveFor(*tenMinutes, t(n - 0.5)));

    // In a long footage a window moves once the moment comes within a quarter of it from an
    // edge the footage goes on past.
    const auto day = secondFiles(1440);
    const FrameSampleWindow middle = FrameSampleWindow::around(*day, t(700.5)); // ranges 684..716
    EXPECT_FALSE(middle.shouldMoveFor(*day, t(700.5 + 8)));
    EXPECT_TRUE(middle.shouldMoveFor(*day, t(700.5 + 9)));
    EXPECT_TRUE(middle.shouldMoveFor(*day, t(700.5 - 9)));
    EXPECT_TRUE(middle.shouldMoveFor(*day, t(5))); // outside it
    const FrameSampleWindow start = FrameSampleWindow::around(*day, t(0));
    EXPECT_FALSE(start.shouldMoveFor(*day, t(0))); // no footage before the first range
    EXPECT_TRUE(start.shouldMoveFor(*day, t(30)));
}

TEST(FrameSampleWindow, StepsTakeListedFramesInsideAndTheGridBeyond)
{
    // Frames at 0.05 past every tenth of a second, so a listed frame and a grid step differ;
    // the window covers [4, 37) of a 40 s footage.
    FrameSampleWindow window;
    window.from = 4;
    window.to = 37;
    for (int k = 40; k < 370; ++k)
        window.times.push_back(MediaTime(10 * k + 5, 100));
    const std::map<QString, FrameSampleWindow> indexes{{"Front", window}};
    const EditState edit = state(40, {seg(0, std::nullopt)});
    const struct {
        double at;
        bool forward;
        std::optional<double> listed; // the listed frame landed on; none: a grid step
    } cases[] = {
        {10.0, true, 10.05},         {10.0, false, 9.95},         // inside
        {36.97, true, std::nullopt},                              // the next frame lies past the window
        {4.03, false, std::nullopt},                              // the previous one before it
        {2.0, true, std::nullopt},   {38.0, false, std::nullopt}, // outside it
    };
    for (const auto &c : cases) {
        const auto step = PlaybackRules::oneFrameStep(edit, t(c.at), c.forward, 10, indexes, "Front");
        ASSERT_TRUE(step) << c.at;
        if (c.listed) {
            ASSERT_TRUE(step->source) << c.at;
            EXPECT_NEAR(step->source->seconds(), *c.listed, 1e-9) << c.at;
        } else {
            EXPECT_FALSE(step->source) << c.at;
            EXPECT_NEAR(step->timeline.seconds(), std::round(c.at * 10 + (c.forward ? 1 : -1)) / 10, 1e-9)
                << c.at;
        }
    }
    // A window that reaches the footage's end knows there is no frame after its last.
    window.to = kInf;
    const std::map<QString, FrameSampleWindow> toTheEnd{{"Front", window}};
    EXPECT_FALSE(PlaybackRules::oneFrameStep(edit, t(36.97), true, 10, toTheEnd, "Front"));
}

} // namespace frame_sample_window_test
