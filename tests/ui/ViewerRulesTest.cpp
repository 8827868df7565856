/*
 * Checks the viewer's window-free rules: timecode and speed text, the event's start date from file
 * and folder stamps, the camera strip's tiles, colours and main-view mode, scroll stepping, the
 * control bar's texts, states and narrow-window fit, overlay placement in the camera area, and
 * frame-date text shared with the reel and the export. Each test fills plain inputs, calls a maker
 * or free function and compares fields. Only ScrollAccumulator keeps state between calls, so its
 * feeds must run in the order written. One test changes the default locale and sets it back to C
 * before it ends.
 */
#include "highlights/CompilationTelemetryOverlay.h"
#include "model/TimestampFormat.h"
#include "ui/viewer/CameraGridModel.h"
#include "ui/viewer/ControlBarModel.h"
#include "ui/viewer/EventStartDate.h"
#include "ui/viewer/ScrollAccumulator.h"
#include "ui/viewer/ViewerOverlayLayout.h"
#include "ui/viewer/ViewerTimeText.h"

#include "model/TimestampFormatter.h"
#include "platform/drawing/SystemColors.h"

#include <QTimeZone>

#include <limits>

namespace viewer_rules_test
{

// Worked from the cases, the part after the dot counts thirtieths of a second: 61.5 s gives 1:01
// and 0.5 × 30 = 15, and 59.999 s gives 29, not 30. Negative, invalid, infinite and indefinite
// times all read as zero, and an hour field appears only from 3600 s.
TEST(ViewerTimeText, IntegerArithmeticOnTheRationalTime)
{
    // A null text marks a case where only a non-empty result is required.
    struct Case {
        MediaTime time;
        const char *text;
    } cases[] = {
        {MediaTime::zero(), "0:00.00"},
        {MediaTime(-600, 600), "0:00.00"},
        {MediaTime(19, 10), "0:01.27"}, // 1.9 s: a floating-point floor gives 26
        {MediaTime::fromSeconds(1.9, 600), "0:01.27"},
        {MediaTime(59999, 1000), "0:59.29"},
        {MediaTime(615, 10), "1:01.15"},
        {MediaTime(359999, 100), "59:59.29"},
        {MediaTime(3600, 1), "1:00:00.00"},
        {MediaTime(37255, 10), "1:02:05.15"},
        {MediaTime::invalid(), "0:00.00"},
        {MediaTime::positiveInfinity(), "0:00.00"},
        {MediaTime::negativeInfinity(), "0:00.00"},
        {MediaTime::indefinite(), "0:00.00"},
        {MediaTime(std::numeric_limits<int64_t>::max(), 1), nullptr}, // must not overflow or crash
    };
    // The int64 maximum case has no expected text, so the loop checks only that something came
    // back.
    for (const Case &c : cases) {
        const QString text = viewertext::formatTimecode(c.time);
        if (c.text)
            EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.time.value() << "/" << c.time.timescale();
        else
            EXPECT_FALSE(text.isEmpty());
    }
    // The number drops a trailing .0 and keeps its sign and one decimal where there is one.
    EXPECT_EQ(viewertext::speedLabel(1), "Speed 1x");
    EXPECT_EQ(viewertext::speedLabel(0.5), "Speed 0.5x");
    EXPECT_EQ(viewertext::speedLabel(-4), "Speed -4x");
    EXPECT_EQ(viewertext::speedLabel(1.5), "Speed 1.5x");
}

// The date comes from the camera files' stamps first and the folder name second, plus the trim in
// seconds, read in the given zone; with no usable stamp anywhere the result is empty.
TEST(ViewerEventStartDate, FilesThenFolderWithFixedRules)
{
    const QTimeZone zone("Europe/Berlin");
    ASSERT_TRUE(zone.isValid());
    // Builds sources with a Front and a Rear sequence, either of which may be empty.
    auto sources = [](QStringList front, QStringList back) {
        CameraSources s;
        s.sequences["Front"] = front;
        s.sequences["Rear"] = back;
        return s;
    };
    // The earliest file stamp wins: Rear's 10:14:59 is before Front's 10:15:00, and the 0.5 s trim
    // makes 10:14:59.500.
    const QDateTime expected(QDate(2024, 3, 1), QTime(10, 14, 59, 500), zone);
    struct Case {
        CameraSources sources;
        QString folder;
        double trim;
        std::optional<QDateTime> date;
    } cases[] = {
        {sources({"/e/2024-03-01_10-15-00-front.mp4"}, {"/e/2024-03-01_10-14-59-back.mp4"}), "/x/whatever",
         0.5, expected},
        {sources({"/e/clip_2024-03-01_10-15-00-front.mp4"}, {}), "/x/y", 0,
         QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0), zone)},
        {sources({}, {}), "/x/2024-03-01_10-15-00", 0.25,
         QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0, 250), zone)},
        {sources({}, {}), "/x/2024-03-01_10-15-00/", 0, QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0), zone)},
        {sources({}, {}), "/x/Trip 2024-03-01_10-15-00 copy", 0,
         QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0), zone)},
        {sources({"/e/front.mp4"}, {}), "/x/Trip", 0, std::nullopt},
        // A stamp that names no real date moves on to the folder.
        {sources({"/e/2024-02-30_10-15-00-front.mp4"}, {}), "/x/2024-03-01_10-15-00", 0,
         QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0), zone)},
        {sources({}, {}), "/x/2024-13-01_10-15-00", 0, std::nullopt},
        // Arabic-Indic digits are not digits of the stamp.
        {sources({}, {}), QString::fromUtf8("/x/\u0662\u0660\u0662\u0664-03-01_10-15-00"), 0, std::nullopt},
    };
    // The folder is streamed on failure because most cases differ only in it.
    for (const Case &c : cases) {
        const auto got = eventstartdate::eventStartDate(c.sources, c.folder, c.trim, zone);
        // ASSERT, so a missing or unexpected date stops the loop before the dereference below.
        ASSERT_EQ(got.has_value(), c.date.has_value()) << c.folder.toStdString();
        if (got) {
            // Instants are compared as epoch milliseconds, so only the moment matters, not how the
            // returned date-time carries its zone.
            EXPECT_EQ(got->toMSecsSinceEpoch(), c.date->toMSecsSinceEpoch()) << c.folder.toStdString();
        }
    }
    // The user's locale plays no part.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // ASCII digits still parse under an Arabic locale; the reset on the next line keeps this
    // locale from leaking into later tests.
    EXPECT_TRUE(eventstartdate::parseStamp("2024-03-01_10-15-00", zone));
    QLocale::setDefault(QLocale::c());
}

