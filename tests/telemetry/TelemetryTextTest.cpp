/*
 * Checks the text shown for telemetry values and the lookup of samples by time. Speeds, steering,
 * gear, Autopilot, brake, accelerator and magnitudes are checked against fixed tables, with a dash
 * standing in for non-finite values. The nearest-sample binary search is checked against a linear
 * scan over many query times. Further tests cover the distance limit of nearestSample and the
 * fallback for unusable map refresh intervals.
 */
#include "telemetry/TelemetryText.h"
#include "telemetry/TelemetryLookup.h"

#include <limits>
#include <vector>

namespace telemetry_text_test
{

namespace text = telemetrytext;
using Gear = TelemetrySample::GearState;
using AP = TelemetrySample::AutopilotState;

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

// mph is km/h divided by about 1.609: 36.5 gives 22.7, so "23"; 57 gives 35.4; 100 gives 62.1.
// roundedSpeed rounds halves away from zero (36.5 to 37, -2.5 to -3), while speed gives 36 and -2.
// auto_ picks mph for en_US and km/h for fr_FR.
TEST(TelemetryText, SpeedTable)
{
    struct Case {
        double kmh;
        SpeedUnit unit;
        const char *locale;
        const char *speed;
        const char *rounded;
        const char *unitLabel;
    } cases[] = {
        {36.5, SpeedUnit::kmh, "de_DE", "36 km/h", "37", "km/h"}, // printf rounds halves to even
        {36.5, SpeedUnit::mph, "de_DE", "23 mph", "23", "mph"},
        {57, SpeedUnit::mph, "de_DE", "35 mph", "35", "mph"},
        {2.5, SpeedUnit::kmh, "de_DE", "2 km/h", "3", "km/h"},
        {100, SpeedUnit::auto_, "en_US", "62 mph", "62", "mph"},
        {100, SpeedUnit::auto_, "fr_FR", "100 km/h", "100", "km/h"},
        {-2.5, SpeedUnit::kmh, "de_DE", "-2 km/h", "-3", "km/h"},
        {kNaN, SpeedUnit::kmh, "de_DE", "– km/h", "–", "km/h"},
        {kInf, SpeedUnit::mph, "de_DE", "– mph", "–", "mph"},
        {1e300, SpeedUnit::kmh, "de_DE", nullptr, "–", "km/h"},
    };
    for (const auto &c : cases) {
        const QString locale = QString::fromLatin1(c.locale);
        // Rows with no speed text check only the rounded form and the label; 1e300 gives a dash in
        // the rounded form.
        if (c.speed) {
            EXPECT_EQ(text::speed(c.kmh, c.unit, locale), QString::fromUtf8(c.speed)) << c.kmh;
        }
        EXPECT_EQ(text::roundedSpeed(c.kmh, c.unit, locale), QString::fromUtf8(c.rounded)) << c.kmh;
        EXPECT_EQ(text::unitLabel(c.unit, locale), QString::fromLatin1(c.unitLabel));
    }
}

// -12.25 is exact in a float, so with one decimal the tie rounds to the even digit, -12.2.
TEST(TelemetryText, SteeringTable)
{
    struct Case {
        float angle;
        int decimals;
        const char *expected;
    } cases[] = {{90, 1, "90.0°"},
                 {90, 0, "90°"},
                 {-12.25f, 1, "-12.2°"},
                 {0, 0, "0°"},
                 {std::numeric_limits<float>::quiet_NaN(), 1, "–°"},
                 {-std::numeric_limits<float>::infinity(), 0, "–°"}};
    for (const auto &c : cases)
        EXPECT_EQ(text::steering(c.angle, c.decimals), QString::fromUtf8(c.expected)) << c.angle;
}

TEST(TelemetryText, GearAutopilotBrakeAndAcceleratorTables)
{
    EXPECT_EQ(text::gearLetter(Gear::park), "P");
    EXPECT_EQ(text::gearLetter(Gear::drive), "D");
    EXPECT_EQ(text::gearLetter(Gear::reverse), "R");
    EXPECT_EQ(text::gearLetter(Gear::neutral), "N");
    EXPECT_EQ(text::gearLetter(std::nullopt), "");
    EXPECT_EQ(text::autopilotLabel(AP::selfDriving), "FSD");
    EXPECT_EQ(text::autopilotLabel(AP::autosteer), "Autosteer");
    EXPECT_EQ(text::autopilotLabel(AP::tacc), "TACC");
    EXPECT_EQ(text::autopilotLabel(AP::none), "");
    EXPECT_EQ(text::autopilotLabel(std::nullopt), "");
    EXPECT_FALSE(text::autopilotActive(AP::none));
    EXPECT_TRUE(text::autopilotActive(AP::tacc));
    EXPECT_EQ(text::brake(true), "ON");
    EXPECT_EQ(text::brake(false), "OFF");
    TelemetrySample s;
    s.acceleratorPosition = 42;
    EXPECT_EQ(text::accelerator(s), "42%");
    s.autopilotState = AP::autosteer;
    // With Autopilot engaged the accelerator shows "AP", but a NaN position still gives the dash,
    // so the finite check comes first.
    s.acceleratorPosition = 0.5f;
    EXPECT_EQ(text::accelerator(s), "AP");
    s.acceleratorPosition = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(text::accelerator(s), QStringLiteral("–"));
    EXPECT_EQ(text::magnitude(1.118), "1.12");
    EXPECT_EQ(text::magnitude(kNaN), QStringLiteral("–"));
}

namespace
{
std::vector<TelemetrySample> samplesAt(std::initializer_list<double> seconds)
{
    std::vector<TelemetrySample> out;
    for (double s : seconds) {
        TelemetrySample sample;
        sample.time = MediaTime::fromSeconds(s, 600);
        out.push_back(sample);
    }
    return out;
}

// The rule the binary search must agree with: scan in order, take strictly nearer ones only.
std::optional<size_t> linearNearest(const std::vector<TelemetrySample> &samples, double t)
{
    if (samples.empty())
        return std::nullopt;
    // Starting at index 0 and moving only on strictly smaller distances keeps the earliest index
    // on any tie.
    size_t best = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (std::abs(samples[i].time.seconds() - t) < std::abs(samples[best].time.seconds() - t))
            best = i;
    return best;
}
} // namespace

TEST(TelemetryLookup, NearestSampleAgreesWithTheLinearRuleEarlierWinsTies)
{
    const auto samples = samplesAt({-0.5, 0.0, 1.0, 1.0, 2.0, 3.0, 3.0, 3.0, 5.0});
    // The step of 0.125 lands exactly on midpoints such as 1.5 and 4.0, and the repeated 1.0 and
    // 3.0 times check that the first duplicate wins.
    for (double t = -2; t <= 7; t += 0.125)
        EXPECT_EQ(telemetrylookup::nearestSampleIndex(samples, t), linearNearest(samples, t)) << t;
    EXPECT_EQ(telemetrylookup::nearestSampleIndex(samples, 4.0), 5u); // tie 3.0 vs 5.0: the first 3.0
    EXPECT_EQ(telemetrylookup::nearestSampleIndex(samples, 1.5), 2u); // tie 1.0 vs 2.0: the first 1.0
    EXPECT_FALSE(telemetrylookup::nearestSampleIndex({}, 1.0));
    EXPECT_FALSE(telemetrylookup::nearestSampleIndex(samples, kNaN));
}

TEST(TelemetryLookup, NearestWithinADistance)
{
    const auto samples = samplesAt({0.0, 10.0});
    EXPECT_NE(telemetrylookup::nearestSample(samples, 1.9, 2.0), nullptr);
    // 12.0 is exactly 2.0 from 10.0, and that returns null, so the distance limit excludes its own
    // value.
    EXPECT_EQ(telemetrylookup::nearestSample(samples, 12.0, 2.0), nullptr); // 2.0 away: none
}

// An absent, zero, negative, NaN or infinite interval becomes 0.5 s; a positive finite one is
// kept.
TEST(TelemetryLookup, UnusableRefreshIntervalsCountAsHalfASecond)
{
    EXPECT_EQ(telemetrylookup::usableMapRefreshInterval(std::nullopt), 0.5);
    EXPECT_EQ(telemetrylookup::usableMapRefreshInterval(0.0), 0.5);
    EXPECT_EQ(telemetrylookup::usableMapRefreshInterval(-1.0), 0.5);
    EXPECT_EQ(telemetrylookup::usableMapRefreshInterval(kNaN), 0.5);
    EXPECT_EQ(telemetrylookup::usableMapRefreshInterval(kInf), 0.5);
    EXPECT_EQ(telemetrylookup::usableMapRefreshInterval(2.0), 2.0);
}

} // namespace telemetry_text_test
