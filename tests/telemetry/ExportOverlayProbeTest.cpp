/*
 * Checks where and in what colour each export overlay element lands by reading single pixels of
 * frames drawn over a grey background, where any non-grey pixel is overlay ink. The layout test
 * pins the rectangles at 1920 × 1080 and shows them scaling with the frame: doubled at 3840 ×
 * 2160, two thirds at 1280 × 720. The probe tests then check points a few pixels inside and
 * outside those rectangles. Points passed to at() count y from the frame's bottom, like the
 * layout's rectangles. Drawing updates the SmoothedG it is given, so tests divide a chosen value
 * by 0.85 beforehand to land on it.
 */
#include "OverlayTestFrames.h"

#include "platform/drawing/SystemColors.h"
#include "support/GlyphHeight.h"
#include "telemetry/overlay/ExportOverlayLayout.h"

namespace export_overlay_probe_test
{

using namespace overlaytest;

namespace
{

// One segment over a minute of footage, so the edit maps time one to one.
ExportOverlayInputs inputsWith(const TelemetrySample &sample)
{
    // No burn flag is set here; each test switches on only the elements it probes.
    ExportOverlayInputs in;
    EditSegment seg;
    seg.id = QUuid::createUuid();
    seg.startTime = MediaTime::zero();
    seg.cameraLabel = QStringLiteral("Front");
    in.segments = {seg};
    in.sourceDuration = MediaTime::fromSeconds(60);
    // The entry is keyed by the sample's time in seconds, so sampleAt(0) is the sample for output
    // time 0.
    in.telemetryEntries = {{sample.time.seconds(), sample}};
    in.speedUnit = SpeedUnit::kmh;
    return in;
}

// When g is null, a local SmoothedG absorbs the easing; passing one lets a test read the eased
// values afterwards.
QImage render(ExportOverlayInputs in, int w, int h, double outputSeconds = 0, SmoothedG *g = nullptr)
{
    QImage frame = greyFrame(w, h);
    ExportOverlayRenderer renderer(std::move(in), blockSymbols(), QStringLiteral("en_GB"), "UTC");
    SmoothedG local;
    renderer.drawExportOverlays(frame, outputSeconds, g ? *g : local);
    return frame;
}

} // namespace

TEST(ExportOverlayLayout, RectanglesAtTheDesignSizeAndDouble)
{
    // plain and big differ only in frame size, and plain and ap only in the third argument. With
    // it set, the bar grows by 100.75 on each side (722.6 → 924.1) and keeps its centre.
    const ExportOverlayLayout plain(1920, 1080, false), ap(1920, 1080, true), big(3840, 2160, false);
    EXPECT_NEAR(plain.bar().x(), 598.7, 1e-9);
    EXPECT_NEAR(plain.bar().width(), 722.6, 1e-9);
    EXPECT_NEAR(plain.bar().y(), 76, 1e-9);
    // The bar spans y 76 to 132 in y-up units, so it is 56 high.
    EXPECT_NEAR(plain.bar().top() + plain.bar().height(), 132, 1e-9);
    EXPECT_NEAR(ap.bar().x(), 497.95, 1e-9);
    EXPECT_NEAR(ap.bar().width(), 924.1, 1e-9);
    EXPECT_NEAR(plain.zBounce().x(), 398.7, 1e-9);
    EXPECT_NEAR(plain.zBounce().right(), 566.7, 1e-9);
    EXPECT_NEAR(ap.gMeter().x() - plain.gMeter().x(), 100.75, 1e-9);
    // The G-meter starts 32 px right of the bar's end: 598.7 + 722.6 + 32 = 1353.3.
    EXPECT_NEAR(plain.gMeter().x(), 598.7 + 722.6 + 32, 1e-9);
    // The energy track runs 324 to 756: 0.4 of 1080, centred on 540.
    EXPECT_NEAR(plain.energyTrack().y(), 324, 1e-9);
    EXPECT_NEAR(plain.energyTrack().y() + plain.energyTrack().height(), 756, 1e-9);
    EXPECT_EQ(plain.headsUpDisplay(), QRectF(20, 770, 220, 290));
    EXPECT_EQ(plain.mapPanel(), QRectF(1684, 1080 - 236, 220, 220));
    // The badge keeps a 10 px margin from the right and bottom edges: 1920 − 10 − 200 = 1710.
    EXPECT_EQ(plain.badge(200, 100), QRectF(1710, 10, 200, 100));

    // At 3840 × 2160 every coordinate and size doubles: the bar's 56 becomes 112, and the HUD's
    // margin 20 becomes 40.
    EXPECT_NEAR(big.bar().x(), 2 * 598.7, 1e-9);
    EXPECT_NEAR(big.bar().height(), 112, 1e-9);
    EXPECT_EQ(big.headsUpDisplay(), QRectF(40, 2160 - 40 - 580, 440, 580));
    EXPECT_EQ(big.mapPanel(), QRectF(3840 - 472, 2160 - 472, 440, 440));
    const ExportOverlayLayout small(1280, 720, false);
    EXPECT_NEAR(small.bar().width(), 722.6 * 2 / 3, 1e-9);
}

TEST(ExportOverlayProbe, BarSpansItsRectangleAtBothSizes)
{
    TelemetrySample s = sampleAt(0);
    for (int scale : {1, 2}) {
        ExportOverlayInputs in = inputsWith(s);
        in.burnTelemetryBar = true;
        const QImage f = render(in, 1920 * scale, 1080 * scale);
        const double k = scale;
        // mid 104 is the bar's vertical middle, (76 + 132) / 2, and every value is multiplied by
        // the scale.
        const double left = 598.7 * k, right = (598.7 + 722.6) * k, mid = 104 * k;
        EXPECT_FALSE(isGrey(at(f, left + 2 * k, mid))) << scale;
        EXPECT_TRUE(isGrey(at(f, left - 2 * k, mid))) << scale;
        EXPECT_FALSE(isGrey(at(f, right - 2 * k, mid))) << scale;
        EXPECT_TRUE(isGrey(at(f, right + 2 * k, mid))) << scale;
        // Rows 77 and 74 straddle the bar's lower edge at 76, and 134 lies past its upper edge at
        // 132.
        EXPECT_FALSE(isGrey(at(f, 960 * k, 77 * k))) << scale;
        EXPECT_TRUE(isGrey(at(f, 960 * k, 74 * k))) << scale;
        EXPECT_TRUE(isGrey(at(f, 960 * k, 134 * k))) << scale;
    }
}

TEST(ExportOverlayProbe, HeadsUpDisplayReplacesTheBarButNotTheMeters)
{
    ExportOverlayInputs in = inputsWith(sampleAt(0));
    in.burnTelemetryBar = in.burnHUD = in.burnGMeter = in.burnZBounce = true;
    const QImage f = render(in, 1920, 1080);
    EXPECT_TRUE(isGrey(at(f, 700, 104)));          // no bar
    EXPECT_FALSE(isGrey(at(f, 1353.3 + 10, 104))); // G-meter where the bar would end + 32
    EXPECT_FALSE(isGrey(at(f, 398.7 + 10, 104)));  // Z-bounce
    EXPECT_FALSE(isGrey(at(f, 25, 1055)));         // heads-up panel top-left
    // The HUD spans y 770 to 1060 and x 20 to 240, so row 1062 lies above it and column 242 right
    // of it.
    EXPECT_TRUE(isGrey(at(f, 25, 1062)));
    EXPECT_TRUE(isGrey(at(f, 242, 900)));
}

TEST(ExportOverlayProbe, PanelsAtUltraHighDefinitionAreTwiceAsLarge)
{
    ExportOverlayInputs in = inputsWith(sampleAt(0));
    in.burnHUD = in.burnGMeter = in.burnZBounce = in.burnEnergyBar = true;
    MapEntry entry;
    entry.image = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
    entry.image.fill(Qt::blue);
    in.mapEntries = {entry};
    in.mapFadeEdges = false;
    const QImage f = render(in, 3840, 2160);
    // Heads-up display: x 40 to 480, top edge 40 below the frame's top.
    EXPECT_FALSE(isGrey(at(f, 44, 2160 - 60)));
    EXPECT_TRUE(isGrey(at(f, 36, 2160 - 200)));
    EXPECT_TRUE(isGrey(at(f, 484, 2160 - 200)));
    EXPECT_TRUE(isGrey(at(f, 200, 2160 - 37)));
    // The HUD's lower edge is 2160 − 40 − 580 = 1540, so 3 px either side separates inside from
    // outside.
    EXPECT_FALSE(isGrey(at(f, 200, 2160 - 620 + 3)));
    EXPECT_TRUE(isGrey(at(f, 200, 2160 - 620 - 3)));
    // Map: 440 square, 32 from the right and top edges.
    EXPECT_EQ(at(f, 3840 - 32 - 4, 2160 - 250), QColor(Qt::blue));
    // The panel's right edge is 3840 − 32 = 3808 and its left 3840 − 472 = 3368. The 16 × 16 image
    // covers the whole panel, so points 4 px inside are pure blue.
    EXPECT_TRUE(isGrey(at(f, 3840 - 28, 2160 - 250)));
    EXPECT_EQ(at(f, 3840 - 472 + 4, 2160 - 250), QColor(Qt::blue));
    EXPECT_TRUE(isGrey(at(f, 3840 - 476, 2160 - 250)));
    // G-meter and Z-bounce: 336 square from y 40, 64 beside the bar.
    EXPECT_FALSE(isGrey(at(f, 2 * 1353.3 + 4, 208)));
    // Doubled, the G-meter's left edge is 2706.6 and the Z-bounce's right edge 1133.4; 168 is half
    // the 336 box, and row 36 lies below its lower edge at 40.
    EXPECT_TRUE(isGrey(at(f, 2 * 1353.3 - 4, 208)));
    EXPECT_TRUE(isGrey(at(f, 2 * 1353.3 + 168, 36)));
    EXPECT_FALSE(isGrey(at(f, 2 * 566.7 - 4, 208)));
    EXPECT_TRUE(isGrey(at(f, 2 * 566.7 + 4, 208)));
    // Energy track: x 24 to 48, 0.4 H around the middle.
    EXPECT_FALSE(isGrey(at(f, 36, 2160 * 0.3 + 4)));
    // The track's lower end is 0.3 H = 648, because (1 − 0.4) / 2 of 2160 lies below it. x 36 is
    // in the middle of the 24 to 48 track, and x 20 lies left of it.
    EXPECT_TRUE(isGrey(at(f, 36, 2160 * 0.3 - 4)));
    EXPECT_TRUE(isGrey(at(f, 20, 1200)));
}

TEST(ExportOverlayProbe, AcceleratorThresholdsDifferBetweenBarAndHeadsUpDisplay)
{
    // The bar's pedal turns green above 1 %, the display's above 3 %.
    const QColor green = systemcolors::green();
    // Matches the system green by its green channel within 8, with a low red, so edge shading
    // still counts.
    auto isGreen = [&](const QColor &c) { return std::abs(c.green() - green.green()) < 8 && c.red() < 100; };
    const struct {
        float pedal;
        bool barGreen;
        bool hudGreen;
    } cases[] = {{1.0f, false, false}, {1.5f, true, false}, {3.0f, true, false}, {3.01f, true, true}};
    for (const auto &c : cases) {
        TelemetrySample s = sampleAt(0);
        s.acceleratorPosition = c.pedal;
        ExportOverlayInputs in = inputsWith(s);
        in.burnTelemetryBar = true;
        const QImage bar = render(in, 1920, 1080);
        // This is a fixed point inside the bar's pedal element, at the bar's middle height.
        EXPECT_EQ(isGreen(at(bar, 598.7 + 518.8 + 14, 104)), c.barGreen) << c.pedal;
        in.burnHUD = true;
        const QImage hud = render(in, 1920, 1080);
        // This is a fixed point on the HUD's pedal element, 62.6 above the panel's lower edge at
        // 770.
        EXPECT_EQ(isGreen(at(hud, 203, 770 + 62.6)), c.hudGreen) << c.pedal;
    }
}

TEST(ExportOverlayProbe, GDotSitsAtTheSmoothedValue)
{
    TelemetrySample s = sampleAt(0); // no acceleration: the smoothed values ease by 0.85
    ExportOverlayInputs in = inputsWith(s);
    in.burnGMeter = true;
    // Drawing eases the stored g by a factor of 0.85 toward the zero acceleration of the sample,
    // so 0.5 / 0.85 becomes exactly 0.5, as checked next.
    SmoothedG g{0.5 / 0.85, -0.25 / 0.85, 0};
    const QImage f = render(in, 1920, 1080, 0, &g);
    EXPECT_NEAR(g.gx, 0.5, 1e-9);
    // The centre is the meter's left edge plus half its 168 width, at the bar's middle height.
    // With 78 px per g, (0.5, −0.25) puts the dot 39 px right and 19.5 px down.
    const double cx = 1353.3 + 84, cy = 104;
    const QColor dot = at(f, cx + 78 * 0.5, cy - 78 * 0.25);
    EXPECT_GT(dot.red(), 200); // accelY 0: red
    EXPECT_LT(dot.green(), 100);
    // The centre itself must not be red, which shows the dot moved away from rest.
    EXPECT_FALSE(at(f, cx, cy).red() > 200);
}

// The meters' "G", value and "Z" labels keep a legible size on a small export (and in the reel
// preview's half-size picture): glyphs at least 6 pixels tall, from a 9-pixel font where 10 s
// would be smaller, and still inside their boxes.
TEST(ExportOverlayProbe, MeterLabelsStayLegibleOnSmallFrames)
{
    using glyphheight::brightHeight;
    using glyphheight::fromYUp;
    using glyphheight::labelCorner;
    // The sizes shrink down to a third of 1080p, where the layout's boxes are a third of the
    // design size.
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720), QSize(960, 540), QSize(640, 360)}) {
        SCOPED_TRACE(size.width());
        ExportOverlayInputs in = inputsWith(sampleAt(0));
        in.burnGMeter = in.burnZBounce = true;
        // This frame is black instead of render()'s grey, so brightHeight sees only the lit rows
        // of the glyphs.
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        ExportOverlayRenderer renderer(std::move(in), blockSymbols(), QStringLiteral("en_GB"), "UTC");
        SmoothedG g{0.2, -0.15, 0.3};
        renderer.drawExportOverlays(frame, 0, g);

        // The layout is rebuilt at each size to find the meters' boxes, and fromYUp converts them
        // to image rows.
        const ExportOverlayLayout layout(size.width(), size.height(), false);
        const QRect gMeter = fromYUp(layout.gMeter(), size.height());
        const QRect zBounce = fromYUp(layout.zBounce(), size.height());
        EXPECT_GE(brightHeight(frame, labelCorner(gMeter, true)), 6) << "G";
        EXPECT_GE(brightHeight(frame, labelCorner(gMeter, false)), 6) << "G value";
        EXPECT_GE(brightHeight(frame, labelCorner(zBounce, true)), 6) << "Z";
        // A 5-row strip ending one row above each box's top must stay dark, so no label pokes out
        // over the box.
        for (const QRect &box : {gMeter, zBounce})
            EXPECT_EQ(brightHeight(frame, QRect(box.left(), box.top() - 6, box.width(), 5)), 0)
                << "nothing over the box's top edge";
    }
}