// stripTiles takes the camera labels, the segments and the active camera's label.
TEST(ViewerCameraGrid, StripTilesColoursAndMode)
{
    using namespace cameragrid;
    // Three segments on Front and one on Left Pillar give the per-tile counts checked below.
    std::vector<EditSegment> segments(4);
    segments[0].cameraLabel = segments[1].cameraLabel = segments[2].cameraLabel = "Front";
    segments[3].cameraLabel = "Left Pillar";
    const auto tiles =
        stripTiles({"Front", "Left Pillar", "Left Repeater", "Right Pillar", "Right Repeater", "Extra"},
                   segments, "Front");
    // Six labels give six tiles, and tile 3 is Rear although no label passed is Rear, so it has no
    // player and shows a placeholder.
    ASSERT_EQ(tiles.size(), 6u);
    EXPECT_EQ(tiles[3].label, "Rear");
    EXPECT_FALSE(tiles[3].hasPlayer);
    EXPECT_EQ(tiles[3].placeholderText(), "No Rear");
    // Tile 2 is the active tile and shows the three Front segments as a multiplication sign and 3;
    // tile 0 shows no count.
    EXPECT_EQ(tiles[2].countText(), QString::fromUtf8("\u00D73"));
    EXPECT_TRUE(tiles[2].active);
    EXPECT_EQ(tiles[0].countText(), "");
    EXPECT_EQ(std::count_if(tiles.begin(), tiles.end(), [](const Tile &t) { return t.active; }), 1);
    // Indexing the strip built from no labels by each tile index of the first strip relies on that
    // empty strip still having those six slots; none of them is active for an unknown label.
    EXPECT_EQ(
        std::count_if(tiles.begin(), tiles.end(),
                      [](const Tile &t) { return stripTiles({}, {}, "Nowhere")[size_t(t.index)].active; }),
        0);

    // Colours match labels exactly: lower case, a trailing space or an empty label falls back to
    // gray.
    EXPECT_EQ(cameraColor("Front"), systemcolors::blue());
    EXPECT_EQ(cameraColor("front"), systemcolors::gray());
    EXPECT_EQ(cameraColor("Front "), systemcolors::gray());
    EXPECT_EQ(cameraColor(""), systemcolors::gray());
    EXPECT_EQ(cameraColor("Left Pillar"), systemcolors::yellow());
    // With a colour passed in, cameraLabelColor returns that colour for Left Pillar instead of its
    // yellow.
    EXPECT_EQ(cameraLabelColor("Left Pillar", Qt::cyan), QColor(Qt::cyan));
    // Front and Rear come first, the rest follow sorted, and the repeated Front appears once.
    EXPECT_EQ(cameraList({"b", "Rear", "Front", "a", "Front"}), (QStringList{"Front", "Rear", "a", "b"}));

    // The first flag forces the placeholder even with a slip index set; with it off a slip index
    // of 0 gives the slip preview, one of 3 against a count of 3 gives way to the trim, and with
    // no slip index a cut index of 0 leaves the compare view.
    EXPECT_EQ(mainViewMode(true, 0, 1, 3, true, true), MainViewMode::placeholder);
    EXPECT_EQ(mainViewMode(false, 0, 1, 3, true, true), MainViewMode::slipPreview);
    EXPECT_EQ(mainViewMode(false, 3, 1, 3, true, true), MainViewMode::trimPreview);
    EXPECT_EQ(mainViewMode(false, std::nullopt, 0, 3, true, true), MainViewMode::lutCompare);
    EXPECT_EQ(mainViewMode(false, std::nullopt, 3, 3, true, false), MainViewMode::normal);

    // One frame per 3 units with the sign reversed, rounding half away from zero: −3 gives 1, −4.5
    // gives 1.5 and so 2, and 1 gives a third, which rounds to 0.
    EXPECT_EQ(scrollFrames(-3), 1);
    EXPECT_EQ(scrollFrames(3), -1);
    EXPECT_EQ(scrollFrames(-4.5), 2); // 1.5 rounds away from zero
    EXPECT_EQ(scrollFrames(1), 0);
}

