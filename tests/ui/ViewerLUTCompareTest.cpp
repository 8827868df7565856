// The LUT compare view: layers and labels per mode, the compare key, and the calls it makes on
// the players as it comes up, changes and goes.
#include "ui/viewer/LUTCompareController.h"
#include "ui/viewer/LUTCompareModel.h"
#include "ui/viewer/LUTCompareView.h"
#include "ui/viewer/LUTPreviewSwitch.h"
#include "platform/Scheduler.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>

namespace viewer_lut_compare_test
{

using namespace lutcompare;

TEST(ViewerLUTCompare, LayersPerMode)
{
    struct Case {
        const char *mode;
        bool bypassed, mirror, ready, transition;
        bool split, horizontal, shown, mirrorLayer, divider, handOver;
    };
    const Case cases[] = {
        // Left and right with the mirror ready: both halves and the line.
        {"vertical", false, true, true, false, true, false, true, true, true, false},
        // Split chosen, mirror not ready: its layer is there but not shown, no line.
        {"vertical", false, true, false, false, true, false, false, true, false, false},
        {"vertical", false, false, false, false, true, false, false, false, false, false},
        {"horizontal", false, true, true, false, true, true, true, true, true, false},
        // An unknown mode counts as left and right.
        {"diagonal", false, true, true, false, true, false, true, true, true, false},
        // Full frame: no mirror layer, no line; the mirror covers the frame only while handed over.
        {"full", false, true, true, false, false, false, false, false, false, false},
        {"full", false, true, true, true, false, false, false, false, false, true},
        {"full", false, false, false, true, false, false, false, false, false, false},
        // Bypassed in a split mode: nothing split.
        {"vertical", true, true, true, false, false, false, false, false, false, false},
        {"horizontal", true, true, true, true, false, true, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " bypassed " << c.bypassed << " mirror " << c.mirror
                                        << " ready " << c.ready << " transition " << c.transition);
        const Layers l = layers({c.mode, c.bypassed, c.mirror, c.ready, c.transition});
        EXPECT_EQ(l.splitActive, c.split);
        EXPECT_EQ(l.horizontal, c.horizontal);
        EXPECT_EQ(l.mirrorShown, c.shown);
        EXPECT_EQ(l.mirrorLayer, c.mirrorLayer);
        EXPECT_EQ(l.divider, c.divider);
        EXPECT_EQ(l.handOverLayer, c.handOver);
    }
}

// On a 4:3 camera the main view fits the picture between black bars: the line and the labels of
// every mode lie on the picture, not on the bars.
TEST(ViewerLUTCompare, TheLineAndLabelsLieOnTheFittedPicture)
{
    for (const auto &[mode, bypassed] : {std::pair{"horizontal", false}, std::pair{"vertical", false},
                                         std::pair{"full", false}, std::pair{"vertical", true}}) {
        SCOPED_TRACE(std::string(mode) + (bypassed ? " bypassed" : ""));
        LUTCompareView view;
        view.resize(640, 360);
        LUTCompareView::State state;
        state.inputs.lutSplitMode = QString::fromLatin1(mode);
        state.inputs.lutBypassed = bypassed;
        state.inputs.hasMirrorPlayer = true;
        state.inputs.splitMirrorReady = true;
        state.lutName = QStringLiteral("Teal");
        state.videoSize = QSizeF(1280, 960);
        view.setState(state);
        EXPECT_EQ(view.pictureRect(), QRectF(80, 0, 480, 360));

        QImage shot(view.size(), QImage::Format_RGB32);
        shot.fill(Qt::black);
        view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        int drawn = 0, outside = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) > 100) {
                    ++drawn;
                    outside += x < 80 || x >= 560;
                }
        EXPECT_GT(drawn, 0) << "a label or the line is drawn";
        EXPECT_EQ(outside, 0) << "drawn on the bars beside the picture";
    }
}