TEST(ExportOverlayProbe, EnergyFillsDownInGreenAndUpInWhite)
{
    ExportOverlayInputs in = inputsWith(sampleAt(0));
    in.burnEnergyBar = true;
    // A second component of 0.3 fills 0.1 H below the centre: 540 − 0.09 H is inside the fill and
    // 0.11 H is past its end.
    SmoothedG braking{0, 0.3 / 0.85, 0};
    const QImage f = render(in, 1920, 1080, 0, &braking);
    const QColor below = at(f, 18, 540 - 0.09 * 1080);
    EXPECT_GT(below.green(), 150);
    EXPECT_LT(below.red(), 60);
    EXPECT_FALSE(at(f, 18, 540 - 0.11 * 1080).green() > 150); // fill ends at 0.1 H
    EXPECT_LT(at(f, 18, 560).green(), 150);                   // nothing above the centre

    // −0.9 would reach 0.3 H above the centre, past the track's half-length of 0.2 H, so the fill
    // stops there; 0.19 H is still white.
    SmoothedG accelerating{0, -0.9 / 0.85, 0};
    const QImage up = render(in, 1920, 1080, 0, &accelerating);
    EXPECT_GT(at(up, 18, 540 + 0.19 * 1080).red(), 200); // clamped: the full 0.2 H in white
    // 0.005 leaves rows 10 px either side of the centre without the white fill.
    SmoothedG still{0, 0.005 / 0.85, 0};
    const QImage none = render(in, 1920, 1080, 0, &still);
    EXPECT_LT(at(none, 18, 530).red(), 200);
    EXPECT_LT(at(none, 18, 550).red(), 200);
}