// One accumulator is fed throughout, so each expectation depends on the remainder left by the
// feeds before it.
TEST(ViewerScrollAccumulator, PhasesAndWheels)
{
    using P = ScrollAccumulator::Phase;
    ScrollAccumulator acc;
    ScrollAccumulator::Event began;
    began.phase = P::began;
    // A gesture's start is swallowed so it does not scroll anything else.
    EXPECT_TRUE(acc.feed(began).swallow);
    ScrollAccumulator::Event move;
    move.phase = P::changed;
    move.precise = true;
    move.deltaX = 2;
    // Precise horizontal deltas gather until they reach a 3-point step; 2 points alone give no
    // step.
    EXPECT_FALSE(acc.feed(move).stepDistance);
    move.deltaX = 5; // 7 in all: two steps of 3, 1 kept
    EXPECT_EQ(acc.feed(move).stepDistance, 6.0);
    EXPECT_DOUBLE_EQ(acc.accumulator(), 1.0);
    move.deltaX = -5; // -4: one step back, -1 kept with its sign
    EXPECT_EQ(acc.feed(move).stepDistance, -3.0);
    EXPECT_DOUBLE_EQ(acc.accumulator(), -1.0);
    // A vertical trackpad move passes on.
    move.deltaX = 0;
    EXPECT_FALSE(acc.feed(move).swallow);
    ScrollAccumulator::Event ended;
    ended.phase = P::ended;
    const auto r = acc.feed(ended);
    // Ending the finger phase only arms the end timer; the momentum phase's end ends at once and
    // clears the remainder.
    EXPECT_TRUE(r.armEndTimer);
    EXPECT_FALSE(r.endNow);
    ScrollAccumulator::Event momentumEnd;
    momentumEnd.momentum = P::ended;
    EXPECT_TRUE(acc.feed(momentumEnd).endNow);
    EXPECT_DOUBLE_EQ(acc.accumulator(), 0.0);

    // An X11 wheel: no phases, one notch = 9 points = 3 frames; every event re-arms the end.
    ScrollAccumulator wheel;
    // A default event has no phase and no precise flag, which is the wheel path.
    ScrollAccumulator::Event notch;
    notch.deltaY = 1;
    const auto w = wheel.feed(notch);
    EXPECT_EQ(w.stepDistance, 9.0);
    EXPECT_TRUE(w.armEndTimer);
    notch.deltaY = 0.2; // 1.8 points: kept until the end timer clears it
    EXPECT_FALSE(wheel.feed(notch).stepDistance);
    // The timer firing drops the 1.8 points kept from the small notch.
    wheel.endTimerFired();
    EXPECT_DOUBLE_EQ(wheel.accumulator(), 0.0);
    // An inverted notch gives the same 9 points with the opposite sign.
    notch.inverted = true;
    notch.deltaY = 1;
    EXPECT_EQ(wheel.feed(notch).stepDistance, -9.0);
}

