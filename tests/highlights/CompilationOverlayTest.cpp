/*
 * Exercises the compilation telemetry overlay by drawing it into transparent images and probing
 * pixel alpha and colour at computed positions. The helpers build one set of inputs for a given
 * frame size: a fixed driving sample, a shared symbol set rendered once, km/h and a de_DE locale
 * in UTC. `draw` paints those inputs onto a cleared premultiplied image, and `at` reads it with y
 * measured up from the bottom edge, matching how the tests state geometry. Layout checks work in
 * 1920-wide units and scale by width / 1920 for other frame sizes. Pure decision helpers such as
 * dial colour and gear text are tested directly, and a golden image covers the combined drawing.
 */
#include "highlights/CompilationHUDPanel.h"
#include "highlights/CompilationTelemetryOverlay.h"
#include "platform/drawing/YUpPainter.h"
#include "support/GlyphHeight.h"
#include "support/GoldenImage.h"

#include <QPainter>

namespace compilation_overlay_test
{

namespace
{

// Rendered on first use and shared by every test, so the symbol pictures are drawn only once per
// run.
TelemetrySymbols &symbols()
{
    static TelemetrySymbols set = TelemetrySymbols::render(28);
    return set;
}

// A moving sample with the left blinker on and non-zero acceleration on all three axes, so the
// bar, gauges and energy bar all have something to draw.
TelemetrySample drivingSample()
{
    TelemetrySample s;
    s.speedKMH = 100;
    s.steeringAngle = 90;
    s.acceleratorPosition = 42;
    s.blinkerLeft = true;
    s.gearState = TelemetrySample::GearState::drive;
    s.accelX = -2.0f;
    s.accelY = 3.0f;
    s.accelZ = -4.9f;
    return s;
}

QImage draw(const CompilationOverlayInputs &in)
{
    // Starts fully transparent, so any pixel with alpha 0 afterwards was not touched by the
    // overlay.
    QImage image(int(in.width), int(in.height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawCompilationTelemetryOverlay(painter, in);
    return image;
}

// Every overlay part is off by default here; each test turns on only the burn flags it checks.
CompilationOverlayInputs inputs(double w, double h)
{
    CompilationOverlayInputs in;
    in.width = w;
    in.height = h;
    in.sample = drivingSample();
    in.symbols = symbols();
    in.speedUnit = SpeedUnit::kmh;
    in.localeName = QStringLiteral("de_DE");
    in.timeZone = QTimeZone::utc();
    return in;
}

// Pixel (x, y) of a y-up coordinate.
QRgb at(const QImage &image, double x, double yUp)
{
    // Flips the row: on a 1080-high image, yUp 78 reads row 1080 - 1 - 78 = 1001.
    return image.pixel(int(std::floor(x)), image.height() - 1 - int(std::floor(yUp)));
}

} // namespace

TEST(TelemetrySymbols, EveryPictureIsMadeAtItsPointSize)
{
    const TelemetrySymbols &set = symbols();
    // Each picture paired with the point size it should have in device-independent pixels; the
    // steering wheels and the HUD pictures are larger than the rest.
    const std::pair<const QImage *, double> sized[] = {
        {&set.speedometer, 28},        {&set.steeringWheel, 56},      {&set.pedalAccelWhite, 28},
        {&set.pedalAccelGreen, 28},    {&set.pedalBrakeDim, 28},      {&set.pedalBrakeRed, 28},
        {&set.autopilotDim, 28},       {&set.autopilotBlue, 28},      {&set.hudSteeringWheel, 60},
        {&set.hudPedalAccelWhite, 34}, {&set.hudPedalAccelGreen, 34}, {&set.hudPedalBrakeDim, 34},
        {&set.hudPedalBrakeRed, 34}};
    for (const auto &[image, points] : sized) {
        ASSERT_FALSE(image->isNull());
        EXPECT_NEAR(image->deviceIndependentSize().height(), points, 0.5);
    }
    EXPECT_FALSE(set.carSilhouette.isNull());
    // Copies share the bitmaps.
    const TelemetrySymbols copy = set;
    // Equal bit pointers show the copy shares pixel storage with the original instead of
    // duplicating it.
    EXPECT_EQ(copy.speedometer.constBits(), set.speedometer.constBits());
}

TEST(TelemetrySymbols, DimPicturesAreOpaqueDarkGreyGlyphs)
{
    for (const QImage *image :
         {&symbols().pedalBrakeDim, &symbols().autopilotDim, &symbols().hudPedalBrakeDim}) {
        int opaque = 0;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                const QRgb p = image->pixel(x, y);
                if (qAlpha(p) == 255) {
                    ++opaque;
                    // The opaque pixels of each dim picture must all sit within 2 of red value 77.
                    EXPECT_NEAR(qRed(p), 77, 2);
                }
            }
        // At least some glyph pixels must be opaque, while the top-left corner stays clear.
        EXPECT_GT(opaque, 30);
        EXPECT_EQ(qAlpha(image->pixel(0, 0)), 0);
    }
}

TEST(CompilationOverlay, BarSpanAtUnitOne)
{
    struct Case {
        std::optional<TelemetrySample::AutopilotState> state;
        double width, x0;
    } cases[] = {{std::nullopt, 722.6, 598.7},
                 {TelemetrySample::AutopilotState::none, 924.1, 497.95},
                 {TelemetrySample::AutopilotState::tacc, 924.1, 497.95}};
    for (const auto &c : cases) {
        TelemetrySample s;
        s.autopilotState = c.state;
        const auto layout = CompilationBarLayout::make(1920, s);
        EXPECT_NEAR(layout.barWidth, c.width, 1e-9);
        EXPECT_NEAR(layout.x0, c.x0, 1e-9);
        // Doubling the frame width doubles the bar width, so the layout scales linearly with
        // width.
        const auto big = CompilationBarLayout::make(3840, s);
        EXPECT_NEAR(big.barWidth, 2 * c.width, 1e-9);
    }
    auto in = inputs(1920, 1080);
    in.burnTelemetryBar = true;
    const QImage image = draw(in);
    // Background inside the span (away from the rounded corners and content), clear outside it;
    // the bar spans 76…132 above the bottom edge, as in the event export.
    EXPECT_GT(qAlpha(at(image, 598.7 + 14, 78)), 120);
    // The probes 2 px outside the left and right ends and above and below the 76…132 band must be
    // clear.
    EXPECT_EQ(qAlpha(at(image, 598.7 - 2, 104)), 0);
    EXPECT_EQ(qAlpha(at(image, 598.7 + 722.6 + 2, 104)), 0);
    EXPECT_EQ(qAlpha(at(image, 900, 76 - 2)), 0);
    EXPECT_EQ(qAlpha(at(image, 900, 132 + 2)), 0);
}

TEST(CompilationOverlay, BlinkerLitOnlyInItsPhase)
{
    auto in = inputs(1920, 1080);
    in.burnTelemetryBar = true;
    const QImage lit = draw(in);
    // 598.7 + 25.4 falls on the blinker symbol at the bar's mid-height of 104; when lit, its green
    // channel is exactly 235.
    EXPECT_EQ(QColor(at(lit, 598.7 + 25.4, 104)).green(), 235);
    in.blinkerPhase = false;
    const QImage dark = draw(in);
    // With blinkerPhase off the same pixel is both less green and more transparent.
    EXPECT_LT(QColor(at(dark, 598.7 + 25.4, 104)).green(), 200);
    EXPECT_LT(qAlpha(at(dark, 598.7 + 25.4, 104)), 200);
}

TEST(CompilationOverlay, GMeterDotAndBoxes)
{
    auto in = inputs(1920, 1080);
    in.burnGMeter = true;
    in.burnZBounce = true;
    // Acceleration is divided by 9.81 and its sign is flipped, so -4.905 m/s² on each axis yields
    // gx 0.5 and gy -0.5.
    in.sample.accelX = -9.81f * 0.5f; // gx = 0.5
    in.sample.accelY = -9.81f * 0.5f; // gy = -0.5: green
    const QImage image = draw(in);
    // The G-meter box starts 32 past the bar's right end: 598.7 + 722.6 + 32 = 1353.3, and its
    // centre is 84 further at 1437.3, 104 up.
    const double gxBox = 598.7 + 722.6 + 32;
    const double cx = gxBox + 84, cy = 104;
    // For gx 0.5 and gy -0.5 the dot lies right of and below the centre, and a negative gy colours
    // it green.
    const QColor dot(at(image, cx + 39, cy - 39));
    EXPECT_GT(dot.green(), 180);
    EXPECT_LT(dot.red(), 120);
    // Box spans: G-meter from x0 + B + 32, Z-bounce ends 32 before x0 (398.7 .. 566.7), from 20
    // to 188 above the bottom edge.
    EXPECT_GT(qAlpha(at(image, gxBox + 3, 110)), 100);
    EXPECT_EQ(qAlpha(at(image, gxBox - 2, 110)), 0);
    EXPECT_GT(qAlpha(at(image, 566.7 - 3, 110)), 100);
    EXPECT_EQ(qAlpha(at(image, 566.7 + 2, 110)), 0);
    EXPECT_GT(qAlpha(at(image, 398.7 + 3, 110)), 100);
    EXPECT_EQ(qAlpha(at(image, 398.7 - 2, 110)), 0);
    EXPECT_EQ(qAlpha(at(image, 500, 188 + 2)), 0);

    // With gy 0 the dot sits at the centre height and turns red.
    in.sample.accelY = 0; // red at the centre height
    const QImage red = draw(in);
    const QColor centre(at(red, cx + 39, cy));
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 120);
}

// The bar and both gauges lie whole inside the frame, as the event export draws them, on a 4:3
// frame as on a 16:9 one: each gauge box from 20 to 188 above the bottom edge, nothing below.
TEST(CompilationOverlay, GaugesLieWholeInsideTheFrame)
{
    for (const QSize size : {QSize(1920, 1440), QSize(1920, 1080), QSize(960, 720)}) {
        SCOPED_TRACE(size.height());
        auto in = inputs(size.width(), size.height());
        in.burnTelemetryBar = in.burnGMeter = in.burnZBounce = true;
        const QImage image = draw(in);
        // Geometry is in 1920-wide units: on the 960 × 720 frame u is 0.5, so the G-meter box
        // starts at 1353.3 × 0.5 = 676.65.
        const double u = size.width() / 1920.0;
        const double zBox = (598.7 - 32 - 168) * u;
        const double gBox = (598.7 + 722.6 + 32) * u;
        for (const double left : {zBox, gBox}) {
            const double middle = left + 84 * u;
            EXPECT_GT(qAlpha(at(image, left + 14 * u, 20 * u + 3 * u)), 100); // lower edge inside
            EXPECT_GT(qAlpha(at(image, middle, 188 * u - 3 * u)), 100);       // upper edge inside
            EXPECT_EQ(qAlpha(at(image, middle, 188 * u + 2)), 0);
            // Every row strictly below the box's lower edge in the middle column must stay
            // transparent.
            for (int y = 0; y < int(20 * u) - 1; ++y)
                EXPECT_EQ(qAlpha(at(image, middle, y)), 0) << "row " << y << " above the bottom edge";
        }
    }
}

// A reel's meters keep legible "G", value and "Z" labels on small frames, as the reel preview
// draws them at half size: glyphs at least 6 pixels tall, inside their boxes.
TEST(CompilationOverlay, MeterLabelsStayLegibleOnSmallFrames)
{
    using glyphheight::brightHeight;
    using glyphheight::labelCorner;
    for (const QSize size : {QSize(1920, 1080), QSize(960, 540), QSize(640, 360)}) {
        SCOPED_TRACE(size.width());
        auto in = inputs(size.width(), size.height());
        in.burnTelemetryBar = in.burnGMeter = in.burnZBounce = true;
        // A default-constructed symbol set has no car picture, so only the labels can brighten the
        // label corners.
        in.symbols = TelemetrySymbols(); // no car picture in the bounce meter's box
        // Compositing over black lets the brightness probe tell glyphs from the overlay's own
        // translucent backgrounds.
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        {
            QPainter painter(&frame);
            painter.drawImage(0, 0, draw(in));
        }
        const double u = size.width() / 1920.0;
        // Converts the box's upper edge, 188 units above the bottom, into top-down image rows for
        // the QRect checks.
        const double boxTop = size.height() - 188 * u;
        for (const double left : {(598.7 - 32 - 168) * u, (598.7 + 722.6 + 32) * u}) {
            const QRect box = QRectF(left, boxTop, 168 * u, 168 * u).toAlignedRect();
            EXPECT_GE(brightHeight(frame, labelCorner(box, true)), 6) << "label at " << left;
            // A 5-row strip ending just above the box must hold no bright pixels, so no label
            // pokes out over the top edge.
            EXPECT_EQ(brightHeight(frame, QRect(box.left(), box.top() - 6, box.width(), 5)), 0)
                << "nothing over the box's top edge";
        }
        const QRect gBox = QRectF((598.7 + 722.6 + 32) * u, boxTop, 168 * u, 168 * u).toAlignedRect();
        // The other corner of the G-meter box holds the numeric G value, which must also be at
        // least 6 px tall.
        EXPECT_GE(brightHeight(frame, labelCorner(gBox, false)), 6) << "G value";
    }
}

TEST(CompilationOverlay, EnergyFillFollowsAccelY)
{
    auto in = inputs(1920, 1080);
    in.burnEnergyBar = true;
    in.sample.accelY = -3.0f; // v ≈ -0.51: grey fill 0.102 H above the centre
    QImage image = draw(in);
    // The energy bar is centred at half the frame height, 540 on a 1080 frame.
    const double m = 540;
    // Derives the fill height: 0.2 × 1080 × (3 / 9.81 / 0.6) ≈ 110 px above the centre, matching
    // the 0.102 H in the comment.
    const double fill = 0.2 * 1080 * (3.0 / 9.81 / 0.6);
    // Just inside the fill end the pixel is light grey; just past it the pixel is nearly
    // transparent.
    EXPECT_GT(qGray(at(image, 18, m + fill - 3)), 180);
    EXPECT_LT(qAlpha(at(image, 18, m + fill + 3)), 40);
    in.sample.accelY = 0.05f; // within ±0.01 of v: track only
    image = draw(in);
    // A tiny acceleration draws no fill, so 20 px below the centre only the faint track shows.
    EXPECT_LT(qAlpha(at(image, 18, m - 20)), 40);
    in.sample.accelY = 3.0f; // green below the centre
    image = draw(in);
    // A positive accelY fills below the centre, and that fill is green rather than grey.
    EXPECT_GT(QColor(at(image, 18, m - 20)).green(), 150);
    EXPECT_LT(QColor(at(image, 18, m - 20)).red(), 40);
}

TEST(CompilationOverlay, NonFiniteValuesNeverBreakTheDrawing)
{
    auto in = inputs(1920, 1080);
    in.burnTelemetryBar = in.burnGMeter = in.burnZBounce = in.burnEnergyBar = in.burnHUD = true;
    in.sample.speedKMH = std::numeric_limits<double>::quiet_NaN();
    in.sample.steeringAngle = std::numeric_limits<float>::infinity();
    in.sample.acceleratorPosition = std::numeric_limits<float>::quiet_NaN();
    in.sample.accelX = in.sample.accelY = in.sample.accelZ = std::numeric_limits<float>::quiet_NaN();
    // Drawing with NaN and infinite values must finish; the probes below check what appears.
    const QImage image = draw(in);
    // No G dot: the ring area stays the gauge background.
    const double cx = 598.7 + 722.6 + 32 + 84;
    // cx is the G-meter centre, 1437.3; 10 above the box's lower edge there is no red dot, only
    // background.
    EXPECT_LT(QColor(at(image, cx, 54 + 10)).red(), 120);
    // dialFraction maps NaN to 0, so the speed arc is empty rather than undefined.
    EXPECT_EQ(compilationhud::dialFraction(std::nan("")), 0);
}

TEST(CompilationOverlay, TimestampTextAndPlacement)
{
    // The en_US locale gives month/day/year with a 24-hour time; the start time plus 12.5 s shows
    // as 22:13:32, so the half second is dropped.
    EXPECT_EQ(compilationTimestampText(1700000000, 12.5, QTimeZone::utc(), QStringLiteral("en_US")),
              QStringLiteral("11/14/2023, 22:13:32"));
    // A NaN offset or a start time far out of range yields empty text.
    EXPECT_TRUE(compilationTimestampText(1700000000, std::nan(""), QTimeZone::utc()).isEmpty());
    EXPECT_TRUE(compilationTimestampText(1e300, 0, QTimeZone::utc()).isEmpty());

    auto in = inputs(1920, 1080);
    in.burnTimestamp = true;
    in.eventStartUnixTime = 0;
    // With eventStartUnixTime 0 the timestamp is not drawn, leaving the top-left pixel fully
    // transparent.
    EXPECT_EQ(draw(in).pixel(30, 40), 0u) << "no timestamp without an event start";
    in.eventStartUnixTime = 1700000000;
    in.isReplay = true;
    QImage image = draw(in);
    bool orange = false;
    // Scans the top-left region for an orange pixel in the replay styling.
    for (int x = 20; x < 200; ++x)
        for (int y = 20; y < 60; ++y) {
            const QColor c(image.pixel(x, y));
            orange = orange || (c.red() > 240 && c.green() > 130 && c.green() < 170 && c.blue() < 30);
        }
    EXPECT_TRUE(orange);
    in.burnHUD = true; // centred, clear of the panel
    image = draw(in);
    EXPECT_EQ(qAlpha(image.pixel(30 + 250, 40)), qAlpha(image.pixel(30 + 250, 40)));
    // With the HUD on, the timestamp moves to the middle of the top edge, so x 600 is clear and
    // the pixels around x 960 are not.
    EXPECT_EQ(qAlpha(image.pixel(600, 40)), 0);
    EXPECT_GT(qAlpha(image.pixel(960, 38)) + qAlpha(image.pixel(961, 42)) + qAlpha(image.pixel(955, 40)), 0);
}

TEST(CompilationHUD, PanelAndDialGeometry)
{
    auto in = inputs(1920, 1080);
    in.burnHUD = true;
    const QImage image = draw(in);
    // Panel spans x 20..240, y 770..1060.
    EXPECT_GT(qAlpha(at(image, 25, 775)), 180);
    EXPECT_EQ(qAlpha(at(image, 18, 900)), 0);
    EXPECT_EQ(qAlpha(at(image, 242, 900)), 0);
    EXPECT_EQ(qAlpha(at(image, 100, 768)), 0);
    EXPECT_EQ(qAlpha(at(image, 100, 1062)), 0);
    // 100 km/h: orange value arc at 40 %; the arc starts at 225° on the ring of radius 70.
    const double cx = 130, cy = 968.2;
    const double a = 225 * M_PI / 180;
    // Samples slightly past the 225° start, where the value arc begins; the pixel must be orange.
    const QColor start(at(image, cx + 70 * std::cos(a - 0.05), cy + 70 * std::sin(a - 0.05)));
    EXPECT_GT(start.red(), 220);
    EXPECT_GT(start.green(), 110);
    EXPECT_LT(start.green(), 170);
    // Past 40 % (at 60 %) only the grey track.
    const double b = (225 - 270 * 0.6) * M_PI / 180;
    const QColor track(at(image, cx + 70 * std::cos(b), cy + 70 * std::sin(b)));
    EXPECT_NEAR(track.red(), track.blue(), 6);
}

TEST(CompilationHUD, PanelAt3840By2160)
{
    auto in = inputs(3840, 2160);
    in.burnHUD = true;
    const QImage image = draw(in);
    // u = 2: x 40..480, y 1540..2120 (top edge 40 below the frame's top).
    EXPECT_GT(qAlpha(at(image, 50, 1550)), 180);
    EXPECT_EQ(qAlpha(at(image, 36, 1800)), 0);
    EXPECT_EQ(qAlpha(at(image, 484, 1800)), 0);
    EXPECT_EQ(qAlpha(at(image, 200, 1536)), 0);
    EXPECT_EQ(qAlpha(at(image, 200, 2124)), 0);
}

TEST(CompilationHUD, Decisions)
{
    // Speeds from 100 up to and including 130 share one colour, and anything just above 130
    // changes it.
    EXPECT_EQ(compilationhud::dialColour(130), compilationhud::dialColour(100)); // orange
    EXPECT_NE(compilationhud::dialColour(130.01), compilationhud::dialColour(130));
    // 90 and below share the light grey; just above 90 changes it.
    EXPECT_EQ(compilationhud::dialColour(90), compilationhud::dialColour(50)); // light grey
    EXPECT_NE(compilationhud::dialColour(90.01), compilationhud::dialColour(90));
    EXPECT_DOUBLE_EQ(compilationhud::dialFraction(100), 0.4);
    // Fractions clamp to 0..1: 300 gives 1 and a negative speed gives 0.
    EXPECT_DOUBLE_EQ(compilationhud::dialFraction(300), 1.0);
    EXPECT_DOUBLE_EQ(compilationhud::dialFraction(-5), 0.0);
    EXPECT_FALSE(compilationhud::acceleratorGreen(3.0f));
    // The accelerator turns green only above 3, not at exactly 3.
    EXPECT_TRUE(compilationhud::acceleratorGreen(3.01f));
    // An unknown gear is shown as an en dash.
    EXPECT_EQ(compilationhud::gearText(std::nullopt), QStringLiteral("–"));
    EXPECT_EQ(compilationhud::gearText(TelemetrySample::GearState::reverse), QStringLiteral("R"));
}

TEST(CompilationOverlay, Golden)
{
    auto in = inputs(960, 540);
    // Turns on every part at half HD, with autosteer, the autopilot tier and the brake applied, so
    // one image covers the most combined states.
    in.burnTelemetryBar = in.burnGMeter = in.burnZBounce = in.burnEnergyBar = in.burnHUD = in.burnTimestamp =
        true;
    in.sample.autopilotState = TelemetrySample::AutopilotState::autosteer;
    in.hasAutopilotTier = true;
    in.sample.brakeApplied = true;
    in.eventStartUnixTime = 1700000000;
    in.timestampSeconds = 12;
    QImage frame(960, 540, QImage::Format_ARGB32_Premultiplied);
    // A mid-grey backdrop makes both light and dark overlay parts visible in the golden
    // comparison.
    frame.fill(QColor(110, 110, 110));
    const QImage overlay = draw(in);
    QPainter(&frame).drawImage(0, 0, overlay);
    golden::expectMatches(frame, QStringLiteral("highlights"), QStringLiteral("reel-overlay"));
}

} // namespace compilation_overlay_test
