// The trim and slip previews: the sides of a cut, one frame, the frames badge, the panes and
// the player calls as the trim preview comes up and its cut moves.
#include "ui/viewer/TrimPreviewController.h"
#include "ui/viewer/TrimPreviewModel.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace viewer_trim_slip_preview_test
{

using namespace trimpreview;

namespace
{

MediaTime t(int64_t value)
{
    return MediaTime(value, 600);
}

EditSegment seg(const char *camera, int64_t start, std::optional<int64_t> end,
                std::optional<int64_t> replay = {})
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.cameraLabel = camera;
    s.startTime = t(start);
    if (end)
        s.endTime = t(*end);
    if (replay)
        s.replaySourceStart = t(*replay);
    return s;
}

} // namespace

TEST(ViewerTrimPreview, SidesOfACut)
{
    struct Case {
        const char *name;
        std::vector<EditSegment> segments;
        int cut;
        std::optional<Sides> expected;
    };
    const Case cases[] = {
        {"Front to Rear: OUT is Front at the cut, IN is Rear at the cut",
         {seg("Front", 0, 3000), seg("Rear", 3000, {})},
         1,
         Sides{"Front", t(3000), "Rear", t(3000)}},
        {"into a replay: the previous camera at its end, the replay's camera at its start",
         {seg("Front", 0, 3000), seg("Rear", 1200, 2400, 1200), seg("Front", 3000, {})},
         1,
         Sides{"Front", t(3000), "Rear", t(1200)}},
        {"into a replay after an open segment: the replay's start on the OUT side too",
         {seg("Front", 0, {}), seg("Rear", 1200, 2400, 1200)},
         1,
         Sides{"Front", t(1200), "Rear", t(1200)}},
        {"out of a replay: the next segment's camera before its start, the replay's end",
         {seg("Front", 0, 3000), seg("Rear", 1200, 2400, 1200), seg("Left Pillar", 3000, {})},
         2,
         Sides{"Left Pillar", t(3000), "Rear", t(2400)}},
        {"out of an open replay: the next start on both sides",
         {seg("Front", 0, 3000), seg("Rear", 1200, {}, 1200), seg("Left Pillar", 3000, {})},
         2,
         Sides{"Left Pillar", t(3000), "Rear", t(3000)}},
        {"cut 0 is no cut", {seg("Front", 0, 3000), seg("Rear", 3000, {})}, 0, std::nullopt},
        {"past the last segment", {seg("Front", 0, 3000), seg("Rear", 3000, {})}, 2, std::nullopt},
        {"negative", {seg("Front", 0, 3000), seg("Rear", 3000, {})}, -1, std::nullopt},
        {"one segment", {seg("Front", 0, {})}, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sides(c.cut, c.segments), c.expected);
    }
}

TEST(ViewerTrimPreview, OneFrameAndTheBadge)
{
    EXPECT_EQ(oneFrame(29.97f), MediaTime(1, 30));
    EXPECT_EQ(oneFrame(24.0f), MediaTime(1, 24));
    EXPECT_EQ(oneFrame(59.94f), MediaTime(1, 60));
    EXPECT_EQ(oneFrame(36.5f), MediaTime(1, 37)); // halves away from zero
    EXPECT_EQ(oneFrame(0.0f), MediaTime(1, 1));
    EXPECT_EQ(oneFrame(-5.0f), MediaTime(1, 1));
    EXPECT_EQ(oneFrame(std::numeric_limits<float>::quiet_NaN()), MediaTime(1, 1));
    EXPECT_EQ(outFrameTime(Sides{"Front", t(3000), "Rear", t(3000)}, 30.0f), MediaTime(2980, 600));

    EXPECT_EQ(frameBadgeText(3), "+3f");
    EXPECT_EQ(frameBadgeText(-2), "-2f");
    EXPECT_EQ(frameBadgeText(0), "0f");
    EXPECT_EQ(frameBadgeText(std::nullopt), "");
}

TEST(ViewerTrimPreview, PanesSideBySide)
{
    // Wide area: two 16:9 panes as wide as they can be, 2 apart around a 3-point divider.
    const Panes wide = panes(QSizeF(1007, 400));
    EXPECT_DOUBLE_EQ(wide.left.width(), 500);
    EXPECT_DOUBLE_EQ(wide.left.height(), 281.25);
    EXPECT_DOUBLE_EQ(wide.left.left(), 0);
    EXPECT_DOUBLE_EQ(wide.divider.left(), 502);
    EXPECT_DOUBLE_EQ(wide.divider.width(), 3);
    EXPECT_DOUBLE_EQ(wide.divider.height(), 400);
    EXPECT_DOUBLE_EQ(wide.right.left(), 507);
    EXPECT_DOUBLE_EQ(wide.left.top(), (400 - 281.25) / 2);
    // Short area: the height limits the panes; the pair is centred.
    const Panes flat = panes(QSizeF(1000, 90));
    EXPECT_DOUBLE_EQ(flat.left.height(), 90);
    EXPECT_DOUBLE_EQ(flat.left.width(), 160);
    EXPECT_DOUBLE_EQ(flat.left.left(), (1000 - 327.0) / 2);
    EXPECT_TRUE(panes(QSizeF()).left.isNull());
}

TEST(ViewerTrimPreview, PausesOnceAndSeeksBothSidesExactly)
{
    QStringList calls;
    float rate = 30;
    TrimPreviewController c(
        {[&] { calls << "pause"; },
         [&](const QString &camera, const MediaTime &time) {
             calls << QStringLiteral("%1@%2/%3").arg(camera).arg(time.value()).arg(time.timescale());
         },
         [&](const QString &) { return rate; }});
    const Sides cut{"Front", t(3000), "Rear", t(3000)};
    c.update(std::nullopt);
    EXPECT_TRUE(calls.isEmpty());
    // Comes up: pause with the playhead taken, OUT one frame early, IN at the cut.
    c.update(cut);
    EXPECT_EQ(calls, (QStringList{"pause", "Front@2980/600", "Rear@3000/600"}));
    calls.clear();
    c.update(cut);
    EXPECT_TRUE(calls.isEmpty());
    // The cut moves two frames: both sides follow, no second pause.
    const Sides moved{"Front", t(3040), "Rear", t(3040)};
    c.update(moved);
    EXPECT_EQ(calls, (QStringList{"Front@3020/600", "Rear@3040/600"}));
    calls.clear();
    // Only the IN side of an out-of-replay cut changes: the OUT time is what is watched.
    c.update(Sides{"Front", t(3040), "Rear", t(100)});
    EXPECT_TRUE(calls.isEmpty());
    // Gone and back: it pauses again.
    c.update(std::nullopt);
    EXPECT_FALSE(c.isShown());
    rate = 29.97f;
    c.update(Sides{"Left Pillar", t(600), "Rear", t(600)});
    EXPECT_EQ(calls, (QStringList{"pause", "Left Pillar@580/600", "Rear@600/600"}));
}

} // namespace viewer_trim_slip_preview_test