// The same inputs are changed and made again, so each later block inherits every field set before
// it.
TEST(ViewerControlBarModel, TextsAndStates)
{
    ControlBarInputs in;
    auto m = ControlBarModel::make(in);
    // Default inputs: no plates, no LUT, no cameras or minutes, no trash snapshot, no in or out
    // point.
    EXPECT_EQ(m.playSymbol, "play.fill");
    EXPECT_TRUE(m.plateHelp.endsWith("(0 plates)"));
    EXPECT_TRUE(m.lutHelp.endsWith("(none)"));
    EXPECT_FALSE(m.lutTinted);
    EXPECT_FALSE(m.anglePickerEnabled);
    EXPECT_FALSE(m.trashEnabled);
    EXPECT_TRUE(m.trashHelp.startsWith("Trash unused clips"));
    EXPECT_FALSE(m.hudEnabled);
    EXPECT_FALSE(m.clearShown);
    EXPECT_FALSE(m.rippleShown);
    EXPECT_EQ(m.speedLabel, "Speed 1x");

    // One plate, a bypassed LUT, two cameras with files, one minute, a trash snapshot, an in point
    // and rate −4.
    in.plateTrackCount = 1;
    in.activeLUTName = "Film";
    in.lutBypassed = true;
    in.camerasWithFiles = 2;
    in.availableMinuteCount = 1;
    in.hasTrashSnapshot = true;
    in.hasIn = true;
    in.rate = -4;
    m = ControlBarModel::make(in);
    EXPECT_TRUE(m.plateHelp.endsWith("(1 plate)"));
    EXPECT_EQ(m.lutHelp, "LUT color grade (Film)");
    // A bypassed LUT is still named in the help but not tinted; the tint comes back once the
    // bypass is off.
    EXPECT_FALSE(m.lutTinted);
    EXPECT_TRUE(m.anglePickerEnabled);
    EXPECT_TRUE(m.trashEnabled);
    EXPECT_EQ(m.trashHelp, "Recover clips previously moved to the Trash");
    // An in point alone shows Clear; Ripple needs the out point as well, set in the next block.
    EXPECT_TRUE(m.clearShown);
    EXPECT_FALSE(m.rippleShown);
    EXPECT_EQ(m.speedLabel, "Speed -4x");
    in.plateTrackCount = 2;
    in.lutBypassed = false;
    in.hasOut = true;
    m = ControlBarModel::make(in);
    EXPECT_TRUE(m.plateHelp.endsWith("(2 plates)"));
    EXPECT_TRUE(m.lutTinted);
    EXPECT_TRUE(m.rippleShown);

    // The target is position plus step, clamped to zero and the duration: 4 − 10 gives 0 and 57 +
    // 10 gives 60; a NaN duration leaves only the sum, 20 + 10 = 30.
    EXPECT_DOUBLE_EQ(jumpTarget(4, 60, -10), 0);
    EXPECT_DOUBLE_EQ(jumpTarget(57, 60, 10), 60);
    EXPECT_DOUBLE_EQ(jumpTarget(20, 60, 10), 30);
    EXPECT_DOUBLE_EQ(jumpTarget(20, std::numeric_limits<double>::quiet_NaN(), 10), 30);
}