TEST(ViewerLUTCompare, MaskDividerAndLabels)
{
    const QRectF r(10, 20, 160, 90);
    EXPECT_EQ(splitMask(r, true, false, false), r);
    EXPECT_EQ(splitMask(r, false, true, false), r);
    EXPECT_EQ(splitMask(r, true, false, true), QRectF(10, 20, 80, 90));
    EXPECT_EQ(splitMask(r, false, false, true), QRectF(90, 20, 80, 90));
    EXPECT_EQ(splitMask(r, true, true, true), QRectF(10, 20, 160, 45));
    EXPECT_EQ(splitMask(r, false, true, true), QRectF(10, 65, 160, 45));
    EXPECT_EQ(dividerRect(r, false), QRectF(89.5, 20, 1, 90));
    EXPECT_EQ(dividerRect(r, true), QRectF(10, 64.5, 160, 1));

    // Left and right: "ORIGINAL" at the bottom right of the left half, the LUT at the bottom
    // left of the right half, both next to the line.
    auto split = labels(r, false, "vertical", "Teal");
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].text, "ORIGINAL");
    EXPECT_EQ(split[0].style, Label::Style::white);
    EXPECT_EQ(split[0].box, QRectF(10, 20, 80, 90));
    EXPECT_EQ(split[0].alignment, Qt::AlignRight | Qt::AlignBottom);
    EXPECT_EQ(split[0].padding, QMarginsF(0, 0, 8, 6));
    EXPECT_EQ(split[1].text, "LUT: Teal");
    EXPECT_EQ(split[1].style, Label::Style::orange);
    EXPECT_EQ(split[1].box, QRectF(90, 20, 80, 90));
    EXPECT_EQ(split[1].alignment, Qt::AlignLeft | Qt::AlignBottom);
    EXPECT_EQ(split[1].padding, QMarginsF(8, 0, 0, 6));
    // Top and bottom: "ORIGINAL" above the line, the LUT below it.
    auto top = labels(r, false, "horizontal", "Teal");
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].box, QRectF(10, 20, 160, 45));
    EXPECT_EQ(top[0].alignment, Qt::AlignLeft | Qt::AlignBottom);
    EXPECT_EQ(top[0].padding, QMarginsF(8, 0, 0, 5));
    EXPECT_EQ(top[1].box, QRectF(10, 65, 160, 45));
    EXPECT_EQ(top[1].alignment, Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(top[1].padding, QMarginsF(8, 5, 0, 0));
    // Full frame and bypass: one label at the bottom right; bypass wins over the mode.
    auto full = labels(r, false, "full", "Teal");
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].text, "LUT: Teal");
    EXPECT_EQ(full[0].alignment, Qt::AlignRight | Qt::AlignBottom);
    for (const char *mode : {"vertical", "horizontal", "full"}) {
        auto bypass = labels(r, true, mode, "Teal");
        ASSERT_EQ(bypass.size(), 1u);
        EXPECT_EQ(bypass[0].text, "BYPASS");
        EXPECT_EQ(bypass[0].style, Label::Style::secondary);
        EXPECT_EQ(bypass[0].box, r);
    }
}

TEST(ViewerLUTCompare, CompareKeys)
{
    EXPECT_EQ(compareKey(std::nullopt, "", "vertical", false), "-1__vertical_false");
    EXPECT_EQ(compareKey(2, "/luts/teal.cube", "full", true), "2_/luts/teal.cube_full_true");
    // Two slots holding the same file still differ.
    EXPECT_NE(compareKey(0, "/luts/a.cube", "vertical", false),
              compareKey(1, "/luts/a.cube", "vertical", false));
}