TEST(ExportOverlayProbe, GaugeArcColourFollowsKilometresPerHour)
{
    const struct {
        double kmh;
        SpeedUnit unit;
        QColor expected;
    } cases[] = {{140, SpeedUnit::kmh, QColor(255, 51, 51)},
                 {100, SpeedUnit::mph, QColor(255, 140, 25)}, // shown as 62 mph, still orange
                 {130, SpeedUnit::kmh, QColor(255, 140, 25)},
                 {90, SpeedUnit::kmh, QColor(235, 235, 235)}};
    // The colour bands are read from the km/h value whatever the display unit: red at 140, orange
    // at 130 and 100, light grey at 90.
    for (const auto &c : cases) {
        TelemetrySample s = sampleAt(0);
        s.speedKMH = c.kmh;
        ExportOverlayInputs in = inputsWith(s);
        in.burnHUD = true;
        in.speedUnit = c.unit;
        const QImage f = render(in, 1920, 1080);
        // The gauge's centre and the value arc's radius inside the 1080p HUD: 198.2 above the
        // panel's lower edge at 770.
        const double cx = 130, cy = 770 + 198.2, r = 70;
        const double a = (225 - 10) * M_PI / 180; // just inside the start of the value arc
        const QColor got = at(f, cx + r * std::cos(a), cy + r * std::sin(a));
        // Blended at alpha 0.9 over the dark panel: close to the colour.
        EXPECT_NEAR(got.red(), c.expected.red(), 30) << c.kmh;
        EXPECT_NEAR(got.green(), c.expected.green(), 30) << c.kmh;
        EXPECT_NEAR(got.blue(), c.expected.blue(), 30) << c.kmh;
    }
    // At 0 km/h only the faint track shows.
    TelemetrySample stopped = sampleAt(0);
    stopped.speedKMH = 0;
    ExportOverlayInputs in = inputsWith(stopped);
    in.burnHUD = true;
    const QImage f = render(in, 1920, 1080);
    const double a = 215 * M_PI / 180;
    // At 0 km/h the arc's first point shows only the faint track, so red stays under 100.
    EXPECT_LT(at(f, 130 + 70 * std::cos(a), 968.2 + 70 * std::sin(a)).red(), 100);
}