TEST(ViewerOverlayLayout, PlacementRules)
{
    // Where the picture fills the area and every overlay fits, each keeps its own point.
    ViewerOverlayInputs in;
    in.area = QSizeF(1280, 720);
    in.videoSize = QSizeF(1920, 1080);
    in.timestampSize = QSizeF(190, 17);
    in.hasStartDate = true;
    in.cameraPillSize = QSizeF(60, 20);
    in.replayBadgeSize = QSizeF(100, 30);
    in.hudSize = QSizeF(300, 200);
    auto l = ViewerOverlayLayout::make(in);
    // The replay badge and the HUD stay off because neither is being shown.
    ASSERT_TRUE(l.energyBar && l.telemetryBar && l.timestamp && l.cameraLabel);
    EXPECT_FALSE(l.replayBadge);
    EXPECT_FALSE(l.hud);
    EXPECT_EQ(*l.timestamp, QPointF(548, 15));
    // The camera pill sits at x 88 with its 20-point height ending 3 points above the area's
    // bottom: 720 − 3 − 20 = 697.
    EXPECT_EQ(l.cameraLabel->topLeft(), QPointF(88, 720 - 3 - 20));
    const double barTop = l.energyBar->top();

    // With the HUD shown and telemetry present the telemetry bar goes and the energy bar's top
    // moves 100 points lower.
    in.showHUD = true;
    in.hasTelemetry = true;
    l = ViewerOverlayLayout::make(in);
    EXPECT_FALSE(l.telemetryBar);
    EXPECT_DOUBLE_EQ(l.energyBar->top(), barTop + 100);
    ASSERT_TRUE(l.hud);
    EXPECT_EQ(l.hud->topLeft(), QPointF(100, 16));

    in.showHUD = false;
    in.showTelemetryBar = in.showGMeter = in.showZBounce = false;
    in.isShowingReplay = true;
    in.videoSize = QSizeF(1280, 960); // 4:3 in a 16:9 area: pillarboxed
    l = ViewerOverlayLayout::make(in);
    EXPECT_FALSE(l.telemetryBar);
    EXPECT_FALSE(l.cameraLabel);
    ASSERT_TRUE(l.replayBadge);
    // 720 high at 4:3 is 960 wide, so the inset is (1280 − 960) / 2 = 160 and the badge sits 10 in
    // from it at 170.
    EXPECT_DOUBLE_EQ(l.replayBadge->left(), 10 + (1280 - 720 * 4.0 / 3.0) / 2);

    // The audio panel hides every overlay, leaving only the pillarboxed picture.
    in.showAudioPanel = true;
    l = ViewerOverlayLayout::make(in);
    EXPECT_FALSE(l.energyBar || l.telemetryBar || l.timestamp || l.replayBadge || l.cameraLabel || l.hud);
    EXPECT_EQ(l.picture, QRectF(160, 0, 960, 720));

    // Footage that fills the width needs no inset, and a zero-width video yields zero.
    EXPECT_DOUBLE_EQ(ViewerOverlayLayout::pillarboxInset(QSizeF(1280, 720), QSizeF(1920, 1080)), 0);
    EXPECT_DOUBLE_EQ(ViewerOverlayLayout::pillarboxInset(QSizeF(1280, 720), QSizeF(0, 1080)), 0);
    // The one-argument form gives a 16:9 frame: 720 high is 1280 wide, centred with (1600 − 1280)
    // / 2 = 160 on each side.
    EXPECT_EQ(ViewerOverlayLayout::pictureFrame(QSizeF(1600, 720)), QRectF(160, 0, 1280, 720));
}

