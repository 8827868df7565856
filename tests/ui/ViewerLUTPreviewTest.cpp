#include "ui/viewer/LUTPreviewSwitch.h"
#include "platform/Scheduler.h"

namespace viewer_lut_preview_test
{

namespace
{

struct Recorder {
    QStringList calls;
    bool mirror = false;
    LUTPreviewSwitch::Target target()
    {
        return {[this] { return mirror; },
                [this] {
                    calls << "setUp";
                    mirror = true;
                },
                [this] { calls << "apply"; },
                [this] {
                    calls << "tearDown";
                    mirror = false;
                },
                [this] { calls << "remove"; }};
    }
};

} // namespace

TEST(ViewerLUTPreview, CallSequences)
{
    ManualScheduler scheduler;
    Recorder r;
    LUTPreviewSwitch sw(r.target(), scheduler);

    sw.apply(false, "vertical");
    EXPECT_EQ(r.calls, QStringList{"setUp"});
    r.calls.clear();
    // vertical -> full with a mirror: graded at once, the mirror stays 60 ms.
    sw.apply(false, "full");
    EXPECT_EQ(r.calls, QStringList{"apply"});
    EXPECT_TRUE(sw.mirrorTransitionActive());
    scheduler.advance(0.059);
    EXPECT_TRUE(r.mirror);
    scheduler.advance(0.002);
    EXPECT_FALSE(sw.mirrorTransitionActive());
    EXPECT_EQ(r.calls, (QStringList{"apply", "tearDown"}));
    r.calls.clear();
    // Bypass in full (no mirror): grades removed, tear-down at once, the flag stays false.
    sw.apply(true, "full");
    EXPECT_EQ(r.calls, (QStringList{"remove", "tearDown"}));
    EXPECT_FALSE(sw.mirrorTransitionActive());
    r.calls.clear();
    // An unknown split mode counts as a split mode.
    sw.apply(false, "diagonal");
    EXPECT_EQ(r.calls, QStringList{"setUp"});
    r.calls.clear();
    // Bypass in a split mode: removed at once, the mirror goes 60 ms later.
    sw.apply(true, "vertical");
    EXPECT_EQ(r.calls, QStringList{"remove"});
    EXPECT_TRUE(sw.mirrorTransitionActive());
    scheduler.advance(0.06);
    EXPECT_EQ(r.calls, (QStringList{"remove", "tearDown"}));
}

TEST(ViewerLUTPreview, NextChangeCancelsTheHandOver)
{
    ManualScheduler scheduler;
    Recorder r;
    LUTPreviewSwitch sw(r.target(), scheduler);
    sw.apply(false, "vertical");
    sw.apply(false, "full"); // hand-over pending
    sw.apply(false, "vertical");
    r.calls.clear();
    scheduler.advance(0.2);
    // The late tear-down would have dropped the mirror the split mode needs.
    EXPECT_TRUE(r.calls.isEmpty());
    EXPECT_TRUE(r.mirror);
    EXPECT_FALSE(sw.mirrorTransitionActive());
}

} // namespace viewer_lut_preview_test
