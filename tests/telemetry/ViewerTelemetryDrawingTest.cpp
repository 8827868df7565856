/*
 * Checks the telemetry overlay bar, the HUD panel and the energy bar in three ways: it draws them
 * with QPainter into ARGB images and probes single pixels, it compares whole pictures against
 * stored golden images, and it calls their pure layout and model functions directly. The overlay
 * tests go through drawBar and viewPixel, which both rely on the same 40-pixel bottom margin.
 * drawBar places the 1920 × 70 view inside a 220-pixel-high image, and viewPixel turns view
 * coordinates, with y measured upwards, into image rows. The HUD tests build a model from Inputs,
 * derive geometry from that model and then paint, so pixel probes can be placed from the
 * geometry's rectangles.
 */
#include "platform/AppPools.h"
#include "platform/drawing/Symbols.h"
#include "platform/drawing/SystemColors.h"
#include "support/GoldenImage.h"
#include "telemetry/EnergyBar.h"
#include "telemetry/TelemetryHUDPanel.h"
#include "telemetry/TelemetryOverlayDrawing.h"

#include <QPainter>
#include <QThreadPool>

#include <cmath>

namespace viewer_telemetry_drawing_test
{

namespace
{

using Gear = TelemetrySample::GearState;
using AP = TelemetrySample::AutopilotState;

TelemetrySample sample()
{
    TelemetrySample s;
    s.speedKMH = 57;
    s.steeringAngle = 90;
    s.acceleratorPosition = 1.01f;
    s.blinkerLeft = true;
    s.gearState = Gear::drive;
    s.accelY = -1;
    return s;
}

// The telemetry bar's view (1920 × 70) drawn into a taller picture so the gauges show: the view's
// bottom edge sits 40 pixels above the picture's bottom.
QImage drawBar(TelemetryOverlayDrawing &drawing, const TelemetryOverlayNSView &in, int width = 1920)
{
    const int below = 40;
    QImage image(width, 220, QImage::Format_ARGB32_Premultiplied);
    // The transparent fill lets the tests detect anything drawn from its alpha alone.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Moves the view's top edge to row 220 − 40 − 70 = 110, so the view covers rows 110 to 179 and
    // gauges drawn outside it still land inside the picture.
    painter.translate(0, image.height() - below - 70);
    drawing.drawOverlay(painter, QSizeF(width, 70), in);
    return image;
}

// Pixel at view coordinates (x, y up from the view's bottom edge).
QRgb viewPixel(const QImage &image, double x, double yUp)
{
    // The row is height − 40 − 1 − floor(yUp). yUp 0 is the view's bottom row, row 179, and yUp 54
    // is row 125; a negative yUp reaches into the 40-pixel margin below the view.
    return image.pixel(int(std::floor(x)), image.height() - 40 - 1 - int(std::floor(yUp)));
}

} // namespace

TEST(TelemetryOverlayDrawing, LayoutAtUnitOne)
{
    // Without the tier the bar is 722.6 wide and centred: (1920 − 722.6) / 2 = 598.7.
    const auto plain = TelemetryOverlayDrawing::layout(1920, false);
    EXPECT_NEAR(plain.barWidth, 722.6, 1e-9);
    EXPECT_NEAR(plain.x0, 598.7, 1e-9);
    EXPECT_NEAR(plain.gaugeY, -30, 1e-9);
    // With the autopilot tier the bar widens to 924.1 and is still centred at 497.95. The g-meter
    // starts 32 past its right end, and the 168-wide z-bounce gauge ends 32 before its left end.
    const auto tier = TelemetryOverlayDrawing::layout(1920, true);
    EXPECT_NEAR(tier.barWidth, 924.1, 1e-9);
    EXPECT_NEAR(tier.x0, 497.95, 1e-9);
    EXPECT_NEAR(tier.gMeterX, 497.95 + 924.1 + 32, 1e-9);
    EXPECT_NEAR(tier.zBounceX, 497.95 - 32 - 168, 1e-9);
}

TEST(TelemetryOverlayDrawing, GDotIsClamped)
{
    // Each axis is clamped on its own, not the vector's length: x 3 becomes 1 while y 0.5 stays,
    // so the dot lies about 1.118 from the centre, outside the unit circle.
    const auto dot = TelemetryOverlayDrawing::gDot(3, 0.5);
    ASSERT_TRUE(dot);
    EXPECT_EQ(*dot, QPointF(1, 0.5));
    EXPECT_NEAR(std::hypot(dot->x(), dot->y()), 1.118, 1e-3);
    // A NaN input yields no dot at all rather than a clamped one.
    EXPECT_FALSE(TelemetryOverlayDrawing::gDot(std::nan(""), 0));
}

TEST(TelemetryOverlayDrawing, NoSampleDrawsThePillOrNothing)
{
    TelemetryOverlayDrawing drawing;
    TelemetryOverlayNSView in;
    in.showNoData = true;
    QImage image = drawBar(drawing, in);
    // With no sample and showNoData set, only a pill centred on 960 is drawn. The probes at 863
    // and 857 straddle its left edge, and x 1500 shows the gauges are skipped.
    EXPECT_GT(qAlpha(viewPixel(image, 860 + 3, 54)), 100); // pill from x 860 to 1060
    EXPECT_EQ(qAlpha(viewPixel(image, 860 - 3, 54)), 0);
    EXPECT_EQ(qAlpha(viewPixel(image, 1500, 54)), 0); // no gauges
    // Hiding the bar hides the pill too, and with the bar shown but showNoData cleared nothing is
    // drawn either.
    in.showBar = false;
    image = drawBar(drawing, in);
    EXPECT_EQ(qAlpha(viewPixel(image, 960, 54)), 0);
    in.showBar = true;
    in.showNoData = false;
    image = drawBar(drawing, in);
    EXPECT_EQ(qAlpha(viewPixel(image, 960, 54)), 0);
}

TEST(TelemetryOverlayDrawing, GaugesKeepTheirPlacesWithoutTheBar)
{
    TelemetryOverlayDrawing drawing;
    TelemetryOverlayNSView in;
    in.sample = sample();
    in.showNoData = true; // no effect with a sample
    in.smoothGForceX = 3;
    in.smoothGForceY = 0.5;
    const auto l = TelemetryOverlayDrawing::layout(1920, false);
    // cx and cy are the g-meter centre the dot is measured from; 54 is the same height the bar is
    // probed at elsewhere.
    const double cx = l.gMeterX + 84, cy = 54;
    // The drawing is checked with and without the bar. The g-meter keeps its left edge at gMeterX
    // either way, while x 700, inside the bar (598.7 to 1321.3), is painted only when the bar is
    // shown.
    for (bool bar : {true, false}) {
        in.showBar = bar;
        const QImage image = drawBar(drawing, in);
        // Dot at (cx + R, cy + R/2), R = 78; green because accelY < 0.
        const QColor dot(viewPixel(image, cx + 78, cy + 39));
        EXPECT_GT(dot.green(), 180) << bar;
        EXPECT_LT(dot.red(), 120) << bar;
        EXPECT_GT(qAlpha(viewPixel(image, l.gMeterX + 3, 0)), 100);
        EXPECT_EQ(qAlpha(viewPixel(image, l.gMeterX - 3, 0)), 0);
        EXPECT_EQ(qAlpha(viewPixel(image, 700, 54)) > 0, bar);
    }
}

TEST(TelemetryOverlayDrawing, BlinkerAndAcceleratorThreshold)
{
    TelemetryOverlayDrawing drawing;
    TelemetryOverlayNSView in;
    in.sample = sample();
    in.showGMeter = in.showZBounce = false;
    // Width of the left cell holding the blinker; its middle, 598.7 + 25.4 = 624.1, is where the
    // lit arrow's green is probed.
    const double cell = 20 + 30.8;
    QImage image = drawBar(drawing, in);
    // A lit blinker gives green exactly 235. With blinkerPhase false the same pixel is dimmer, so
    // the phase and not the blinker flag alone decides the light.
    EXPECT_EQ(QColor(viewPixel(image, 598.7 + cell / 2, 54)).green(), 235);
    in.blinkerPhase = false;
    image = drawBar(drawing, in);
    EXPECT_LT(QColor(viewPixel(image, 598.7 + cell / 2, 54)).green(), 200);

    // The accelerator icon's box: after the left cell, three dividers, brake, wheel and speed slots.
    const double accelX = 598.7 + cell + 13.5 + 36 + 52 + 25.5 + 64 + 80 + 25.5 + 36 + 110 + 25.5;
    // Counts clearly green pixels (green above 150, red below 120) in the 28 × 27 icon box from
    // yUp 41 to 67, so the threshold check does not hang on one pixel's shade.
    auto greenIn = [&](const QImage &img) {
        int green = 0;
        for (int x = int(accelX); x < int(accelX + 28); ++x)
            for (int y = 41; y < 68; ++y) {
                const QColor c(viewPixel(img, x, y));
                green += c.green() > 150 && c.red() < 120;
            }
        return green;
    };
    EXPECT_GT(greenIn(image), 10); // 1.01 > 1.0
    // At exactly 1.0 the icon has no green pixel: the overlay lights it only above 1.0.
    in.sample->acceleratorPosition = 1.0f;
    EXPECT_EQ(greenIn(drawBar(drawing, in)), 0);
}

TEST(TelemetryOverlayDrawing, Golden)
{
    TelemetryOverlayDrawing drawing;
    TelemetryOverlayNSView in;
    in.sample = sample();
    in.sample->autopilotState = AP::autosteer;
    in.sample->brakeApplied = true;
    in.hasAutopilotTier = true;
    in.speedUnit = SpeedUnit::mph;
    in.smoothGForceX = 0.4;
    in.smoothGForceY = -0.3;
    in.smoothZForce = -2;
    // The bar is drawn at half the 1920 width, 960 × 35, with tier, brake, autopilot and mph all
    // shown. A grey fill makes transparent parts visible in the golden image.
    QImage image(960, 140, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(90, 96, 104));
    {
        QPainter painter(&image);
        // The view's top edge sits at 140 − 20 − 35 = 85, leaving 20 pixels below it.
        painter.translate(0, 140 - 20 - 35);
        drawing.drawOverlay(painter, QSizeF(960, 35), in);
    }
    golden::expectMatches(image, QStringLiteral("telemetry"), QStringLiteral("viewer-bar"));
}

// A window being resized draws the bar at a new width on every frame: its glyphs are rendered
// at steps of a ladder of sizes, not per width, so the paints in between parse nothing.
TEST(TelemetryOverlayDrawing, ResizingWithinAStepRendersNoGlyphAgain)
{
    // The value rounds up to a quarter-octave step. 0.5 is exactly 2^−1, while 1000/1920 ≈ 0.521
    // and 1140/1920 ≈ 0.594 both land on 2^−0.75 ≈ 0.595.
    EXPECT_EQ(TelemetryOverlayDrawing::iconRenderU(0.5, 1), 0.5);
    EXPECT_EQ(TelemetryOverlayDrawing::iconRenderU(1000.0 / 1920, 1), std::exp2(-0.75));
    EXPECT_EQ(TelemetryOverlayDrawing::iconRenderU(1140.0 / 1920, 1), std::exp2(-0.75));
    // With a second argument of 2, the result for 0.5 is still 0.5 within double rounding.
    EXPECT_DOUBLE_EQ(TelemetryOverlayDrawing::iconRenderU(0.5, 2), 0.5);
    TelemetryOverlayDrawing drawing;
    TelemetryOverlayNSView in;
    in.sample = sample();
    in.hasAutopilotTier = true;
    auto drawAt = [&](int width) {
        QImage image(width, 140, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.translate(0, 140 - 20 - 35);
        drawing.drawOverlay(painter, QSizeF(width, 35), in);
    };
    // Every width from 1000 to 1140 maps to the same 2^−0.75 step, so no SVG parse is expected
    // after this first draw.
    drawAt(1000);
    AppPools::current().general().waitForDone(); // the neighbouring steps, prepared meanwhile
    // The count is taken only once the pool is idle, so background parses for neighbouring steps
    // are not counted against the loop.
    const quint64 parses = Symbols::svgParseCount();
    // Twenty paints at widths 1001, 1008, … 1134, all inside the one step.
    for (int width = 1001; width <= 1140; width += 7)
        drawAt(width);
    EXPECT_EQ(Symbols::svgParseCount(), parses);
}

TEST(TelemetryHUDPanel, ModelTable)
{
    // Inputs without current telemetry give the neutral model: speed 0, empty gear, brake OFF, 0%
    // accelerator and an empty dial.
    TelemetryHUDPanel::Inputs in;
    in.localeName = QStringLiteral("de_DE");
    in.speedUnit = SpeedUnit::kmh;
    auto m = TelemetryHUDPanel::model(in);
    EXPECT_EQ(m.speedText, "0");
    EXPECT_EQ(m.unitText, "km/h");
    EXPECT_EQ(m.gearText, "");
    EXPECT_FALSE(m.autopilotActive);
    EXPECT_EQ(m.angleText, QStringLiteral("0°"));
    EXPECT_EQ(m.brakeText, "OFF");
    EXPECT_EQ(m.acceleratorText, "0%");
    EXPECT_DOUBLE_EQ(m.dialFraction, 0);

    in.currentTelemetry = sample();
    // 36.5 km/h shows as "37", so a half rounds up; in mph the same speed is about 22.68 and shows
    // "23".
    in.currentTelemetry->speedKMH = 36.5;
    EXPECT_EQ(TelemetryHUDPanel::model(in).speedText, "37");
    in.speedUnit = SpeedUnit::mph;
    m = TelemetryHUDPanel::model(in);
    EXPECT_NEAR(m.shownSpeed, 22.68, 0.01);
    EXPECT_EQ(m.speedText, "23");
    EXPECT_EQ(m.unitText, "mph");

    // Dial colour by shown speed, each checked at alpha about 0.9: 131 km/h is red, 100 is orange
    // and 90 is white. 81 and 56 mph, passed in km/h by dividing by 0.621371, give red and orange,
    // so the limits follow the chosen unit.
    struct Colour {
        double kmh;
        SpeedUnit unit;
        QColor expected;
    } colours[] = {{131, SpeedUnit::kmh, systemcolors::red()},
                   {100, SpeedUnit::kmh, systemcolors::orange()},
                   {90, SpeedUnit::kmh, Qt::white},
                   {81 / 0.621371, SpeedUnit::mph, systemcolors::red()},
                   {56 / 0.621371, SpeedUnit::mph, systemcolors::orange()}};
    for (const auto &c : colours) {
        in.currentTelemetry->speedKMH = c.kmh;
        in.speedUnit = c.unit;
        const QColor got = TelemetryHUDPanel::model(in).dialColour;
        EXPECT_EQ(got.rgb(), c.expected.rgb()) << c.kmh;
        EXPECT_NEAR(got.alphaF(), 0.9, 0.01);
    }
    in.speedUnit = SpeedUnit::kmh;
    // 300 km/h fills the dial completely. A NaN speed shows a dash and an empty dial instead of
    // carrying the NaN through.
    in.currentTelemetry->speedKMH = 300;
    EXPECT_DOUBLE_EQ(TelemetryHUDPanel::model(in).dialFraction, 1.0);
    in.currentTelemetry->speedKMH = std::nan("");
    m = TelemetryHUDPanel::model(in);
    EXPECT_EQ(m.speedText, QStringLiteral("–"));
    EXPECT_DOUBLE_EQ(m.dialFraction, 0);

    // A steering angle of 90 turns the wheel icon by 45, half the angle, while the text keeps the
    // full 90°.
    in.currentTelemetry->steeringAngle = 90;
    EXPECT_DOUBLE_EQ(TelemetryHUDPanel::model(in).wheelTurn, 45);
    EXPECT_EQ(TelemetryHUDPanel::model(in).angleText, QStringLiteral("90°"));
    // The HUD's accelerator light has its own cut-off, lying between 3.0 (off) and 3.5 (on),
    // unlike the overlay's 1.0.
    in.currentTelemetry->acceleratorPosition = 3.0f;
    EXPECT_FALSE(TelemetryHUDPanel::model(in).acceleratorGreen);
    in.currentTelemetry->acceleratorPosition = 3.5f;
    EXPECT_TRUE(TelemetryHUDPanel::model(in).acceleratorGreen);

    // TACC counts as active only with the autopilot tier. Then the badge shows and the blinker
    // arrows start at the indicator row's leading edge; without the tier the arrows are centred
    // and the badge rectangle is null.
    in.currentTelemetry->autopilotState = AP::tacc;
    in.hasAutopilotTier = true;
    m = TelemetryHUDPanel::model(in);
    EXPECT_TRUE(m.autopilotActive);
    EXPECT_EQ(m.badgeText, "TACC");
    auto g = TelemetryHUDPanel::geometry(m);
    EXPECT_DOUBLE_EQ(g.leftArrow.left(), g.indicators.left()); // leading
    in.hasAutopilotTier = false;
    m = TelemetryHUDPanel::model(in);
    EXPECT_FALSE(m.autopilotActive);
    g = TelemetryHUDPanel::geometry(m);
    EXPECT_NEAR((g.leftArrow.left() + g.rightArrow.right()) / 2, g.indicators.center().x(), 1e-9); // centred
    EXPECT_TRUE(g.badge.isNull());

    // Reverse gear is coloured red, and the right arrow is lit only while both the blinker flag
    // and blinkerPhase are true.
    in.currentTelemetry->gearState = Gear::reverse;
    EXPECT_EQ(TelemetryHUDPanel::model(in).gearColour.rgb(), systemcolors::red().rgb());
    in.currentTelemetry->blinkerRight = true;
    in.blinkerPhase = true;
    EXPECT_TRUE(TelemetryHUDPanel::model(in).rightLit);
    in.blinkerPhase = false;
    EXPECT_FALSE(TelemetryHUDPanel::model(in).rightLit);
}

TEST(TelemetryHUDPanel, DialProbesAndGolden)
{
    TelemetryHUDPanel::Inputs in;
    in.localeName = QStringLiteral("de_DE");
    in.speedUnit = SpeedUnit::kmh;
    in.currentTelemetry = sample();
    // 131 km/h puts the dial in its red range, which the arc probe below checks.
    in.currentTelemetry->speedKMH = 131;
    in.currentTelemetry->autopilotState = AP::autosteer;
    in.hasAutopilotTier = true;
    const auto g = TelemetryHUDPanel::geometry(TelemetryHUDPanel::model(in));
    // Sized to the geometry plus a 10-pixel margin on each side, matching the paint origin (10,
    // 10).
    QImage image(int(std::ceil(g.size.width())) + 20, int(std::ceil(g.size.height())) + 20,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(120, 128, 136));
    {
        QPainter painter(&image);
        TelemetryHUDPanel::paint(painter, QPointF(10, 10), in);
    }
    // The value arc starts at 135° (lower left) on the dial's ring: red at 131 km/h.
    const QRectF dial = g.dial.translated(10, 10);
    // The dial centre is 65 from the left and 110 × 0.59 = 64.9 from the top. The ring radius is
    // min(74.8, 65) × 0.86 = 55.9.
    const QPointF c(dial.left() + 65, dial.top() + 110 * 0.59);
    const double r = std::min(110 * 0.68, 65.0) * 0.86;
    // The probe sits 10° past the arc's 135° start. With y pointing down, cos and sin of 145°
    // place it about 45.8 left of and 32.1 below the centre.
    const double a = (135 + 10) * M_PI / 180;
    const QColor arc(image.pixel((c + QPointF(std::cos(a), std::sin(a)) * r).toPoint()));
    EXPECT_GT(arc.red(), 200);
    EXPECT_LT(arc.green(), 110);
    golden::expectMatches(image, QStringLiteral("telemetry"), QStringLiteral("viewer-hud"));
}

TEST(EnergyBar, ValueFillAndGolden)
{
    // value maps 0.3 to half the scale and saturates −0.9 at −1; NaN gives 0.
    EXPECT_DOUBLE_EQ(EnergyBar::value(0.3), 0.5);
    EXPECT_DOUBLE_EQ(EnergyBar::value(-0.9), -1);
    EXPECT_DOUBLE_EQ(EnergyBar::value(std::nan("")), 0);
    auto draw = [](double g) {
        // A 12 × 400 bar with its zero line at y 200. Positive values fill green below the line
        // and negative ones fill white above it, with ±1 spanning 200 points.
        QImage image(12, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        EnergyBar::paint(painter, g);
        return image;
    };
    QImage image = draw(0.3); // green, 100 points below the line
    EXPECT_GT(QColor(image.pixel(6, 290)).green(), 150);
    EXPECT_LT(qAlpha(image.pixel(6, 305)), 40);
    image = draw(-0.9); // white, 200 points up to the top edge
    EXPECT_GT(qAlpha(image.pixel(6, 5)), 200);
    EXPECT_LT(qAlpha(image.pixel(6, 250)), 40);
    // A tiny value fills nothing visible: y 210 is near-transparent, and the line at y 200 is more
    // opaque than y 210.
    image = draw(0.003); // only background and line
    EXPECT_LT(qAlpha(image.pixel(6, 210)), 40);
    EXPECT_GT(qAlpha(image.pixel(6, 200)), qAlpha(image.pixel(6, 210)));

    // Two bars 26 apart on a dark strip, one positive and one negative, for the golden comparison.
    QImage strip(60, 420, QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(60, 60, 60));
    {
        QPainter painter(&strip);
        painter.translate(10, 10);
        EnergyBar::paint(painter, 0.3);
        painter.translate(26, 0);
        EnergyBar::paint(painter, -0.45);
    }
    golden::expectMatches(strip, QStringLiteral("telemetry"), QStringLiteral("energy-bar"));
}

} // namespace viewer_telemetry_drawing_test