// Nine areas, three footage shapes and sixteen flag sets make 432 layouts, each checked for fit,
// overlap and legibility.
TEST(ViewerOverlayLayout, EveryOverlayFitsTheCameraAreaAtEveryWindowSize)
{
    // Camera areas of the viewer window from its minimum (900 × 600) up, and two rows that are
    // tall for their width, each with 4:3 footage (the older cars), 16:9 and a letterboxed 2:1.
    // The area is the window less the header, the timeline, the strip and the control bar.
    struct Area {
        const char *window;
        QSizeF area;
    } areas[] = {
        {"900x600", {882, 284}},    {"960x640", {942, 319}},    {"1024x700", {1006, 363}},
        {"1280x800", {1262, 448}},  {"1440x900", {1422, 503}},  {"1600x1000", {1582, 558}},
        {"1920x1200", {1902, 703}}, {"2560x1440", {2542, 763}}, {"900 wide, tall", {882, 600}},
    };
    const QSizeF videos[] = {{1280, 960}, {1920, 1080}, {2000, 1000}};
    for (const Area &a : areas)
        for (const QSizeF video : videos)
            for (int flags = 0; flags < 16; ++flags) {
                ViewerOverlayInputs in;
                in.area = a.area;
                in.videoSize = video;
                in.hasStartDate = true;
                in.hasTelemetry = true;
                in.showMap = true;
                in.showHUD = flags & 1;
                in.hasAutopilotTier = flags & 2;
                in.isShowingReplay = flags & 4;
                in.showTelemetryBar = !(flags & 8);
                in.timestampSize = QSizeF(194, 17); // "05/01/2024, 12:30:45 PM" in 14-point bold mono
                in.cameraPillSize = QSizeF(96, 21); // "Right Repeater"
                in.replayBadgeSize = QSizeF(122, 27);
                in.hudSize = QSizeF(178, 228);
                const ViewerOverlayLayout l = ViewerOverlayLayout::make(in);
                const std::string where =
                    std::string(a.window) + " video " + std::to_string(int(video.width())) + "x" +
                    std::to_string(int(video.height())) + " flags " + std::to_string(flags);
                // Every overlay shows.
                EXPECT_TRUE(l.energyBar && l.timestamp && l.map) << where;
                EXPECT_EQ(bool(l.hud), in.showHUD) << where;
                // The HUD takes the place of the g-meter and the z-bounce gauge.
                EXPECT_EQ(bool(l.gMeter && l.zBounce), !in.showHUD) << where;
                EXPECT_EQ(bool(l.replayBadge), in.isShowingReplay) << where;
                EXPECT_EQ(bool(l.cameraLabel), !in.isShowingReplay) << where;

                const QRectF area(QPointF(0, 0), a.area);
                const QRectF picture = l.picture;
                // Named boxes are compared pairwise once each, j above i; an overlap under 0.01 in
                // either direction counts as touching, not covering.
                const auto boxes = l.boxes(in);
                for (size_t i = 0; i < boxes.size(); ++i) {
                    const auto &[name, box] = boxes[i];
                    EXPECT_TRUE(area.contains(box)) << where << ": " << name << " leaves the area";
                    for (size_t j = i + 1; j < boxes.size(); ++j) {
                        const QRectF both = box.intersected(boxes[j].second);
                        EXPECT_FALSE(both.width() > 0.01 && both.height() > 0.01)
                            << where << ": " << name << " covers " << boxes[j].first;
                    }
                    // Text and panels lie wholly over the picture or wholly beside it.
                    const std::string n = name;
                    // Only the energy and speed bars may straddle the picture's edge.
                    if (n != "energyBar" && n != "speedBar") {
                        const QRectF over = box.intersected(picture);
                        const bool beside = !(over.width() > 0.01 && over.height() > 0.01);
                        // The picture is widened by 0.01 on every side so rounding at its edge
                        // does not fail a box.
                        EXPECT_TRUE(beside || picture.adjusted(-0.01, -0.01, 0.01, 0.01).contains(box))
                            << where << ": " << name << " lies across the picture's edge";
                    }
                }
                // The date is the frame's: over the picture.
                EXPECT_TRUE(picture.contains(QRectF(*l.timestamp, in.timestampSize * l.timestampScale)))
                    << where;
                // The gauges stand inside the picture's bottom edge.
                for (const auto &gauge : {l.gMeter, l.zBounce, l.speedBar}) {
                    if (gauge) {
                        // The 1e-9 allows a gauge resting exactly on the bottom edge after
                        // floating-point arithmetic.
                        EXPECT_LE(gauge->bottom(), picture.bottom() + 1e-9) << where;
                    }
                }
                // Legible: nothing below three quarters of its size, the bar's labels (24 units)
                // at least 9 points, the energy bar a usable gauge.
                EXPECT_GE(l.timestampScale, ViewerOverlayLayout::kMinimumScale) << where;
                EXPECT_GE(l.mapScale, ViewerOverlayLayout::kMinimumScale) << where;
                EXPECT_GE(l.hudScale, ViewerOverlayLayout::kMinimumScale) << where;
                if (l.telemetryBar) {
                    // 24 units of the bar's unit must come to 9 points, less a floating-point
                    // tolerance.
                    EXPECT_GE(24 * l.telemetryUnit, 9 - 1e-9) << where;
                }
                EXPECT_GE(l.energyBar->height(), 120) << where;
            }
}

