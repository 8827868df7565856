#include "telemetry/overlay/OverlayText.h"

#include <cmath>
#include <limits>

namespace overlay_text_test
{

using namespace overlaytext;
using Gear = TelemetrySample::GearState;
using AP = TelemetrySample::AutopilotState;

namespace
{
// Supplies the infinite inputs for the speed and reel-blink rows.
const double inf = std::numeric_limits<double>::infinity();
} // namespace

TEST(OverlayText, SpeedTexts)
{
    const struct {
        double kmh;
        SpeedUnit unit;
        const char *bar;
        const char *hud;
        const char *label;
    } cases[] = {
        {100, SpeedUnit::kmh, "100 km/h", "100", "km/h"},
        {100, SpeedUnit::mph, "62 mph", "62", "mph"},
        {62.5, SpeedUnit::kmh, "62 km/h", "63",
         "km/h"}, // printf rounds half to even, the display away from zero
        {2.5, SpeedUnit::kmh, "2 km/h", "3", "km/h"},
        {0, SpeedUnit::kmh, "0 km/h", "0", "km/h"},
        {std::nan(""), SpeedUnit::kmh, "\u2013 km/h", "\u2013", "km/h"},
        {inf, SpeedUnit::mph, "\u2013 mph", "\u2013", "mph"},
        {1e300, SpeedUnit::kmh, nullptr, "\u2013", "km/h"}, // beyond a 64-bit integer
    };
    for (const auto &c : cases) {
        // Only the 1e300 row leaves bar null, so its bar text goes unchecked.
        if (c.bar) {
            EXPECT_EQ(speed(c.kmh, c.unit, "de_DE"), QString::fromUtf8(c.bar)) << c.kmh;
        }
        EXPECT_EQ(headsUpSpeedText(c.kmh, c.unit, "de_DE"), QString::fromUtf8(c.hud)) << c.kmh;
        // The label depends only on the unit and the locale, never on the value.
        EXPECT_EQ(unitLabel(c.unit, "de_DE"), QString::fromUtf8(c.label));
    }
    // auto follows the region.
    EXPECT_EQ(headsUpSpeedText(100, SpeedUnit::auto_, "en_US"), QStringLiteral("62"));
    // With auto_, en_US gives mph and fr_FR gives km/h.
    EXPECT_EQ(unitLabel(SpeedUnit::auto_, "en_US"), QStringLiteral("mph"));
    EXPECT_EQ(unitLabel(SpeedUnit::auto_, "fr_FR"), QStringLiteral("km/h"));
}

TEST(OverlayText, SteeringGearAndAutopilot)
{
    EXPECT_EQ(steeringOneDecimal(90), QStringLiteral("90.0°"));
    // One decimal: -12.34 gives "-12.3°". Non-finite angles keep the degree sign after the
    // placeholder.
    EXPECT_EQ(steeringOneDecimal(-12.34f), QStringLiteral("-12.3°"));
    EXPECT_EQ(steeringOneDecimal(std::nanf("")), QStringLiteral("\u2013°"));
    EXPECT_EQ(steeringWhole(90), QStringLiteral("90°"));
    EXPECT_EQ(steeringWhole(-std::numeric_limits<float>::infinity()), QStringLiteral("\u2013°"));

    EXPECT_EQ(barGear(Gear::park), QStringLiteral("P"));
    EXPECT_EQ(barGear(Gear::drive), QStringLiteral("D"));
    EXPECT_EQ(barGear(Gear::reverse), QStringLiteral("R"));
    EXPECT_EQ(barGear(Gear::neutral), QStringLiteral("N"));
    // An unknown gear gives an empty bar text but the placeholder in the heads-up form.
    EXPECT_EQ(barGear(std::nullopt), QString());

    EXPECT_EQ(headsUpGear(std::nullopt).text, QStringLiteral("\u2013"));
    // Reverse is tinted red and drive is white. Park and neutral share one colour.
    EXPECT_EQ(headsUpGear(Gear::reverse).colour, QColor::fromRgbF(1.0f, 0.25f, 0.25f));
    EXPECT_EQ(headsUpGear(Gear::drive).colour, QColor(Qt::white));
    EXPECT_EQ(headsUpGear(Gear::park).colour, headsUpGear(Gear::neutral).colour);

    const struct {
        std::optional<AP> state;
        const char *label;
        bool engaged;
        const char *pill;
    } cases[] = {{AP::none, "Off", false, ""},
                 {AP::selfDriving, "FSD", true, "FSD"},
                 {AP::autosteer, "Autosteer", true, "Autosteer"},
                 {AP::tacc, "TACC", true, "TACC"},
                 {std::nullopt, "", false, ""}};
    for (const auto &c : cases) {
        EXPECT_EQ(autopilotLabel(c.state).text, QString::fromLatin1(c.label));
        EXPECT_EQ(autopilotLabel(c.state).engaged, c.engaged);
        EXPECT_EQ(autopilotPill(c.state, true), QString::fromLatin1(c.pill));
        // With the second argument false, the pill is empty for every state.
        EXPECT_EQ(autopilotPill(c.state, false), QString());
    }
}

TEST(OverlayText, AcceleratorAndGValue)
{
    TelemetrySample s;
    s.acceleratorPosition = 37.4f;
    // 37.4 shows as the whole number 37 with a percent sign.
    EXPECT_EQ(accelerator(s), QStringLiteral("37%"));
    s.autopilotState = AP::autosteer;
    s.acceleratorPosition = 0.5f;
    // Once autosteer is set, the pedal value is replaced by "AP".
    EXPECT_EQ(accelerator(s), QStringLiteral("AP"));
    s.acceleratorPosition = std::nanf("");
    // A NaN pedal still shows the placeholder even while autosteer is set.
    EXPECT_EQ(accelerator(s), QStringLiteral("\u2013"));
    // Two decimals: 1.41421 gives "1.41".
    EXPECT_EQ(gValue(1.41421), QStringLiteral("1.41"));
    EXPECT_EQ(gValue(std::nan("")), QStringLiteral("\u2013"));
}

TEST(OverlayText, BlinkAndPulsePhases)
{
    const struct {
        double t;
        bool on;
    } exportCases[] = {{0, true},    {0.2, true},  {0.45, false},         {0.5, false},
                       {0.95, true}, {-0.2, true}, {std::nan(""), false}, {1e300, true}};
    for (const auto &c : exportCases)
        EXPECT_EQ(exportBlinkPhase(c.t), c.on) << c.t;
    const struct {
        double e;
        bool on;
    } reelCases[] = {{3.7, false}, {4.2, true}, {-0.5, true}, {-1.5, false}, {inf, false}};
    for (const auto &c : reelCases)
        EXPECT_EQ(reelBlinkPhase(c.e), c.on) << c.e;
    // These four points fit a sine between 0.35 and 1.0 with a 1.25 s period. It starts at the
    // midpoint 0.675, peaks at a quarter period (0.3125), bottoms at three quarters (0.9375) and
    // is back at 0.675 at 1.25.
    EXPECT_NEAR(replayPulseAlpha(0), 0.675, 1e-9);
    EXPECT_NEAR(replayPulseAlpha(0.3125), 1.0, 1e-9);
    EXPECT_NEAR(replayPulseAlpha(0.9375), 0.35, 1e-9);
    EXPECT_NEAR(replayPulseAlpha(1.25), 0.675, 1e-9);
}

} // namespace overlay_text_test