TEST(ExportOverlayProbe, MapPanelBoundsAndFade)
{
    ExportOverlayInputs in = inputsWith(sampleAt(0));
    QImage blue(64, 64, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    MapEntry entry;
    entry.image = blue;
    in.mapEntries = {entry};
    in.mapFadeEdges = false;
    const QImage square = render(in, 1920, 1080);
    // The panel's left edge is at x 1684 and its lower edge at 844; 110 in from both lands on the
    // centre of the 220 square.
    const double x = 1684, y = 1080 - 236;
    EXPECT_EQ(at(square, x + 110, y + 110), QColor(Qt::blue));
    EXPECT_EQ(at(square, x + 5, y + 110), QColor(Qt::blue));
    EXPECT_TRUE(isGrey(at(square, x - 2, y + 110)));
    // 1080 − 14 lies above the panel's top at 1064, and x − 2 lies left of its left edge.
    EXPECT_TRUE(isGrey(at(square, x + 110, 1080 - 14)));
    EXPECT_TRUE(isGrey(at(square, x + 0.5, y + 0.5))); // rounded corner
    // The same frame with faded edges: the centre stays pure blue, the corners go to grey and the
    // sides fade only partly.
    in.mapFadeEdges = true;
    const QImage faded = render(in, 1920, 1080);
    EXPECT_EQ(at(faded, x + 110, y + 110), QColor(Qt::blue));
    EXPECT_TRUE(isGrey(at(faded, x + 6, y + 6)));      // beyond 0.65 m from the centre
    EXPECT_FALSE(isGrey(at(faded, x + 110, y + 200))); // 90 from the centre: fading, not gone
}

TEST(ExportOverlayProbe, AddressIsElidedToThePanelWidth)
{
    ExportOverlayInputs in = inputsWith(sampleAt(0));
    MapEntry entry;
    entry.address =
        QStringLiteral("A very long street name that would never fit under a small map panel\nCity");
    in.mapEntries = {entry};
    const QImage f = render(in, 1920, 1080);
    const double x = 1684, y = 1080 - 236;
    bool inkInside = false;
    // Rows 10 to 40 below the panel hold the address. Everything left of the panel, from x 1500,
    // must stay grey within 6, so the long line is cut to the panel's width; some bright ink must
    // still appear within the panel's 220 columns.
    for (int yy = int(y) - 40; yy < int(y) - 10; ++yy) {
        for (int xx = 1500; xx < int(x) - 6; ++xx)
            ASSERT_TRUE(isGrey(at(f, xx, yy), 6)) << xx << "," << yy;
        for (int xx = int(x); xx < int(x) + 220; ++xx)
            inkInside |= at(f, xx, yy).red() > 200;
    }
    EXPECT_TRUE(inkInside);
}

TEST(ExportOverlayProbe, NoSampleWithinOneSecondDrawsOnlyTheRest)
{
    ExportOverlayInputs in = inputsWith(sampleAt(0));
    in.burnTelemetryBar = in.burnGMeter = true;
    in.burnTimestamp = true;
    in.eventStart = 1.7e9;
    SmoothedG g{0.4, 0.4, 0.4};
    const QImage f = render(in, 1920, 1080, 1.0, &g); // the only sample is 1.0 s away
    // With the only sample 1.0 s away, no bar is drawn and g keeps its 0.4, so easing did not run.
    // The timestamp still draws near the top left.
    EXPECT_TRUE(isGrey(at(f, 700, 104)));
    EXPECT_EQ(g.gx, 0.4);
    bool timestampInk = false;
    for (int x = 20; x < 400; ++x)
        timestampInk |= at(f, x, 1080 - 40).red() > 240;
    EXPECT_TRUE(timestampInk);
}

TEST(ExportOverlayProbe, TimestampPlaceAndReplayColour)
{
    ExportOverlayInputs in = inputsWith(sampleAt(0));
    in.burnTimestamp = true;
    in.eventStart = 1.7e9;
    in.timestampFormat = TimestampFormat::iso;
    in.telemetryEntries.clear(); // the heads-up display would add ink of its own
    // Returns the first and last columns with bright ink in the rows 20 to 60 below the frame's
    // top, where the timestamp sits.
    auto inkColumns = [](const QImage &f) {
        int first = -1, last = -1;
        for (int x = 0; x < f.width(); ++x)
            for (int y = 1080 - 60; y < 1080 - 20; ++y)
                if (at(f, x, y).red() > 240) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return std::pair(first, last);
    };
    const auto [l, r] = inkColumns(render(in, 1920, 1080));
    // On its own the timestamp starts at x 20; with the HUD on, it is centred on x 960.
    EXPECT_NEAR(l, 20, 4);
    in.burnHUD = true;
    const auto [cl, cr] = inkColumns(render(in, 1920, 1080));
    EXPECT_NEAR((cl + cr) / 2.0, 960, 4);

    // In a replay segment the text turns orange and the pill appears at the bottom left.
    in.burnHUD = false;
    in.segments.front().replaySourceStart = MediaTime::fromSeconds(5);
    const QImage replay = render(in, 1920, 1080);
    bool orange = false;
    for (int x = 20; x < 400; ++x) {
        const QColor c = at(replay, x, 1080 - 40);
        // Orange is taken as red over 240, green between 130 and 175, and blue under 40.
        orange |= c.red() > 240 && c.green() > 130 && c.green() < 175 && c.blue() < 40;
    }
    EXPECT_TRUE(orange);
    // This is the pill's ink near the bottom left corner.
    EXPECT_FALSE(isGrey(at(replay, 24, 30)));
}

TEST(ExportOverlayProbe, BadgeSitsInTheBottomRightCorner)
{
    ExportOverlayInputs in = inputsWith(sampleAt(0));
    in.burnPromoBadge = true;
    in.badgeImage = QImage(200, 100, QImage::Format_ARGB32_Premultiplied);
    in.badgeImage.fill(Qt::red);
    const QImage f = render(in, 1920, 1080);
    // The badge covers x 1710 to 1910 and y 10 to 110. Red at 0.85 over the 128 grey gives red ≈
    // 236 and green ≈ 19.
    const QColor inside = at(f, 1910 - 1, 11);
    EXPECT_NEAR(inside.red(), 0.85 * 255 + 0.15 * 128, 2);
    EXPECT_NEAR(inside.green(), 0.15 * 128, 2);
    // 1911 and 1708 lie just outside the sides and 111 just above the top; 1711 is just inside.
    EXPECT_TRUE(isGrey(at(f, 1911, 50)));
    EXPECT_TRUE(isGrey(at(f, 1708, 50)));
    EXPECT_FALSE(isGrey(at(f, 1711, 50)));
    EXPECT_TRUE(isGrey(at(f, 1800, 111)));
    // With a null badge image nothing is drawn, even with the badge switched on.
    in.badgeImage = QImage();
    EXPECT_TRUE(isGrey(at(render(in, 1920, 1080), 1800, 50)));
}

TEST(ExportOverlayProbe, ValuesThatAreNotNumbersDrawWithoutFailing)
{
    TelemetrySample s = sampleAt(0);
    // NaN and infinite speed, steering, pedal and accelerations must still give a drawn frame.
    s.speedKMH = std::nan("");
    s.steeringAngle = std::numeric_limits<float>::infinity();
    s.acceleratorPosition = std::nanf("");
    s.accelX = s.accelY = s.accelZ = std::nanf("");
    ExportOverlayInputs in = inputsWith(s);
    in.burnTelemetryBar = in.burnGMeter = in.burnZBounce = in.burnEnergyBar = true;
    SmoothedG g;
    QImage f = render(in, 1920, 1080, 0, &g);
    // The eased g stays 0 instead of turning NaN, and the bar and the HUD still draw.
    EXPECT_EQ(g.gx, 0);
    EXPECT_FALSE(isGrey(at(f, 700, 104)));
    in.burnHUD = true;
    f = render(in, 1920, 1080);
    EXPECT_FALSE(isGrey(at(f, 25, 1055)));
}

} // namespace export_overlay_probe_test