// One default-window area with 4:3 footage, the map on, then the HUD added.
TEST(ViewerOverlayLayout, PanelsBesideANarrowPicture)
{
    // The default window on 4:3 footage: the map and the heads-up panel sit in the dark space
    // beside the picture instead of over its corners; the date over the picture.
    ViewerOverlayInputs in;
    in.area = QSizeF(1262, 448);
    in.videoSize = QSizeF(1280, 960);
    in.hasStartDate = true;
    in.hasTelemetry = true;
    in.showMap = true;
    in.timestampSize = QSizeF(194, 17);
    in.cameraPillSize = QSizeF(40, 21);
    in.hudSize = QSizeF(178, 228);
    ViewerOverlayLayout l = ViewerOverlayLayout::make(in);
    ASSERT_TRUE(l.map && l.timestamp);
    // At 448 high, 4:3 footage is 448 × 4 / 3, about 597.3 wide.
    EXPECT_NEAR(l.picture.width(), 448 * 4.0 / 3.0, 1e-9);
    // The map begins at or right of the picture's right edge and keeps its full size.
    EXPECT_GE(l.map->left(), l.picture.right());
    EXPECT_DOUBLE_EQ(l.mapScale, 1.0);
    EXPECT_EQ(*l.timestamp, QPointF(548, 15)); // its own point is over the picture here
    in.showHUD = true;
    l = ViewerOverlayLayout::make(in);
    ASSERT_TRUE(l.hud);
    // The HUD ends at or left of the picture's left edge, also unscaled.
    EXPECT_LE(l.hud->right(), l.picture.left());
    EXPECT_DOUBLE_EQ(l.hudScale, 1.0);
}

