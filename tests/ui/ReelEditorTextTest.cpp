/*
 * Checks the reel editor's text helpers and the clip list's layout as plain values, with no window
 * shown. Time, length, count and percent texts are compared with tables of inputs and expected
 * strings, NaN, negative and very large inputs included. The preview sizing cases trace a video's
 * natural size through the display rule and then through the fit into the room a sheet leaves. The
 * layout cases build lists of one and three clips and check the order of rows, where a drop lands,
 * and how a clip row splits into its parts.
 */
#include "ui/highlights/ReelEditorText.h"
#include "ui/highlights/ReelClipListLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace reel_editor_text_test
{

using namespace reeleditortext;

// The frame after the point is the nearest one, as every time text rounds: 1.7 s is frame 21,
// not 20 (0.7 × 30 in binary floating point is 20.999…), and 3.999 s reads 0:04.00.
TEST(ReelEditorText, SourceTimesShowTheFrameWithinTheSecond)
{
    // One input time in seconds and the exact text it must produce; each case is copied into the
    // loop.
    struct Case {
        double t;
        const char *text;
    };
    // Frames count at 30 a second: 75.5 s gives 0.5 × 30 = 15, so 1:15.15; 59.98 s gives 29.4, so
    // frame 29; 59.999 s rounds to frame 30, which carries into the next minute as 1:00.00.
    // Negative and NaN times read as zero.
    for (const Case c : {Case{75.5, "1:15.15"}, Case{90, "1:30.00"}, Case{3.999, "0:04.00"},
                         Case{1.7, "0:01.21"}, Case{0.7, "0:00.21"}, Case{10.0 + 1.0 / 30, "0:10.01"},
                         Case{59.999, "1:00.00"}, Case{59.98, "0:59.29"}, Case{59.9999, "1:00.00"},
                         Case{-2, "0:00.00"}, Case{std::nan(""), "0:00.00"}})
        EXPECT_EQ(formatSourceTime(c.t), QString::fromLatin1(c.text)) << c.t;
}

TEST(ReelEditorText, DurationsFramesAndCounts)
{
    struct Case {
        double t;
        const char *text;
    };
    // Durations round to the nearest whole second, so 59.9 s reads 1:00 and 59.4 s reads 0:59;
    // minutes never fold into hours (3725 s is 62:05), and even 1e308 s yields digits.
    for (const Case c : {Case{0, "0:00"}, Case{59.9, "1:00"}, Case{61.5, "1:02"}, Case{3725, "62:05"},
                         Case{12.7, "0:13"}, Case{59.4, "0:59"}, Case{3.9, "0:04"},
                         Case{std::nan(""), "0:00"}, Case{1e9, "16666666:40"}, Case{1e308, "16666666666:40"}})
        EXPECT_EQ(formatDuration(c.t), QString::fromLatin1(c.text)) << c.t;
    // Frame counts round seconds × 30 to the nearest whole frame: 0.05 s is 1.5 frames, so 2f; a
    // time just short of 7/30 s still reads 7f. A huge length stops at 1800f and a negative one
    // reads 0f.
    for (const Case c : {Case{0.5, "15f"}, Case{1.0 / 30, "1f"}, Case{3.0, "90f"}, Case{0.05, "2f"},
                         Case{1.0 / 30 * 7 - 1e-12, "7f"}, Case{1e300, "1800f"}, Case{-4, "0f"}})
        EXPECT_EQ(frameText(c.t), QString::fromLatin1(c.text)) << c.t;
    // A transition's length is held between one frame (1/30 s) and 3 s; NaN takes the lower bound.
    EXPECT_DOUBLE_EQ(clampTransitionDuration(0), 1.0 / 30);
    EXPECT_DOUBLE_EQ(clampTransitionDuration(9), 3.0);
    EXPECT_DOUBLE_EQ(clampTransitionDuration(std::nan("")), 1.0 / 30);
    EXPECT_EQ(clipCountText(1), QStringLiteral("1 clip"));
    EXPECT_EQ(clipCountText(0), QStringLiteral("0 clips"));
    EXPECT_EQ(clipCountText(12), QStringLiteral("12 clips"));
    // The percent is cut off, not rounded: 0.949 reads 94%.
    EXPECT_EQ(percentText(0.42), QStringLiteral("42%"));
    EXPECT_EQ(percentText(0.949), QStringLiteral("94%"));
    EXPECT_EQ(duplicateMessage(QStringLiteral("Bridge"), QStringLiteral("Trip")),
              QStringLiteral("\"Bridge\" is already in \"Trip\"."));
    EXPECT_EQ(
        replacePrompt(QStringLiteral("Bridge")),
        QStringLiteral("\"Bridge\" is already in this highlight reel. Replace it with the updated version?"));
    EXPECT_EQ(transitionLabel(ClipTransition::blackFade), QStringLiteral("Fade to Black"));
    EXPECT_EQ(transitionSymbol(ClipTransition::crossDissolve), QStringLiteral("arrow.left.arrow.right"));
}

TEST(ReelEditorText, PreviewDisplaySizeAndTime)
{
    struct Case {
        QSizeF natural;
        std::optional<double> screen;
        QSizeF shown;
    };
    // A 1920 × 1080 video on a 1920-wide screen shows at half size; a 3840 × 2160 one shows at
    // 1224 × 688.5 whether or not a screen width is given; a zero size still gives a 1 × 1
    // picture.
    for (const Case &c : {Case{{1920, 1080}, 1920, {960, 540}}, Case{{3840, 2160}, 1440, {1224, 688.5}},
                          Case{{3840, 2160}, std::nullopt, {1224, 688.5}}, Case{{0, 0}, 1920, {1, 1}}}) {
        const QSizeF size = previewDisplaySize(c.natural, c.screen);
        EXPECT_DOUBLE_EQ(size.width(), c.shown.width());
        EXPECT_DOUBLE_EQ(size.height(), c.shown.height());
    }
    // The sheet over a 1280 × 800 window (what sheetfit::room leaves: 1256 × 776) with 50 pixels of
    // controls: a 4:3 reel of 2560 × 1920 shows at 1088 × 816 by the width rule, too tall; it
    // shrinks in its aspect to 726 high. One that fits keeps its size.
    const QSizeF room(1256, 776);
    // The room's height less 50 pixels of controls leaves 776 − 50 = 726 for the picture, and the
    // width follows the 4:3 aspect: 968.
    const QSizeF tall = previewFittedSize(previewDisplaySize({2560, 1920}, 1280), room, 50);
    EXPECT_DOUBLE_EQ(tall.height(), 726);
    EXPECT_DOUBLE_EQ(tall.width(), 726 * 4.0 / 3.0);
    EXPECT_EQ(previewFittedSize({960, 540}, room, 50), QSizeF(960, 540));
    // Too wide for the room: the width stops at 1256 and the height keeps the 4:1 aspect, 314.
    EXPECT_EQ(previewFittedSize({2000, 500}, room, 50), QSizeF(1256, 314));
    for (const auto &[t, text] : std::vector<std::pair<double, const char *>>{{0.99, "0:01"},
                                                                              {59.9, "1:00"},
                                                                              {60, "1:00"},
                                                                              {725.2, "12:05"},
                                                                              {3725, "62:05"},
                                                                              {std::nan(""), "0:00"}})
        EXPECT_EQ(previewTimeText(t), QString::fromLatin1(text));
}

TEST(ReelEditorText, OverlaySwitchTable)
{
    // Each entry ties a glyph and its on and off tips to a bool member of CompilationClip.
    const auto &table = overlaySwitches();
    EXPECT_STREQ(table[0].symbol, "speedometer");
    EXPECT_STREQ(table[2].onTip, "HUD: On");
    EXPECT_STREQ(table[6].offTip, "Map: Off");
    EXPECT_EQ(table[6].field, &CompilationClip::burnMap);
}

TEST(ReelClipListLayout, OrderOfRowsAndSlots)
{
    const auto one = ReelClipListLayout::make(1, 600);
    std::vector<ReelClipListLayout::Kind> kinds;
    for (const auto &item : one.items)
        kinds.push_back(item.kind);
    using K = ReelClipListLayout::Kind;
    // The clip row is framed by a drop slot on each side, between the INTRO and OUTRO rows, with
    // the total last.
    EXPECT_EQ(kinds, (std::vector<K>{K::intro, K::slot, K::clipRow, K::slot, K::outro, K::total}));
    const auto three = ReelClipListLayout::make(3, 600);
    // Only a clip after the first has a transition row before it.
    EXPECT_EQ(three.find(K::transition, 0), nullptr);
    ASSERT_NE(three.find(K::transition, 2), nullptr);
    // Pointing at a row's upper or lower half drops above or below it.
    const QRect row1 = three.find(K::clipRow, 1)->rect;
    // Two pixels above row 1's bottom lies in its lower half, so the drop goes to slot 2, after
    // that clip.
    EXPECT_EQ(three.slotAt(row1.bottom() - 2), 2);
    EXPECT_EQ(three.slotAt(three.find(K::slot, 3)->rect.center().y()), 3);
    const auto parts = ReelClipListLayout::rowParts(row1);
    EXPECT_EQ(parts.switches.size(), 7u);
    // A 16:9 thumbnail, and the seven switches end before the remove button starts.
    EXPECT_EQ(parts.thumbnail.size(), QSize(112, 63));
    EXPECT_LT(parts.switches.back().right(), parts.remove.left());
}

} // namespace reel_editor_text_test