namespace
{

// The compare view over the real preview switch, with the model's calls recorded.
struct Bench {
    ManualScheduler scheduler;
    QStringList calls;
    bool mirror = false;
    bool bypassed = false;
    QString mode = "vertical";
    LUTPreviewSwitch sw{{[this] { return mirror; },
                         [this] {
                             calls << "setUp";
                             mirror = true;
                         },
                         [this] { calls << "apply"; },
                         [this] {
                             calls << "tearDown";
                             mirror = false;
                         },
                         [this] { calls << "remove"; }},
                        scheduler};
    LUTCompareController controller{{[this] { sw.apply(bypassed, mode); },
                                     [this] {
                                         calls << "tearDown";
                                         mirror = false;
                                     },
                                     [this] { calls << "apply"; }}};
    LUTCompareController::State state;
    void update()
    {
        state.lutBypassed = bypassed;
        state.compareKey = compareKey(0, "/l.cube", mode, bypassed);
        controller.update(state);
    }
    QStringList take()
    {
        QStringList c = calls;
        calls.clear();
        return c;
    }
};

} // namespace

TEST(ViewerLUTCompare, CallSequencesAsTheViewComesChangesAndGoes)
{
    Bench b;
    b.state.showLUTPanel = true;
    // Not up: nothing.
    b.update();
    EXPECT_TRUE(b.take().isEmpty());
    // Comes up in left and right: the mirror is set up once; an update with nothing changed
    // asks nothing more.
    b.state.shown = true;
    b.update();
    EXPECT_EQ(b.take(), QStringList{"setUp"});
    b.update();
    EXPECT_TRUE(b.take().isEmpty());
    // The intensity changes: the mirror is refreshed.
    b.state.lutIntensity = 0.5;
    b.update();
    EXPECT_EQ(b.take(), QStringList{"setUp"});
    // Left and right to top and bottom keeps the mirror.
    b.mode = "horizontal";
    b.update();
    EXPECT_EQ(b.take(), QStringList{"setUp"});
    // To full frame: graded at once, the mirror goes 60 ms later.
    b.mode = "full";
    b.update();
    EXPECT_EQ(b.take(), QStringList{"apply"});
    EXPECT_TRUE(b.sw.mirrorTransitionActive());
    b.scheduler.advance(0.06);
    EXPECT_EQ(b.take(), QStringList{"tearDown"});
    EXPECT_FALSE(b.sw.mirrorTransitionActive());
    // Bypass in full frame: the grades come off, no hand-over.
    b.bypassed = true;
    b.update();
    EXPECT_EQ(b.take(), (QStringList{"remove", "tearDown"}));
    // Back to a split mode, then the view goes with the panel still open: the mirror is
    // dropped and the players are left as they are.
    b.bypassed = false;
    b.mode = "vertical";
    b.update();
    EXPECT_EQ(b.take(), QStringList{"setUp"});
    b.state.shown = false;
    b.update();
    EXPECT_EQ(b.take(), QStringList{"tearDown"});
    // Up again and then the panel closes: the mirror goes and the grade is put back.
    b.state.shown = true;
    b.update();
    EXPECT_EQ(b.take(), QStringList{"setUp"});
    b.state.shown = false;
    b.state.showLUTPanel = false;
    b.update();
    EXPECT_EQ(b.take(), (QStringList{"tearDown", "apply"}));
    // Going while bypassed leaves the players ungraded.
    b.bypassed = true;
    b.state.shown = true;
    b.update();
    b.take();
    b.state.shown = false;
    b.update();
    EXPECT_EQ(b.take(), QStringList{"tearDown"});
}

TEST(ViewerLUTCompare, AKeyChangeDuringAHandOverDecidesAnew)
{
    Bench b;
    b.state.shown = true;
    b.update();
    b.mode = "full";
    b.update();
    EXPECT_TRUE(b.sw.mirrorTransitionActive());
    // Back to a split within the 60 ms: the late tear-down must not drop the mirror just kept.
    b.scheduler.advance(0.03);
    b.mode = "vertical";
    b.update();
    b.scheduler.advance(0.1);
    EXPECT_TRUE(b.mirror);
    EXPECT_FALSE(b.sw.mirrorTransitionActive());
    EXPECT_EQ(b.take(), (QStringList{"setUp", "apply", "setUp"}));
}

} // namespace viewer_lut_compare_test