TEST(ViewerTimeText, AFrameDateReadsAlikeInTheViewerTheReelAndTheExport)
{
    // The viewer's overlay and a reel's burned-in date (preview and export) write a frame's date
    // as the event export does with its "System" choice: the locale's own order of a four-digit
    // year, two-digit month and day, and a 24-hour time.
    struct Case {
        const char *locale;
        const char *text;
    } cases[] = {
        {"en_US", "05/01/2024, 21:05:03"},
        {"de_DE", "01.05.2024, 21:05:03"},
        {"en_GB", "01/05/2024, 21:05:03"},
        {"ja_JP", "2024/05/01 21:05:03"},
    };
    const QDateTime at(QDate(2024, 5, 1), QTime(21, 5, 3), QTimeZone::utc());
    // The instant is whole seconds since the epoch, the form all three formatters take.
    const double instant = double(at.toSecsSinceEpoch());
    for (const Case &c : cases) {
        const QString locale = QString::fromLatin1(c.locale);
        const QString viewer = frameDateText(instant, "UTC", locale);
        EXPECT_EQ(viewer, QString::fromUtf8(c.text)) << c.locale;
        // The export path is built from the System format's date pattern for the same locale and
        // zone.
        TimestampFormatter exporter(TimestampFormat(TimestampFormat::system).dateFormat(locale), locale,
                                    "UTC");
        EXPECT_EQ(exporter.format(instant), viewer) << c.locale;
        // A reel date given a start 12.5 s earlier and an offset of 12.5 s must land on the same
        // instant and text.
        EXPECT_EQ(compilationTimestampText(instant - 12.5, 12.5, QTimeZone::utc(), locale), viewer)
            << c.locale;
    }
    // The reel's date in another zone follows that zone, as the viewer's does.
    EXPECT_EQ(compilationTimestampText(instant, 0, QTimeZone("Europe/Berlin"), "de_DE"),
              frameDateText(instant, "Europe/Berlin", "de_DE"));
    // Berlin is two hours ahead of UTC in May, so 21:05:03 UTC reads 23:05:03.
    EXPECT_EQ(frameDateText(instant, "Europe/Berlin", "de_DE"), "01.05.2024, 23:05:03");
}

// Minutes and a trash snapshot are present, so only the missing panels can disable the tools.
TEST(ViewerControlBarModel, ToolsWithoutTheirPanelsAreDisabledAndSaySo)
{
    ControlBarInputs in;
    in.availableMinuteCount = 3;
    in.hasTrashSnapshot = true;
    // A default ViewerToolPanels marks all three panels absent.
    in.panels = ViewerToolPanels{};
    const ControlBarModel m = ControlBarModel::make(in);
    EXPECT_FALSE(m.platesEnabled);
    EXPECT_FALSE(m.lutEnabled);
    EXPECT_FALSE(m.trashEnabled);
    for (const QString &help : {m.plateHelp, m.lutHelp, m.trashHelp})
        EXPECT_TRUE(help.endsWith(QStringLiteral("\u2014 not available yet"))) << help.toStdString();
    // All three panels present enable every tool, and the trash help returns to its normal text.
    in.panels = ViewerToolPanels{true, true, true};
    const ControlBarModel all = ControlBarModel::make(in);
    EXPECT_TRUE(all.platesEnabled && all.lutEnabled && all.trashEnabled);
    EXPECT_EQ(all.trashHelp, "Recover clips previously moved to the Trash");
}

// A narrow window draws the bar's places closer first, then shows Audio and Export as icons and
// draws closer still; the roomiest form that fits wins. A row of 500 points of places and 30 gaps
// (and 100 points of the two buttons' texts).
TEST(ViewerControlBarModel, FitsNarrowWindowsRoomiestFormFirst)
{
    // Places and gaps take 500 + 30 × spacing, plus 100 while the two buttons keep their texts.
    auto width = [](const ControlBarFit &fit) { return 500 + (fit.iconsOnly ? 0 : 100) + 30 * fit.spacing; };
    struct Case {
        int available;
        ControlBarFit fit;
    } cases[] = {
        {2000, {16, false}}, {1080, {16, false}}, {1079, {14, false}}, {840, {8, false}},
        {839, {8, true}},    {740, {8, true}},    {739, {7, true}},    {650, {5, true}},
        {649, {4, true}},    {620, {4, true}},    {100, {4, true}}, // nothing fits: the tightest
    };
    // Texts at 16 need 1080, so 1079 drops to 14, with 15 passed over although its 1050 would fit;
    // at 839 texts at 8 need 840, so icons at 8 (740) win, and at 100 nothing fits and the
    // tightest form comes back.
    for (const Case &c : cases) {
        const ControlBarFit got = fitControlBar(c.available, width);
        EXPECT_EQ(got, c.fit) << c.available << ": " << got.spacing << (got.iconsOnly ? " icons" : " texts");
    }
    // The tightest form is spacing 4 with icons only, the same value the 100-point case returns.
    EXPECT_EQ(kTightestControlBar, (ControlBarFit{4, true}));
}

} // namespace viewer_rules_test
