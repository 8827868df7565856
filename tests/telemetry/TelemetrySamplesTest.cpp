/*
 * Checks the loader's separate steps, each apart from the others. A decoded frame becomes a
 * sample, with its speed taken from the message or else from the GPS distance to the frame before.
 * Raw enums map to states, and speeds are smoothed in a centred window once a list is long enough.
 * The tests also cover sample equality and hashing, the frame-rate fallback, placing a payload in
 * time, the great-circle distance, the minute key taken from a file name, and the start, advance
 * and clip excess that set where each file's samples go.
 */
#include "telemetry/TelemetryLoader.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>

namespace telemetry_samples_test
{

using TL = TelemetryLoader;

namespace
{

// Builds a frame with every other decoded field left at its default; a latitude or longitude of 0
// is what the speed cases below use as "no position".
TL::DecodedFrame frame(double seconds, float speed = 0, double latitude = 0, double longitude = 0)
{
    TL::DecodedFrame f;
    f.seconds = seconds;
    f.decoded.vehicleSpeedMPS = speed;
    f.decoded.latitude = latitude;
    f.decoded.longitude = longitude;
    return f;
}

// Sample i sits at i/600 s with latitude i, so each sample can be told apart and the smoothing
// test can check that positions are left alone.
std::vector<TelemetrySample> withSpeeds(const std::vector<double> &speeds)
{
    std::vector<TelemetrySample> samples;
    for (size_t i = 0; i < speeds.size(); ++i) {
        TelemetrySample s;
        s.time = MediaTime(int64_t(i), 600);
        s.speedKMH = speeds[i];
        s.latitude = double(i);
        samples.push_back(s);
    }
    return samples;
}

MediaTime seconds(double s)
{
    return MediaTime::fromSeconds(s, 600);
}

} // namespace

TEST(TelemetrySamples, SpeedFromTheMessageOrFromGps)
{
    const struct {
        const char *name;
        std::vector<TL::DecodedFrame> frames;
        double expected; // speed of the last frame
        double tolerance;
    } cases[] = {
        {"10 m/s", {frame(0, 10)}, 36.0, 1e-5},
        {"0.0001 deg in 1 s", {frame(0, 0, 37.0, -122.0), frame(1, 0, 37.0001, -122.0)}, 40.03, 0.01},
        {"sent speed wins over GPS", {frame(0, 0, 37.0, -122.0), frame(1, 2, 37.0001, -122.0)}, 7.2, 1e-5},
        {"first of a file keeps 0", {frame(0, 0, 37.0001, -122.0)}, 0.0, 0},
        {"previous without position", {frame(0, 0, 0, -122.0), frame(1, 0, 37.0001, -122.0)}, 0.0, 0},
        {"this one without position", {frame(0, 0, 37.0, -122.0), frame(1, 0, 37.0001, 0)}, 0.0, 0},
        {"no time between", {frame(1, 0, 37.0, -122.0), frame(1, 0, 37.0001, -122.0)}, 0.0, 0},
        {"negative speed counts as none", {frame(0, -3)}, 0.0, 0},
    };
    for (const auto &c : cases) {
        // The first frame is passed as the previous one only in the two-frame cases, so the
        // one-frame cases have no GPS fallback.
        const TL::DecodedFrame *previous = c.frames.size() > 1 ? &c.frames.front() : nullptr;
        EXPECT_NEAR(TL::makeSample(c.frames.back(), previous).speedKMH, c.expected, c.tolerance) << c.name;
    }
}

TEST(TelemetrySamples, FieldsCopiedAndEnumsMapped)
{
    // -1.5 s at timescale 600 is -900 units, which the sample must keep as its time, timescale
    // included.
    TL::DecodedFrame f = frame(-1.5);
    auto &d = f.decoded;
    // The same raw numbers give different states for the two enums: 2 is reverse for the gear, and
    // 1 is selfDriving for Autopilot.
    d.gearState = 2;
    d.autopilotState = 1;
    d.headingDeg = 181.5;
    d.steeringWheelAngle = -12.5f;
    d.acceleratorPedalPosition = 33.f;
    d.brakeApplied = true;
    d.blinkerOnRight = true;
    // The decoded accelerations are doubles, and the sample holds them as floats, which is why
    // they are compared with float literals.
    d.linearAccelX = 0.1;
    d.linearAccelY = -2;
    d.linearAccelZ = 9.81;
    const TelemetrySample s = TL::makeSample(f, nullptr);
    EXPECT_EQ(s.time, MediaTime(-900, 600));
    EXPECT_EQ(s.time.timescale(), 600);
    EXPECT_EQ(s.gearState, TelemetrySample::GearState::reverse);
    EXPECT_EQ(s.autopilotState, TelemetrySample::AutopilotState::selfDriving);
    EXPECT_EQ(s.heading, 181.5);
    EXPECT_EQ(s.steeringAngle, -12.5f);
    EXPECT_EQ(s.acceleratorPosition, 33.f);
    EXPECT_TRUE(s.brakeApplied);
    EXPECT_FALSE(s.blinkerLeft);
    EXPECT_TRUE(s.blinkerRight);
    EXPECT_EQ(s.accelX, 0.1f);
    EXPECT_EQ(s.accelY, -2.f);
    EXPECT_EQ(s.accelZ, 9.81f);
}

TEST(TelemetrySamples, EnumRawValues)
{
    using G = TelemetrySample::GearState;
    using A = TelemetrySample::AutopilotState;
    // Raw values 0 to 3 map in order onto each enum; 4, negatives and INT64_MIN have no state.
    const struct {
        int64_t raw;
        std::optional<G> gear;
        std::optional<A> autopilot;
    } cases[] = {
        {0, G::park, A::none},
        {1, G::drive, A::selfDriving},
        {2, G::reverse, A::autosteer},
        {3, G::neutral, A::tacc},
        {4, std::nullopt, std::nullopt},
        {-1, std::nullopt, std::nullopt},
        {INT64_MIN, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TelemetrySample::gearStateFromRaw(c.raw), c.gear) << c.raw;
        EXPECT_EQ(TelemetrySample::autopilotStateFromRaw(c.raw), c.autopilot) << c.raw;
    }
}

// At 36 samples the list is left exactly as it was, identifiers included, since the equality
// compares ids.
TEST(TelemetrySamples, ThirtySixSamplesStayUnsmoothed)
{
    std::vector<double> speeds;
    for (int i = 0; i < 36; ++i)
        speeds.push_back(i * i);
    const auto samples = withSpeeds(speeds);
    auto smoothed = samples;
    TL::smoothSpeeds(smoothed);
    EXPECT_EQ(smoothed, samples);
}

// The window reaches 18 samples each side and is cut off at the ends. Index 18 averages 0..36,
// index 0 averages 0..18, and index 5 averages 0..23.
TEST(TelemetrySamples, ThirtySevenSamplesAreSmoothedInACentredWindow)
{
    std::vector<double> speeds;
    for (int i = 0; i < 37; ++i)
        speeds.push_back(i * i);
    const auto samples = withSpeeds(speeds);
    auto smoothed = samples;
    TL::smoothSpeeds(smoothed);
    ASSERT_EQ(smoothed.size(), 37u);
    auto mean = [&](int from, int to) {
        double sum = 0;
        for (int i = from; i <= to; ++i)
            sum += speeds[size_t(i)];
        return sum / (to - from + 1);
    };
    // The squares 0..36 sum to 36·37·73/6 = 16206, and 16206/37 = 438.
    EXPECT_DOUBLE_EQ(smoothed[18].speedKMH, mean(0, 36));
    EXPECT_DOUBLE_EQ(smoothed[0].speedKMH, mean(0, 18));
    EXPECT_DOUBLE_EQ(smoothed[36].speedKMH, mean(18, 36));
    EXPECT_DOUBLE_EQ(smoothed[5].speedKMH, mean(0, 23));
    // Each smoothed sample gets a new identifier, but its time and position are copied unchanged.
    for (size_t i = 0; i < smoothed.size(); ++i) {
        EXPECT_NE(smoothed[i].id, samples[i].id);
        EXPECT_EQ(smoothed[i].time, samples[i].time);
        EXPECT_EQ(smoothed[i].latitude, samples[i].latitude);
    }
}

TEST(TelemetrySamples, EqualityCoversEveryFieldAndHashAgrees)
{
    TelemetrySample a;
    a.time = MediaTime(1, 2);
    a.gearState = TelemetrySample::GearState::drive;
    TelemetrySample b = a;
    // 1/2 s and 300/600 s are the same instant, so equality and the hash compare times by value
    // rather than by timescale.
    b.time = MediaTime(300, 600);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    TelemetrySample zero = a, negativeZero = a;
    // -0.0 compares equal to 0, so it must hash like the unchanged copy.
    negativeZero.speedKMH = -0.0;
    EXPECT_EQ(qHash(zero), qHash(negativeZero));

    TelemetrySample other = a;
    other.id = QUuid::createUuid();
    EXPECT_NE(a, other);
    other = a;
    other.gearState.reset();
    EXPECT_NE(a, other);
    other = a;
    other.accelZ = 1;
    EXPECT_NE(a, other);
    other = a;
    other.time = MediaTime(301, 600);
    EXPECT_NE(a, other);
    EXPECT_NE(TelemetrySample(), TelemetrySample()); // each sample gets its own identifier
    // Since a and b are equal and hash alike, the set keeps only one of them.
    EXPECT_EQ(QSet<TelemetrySample>({a, b}).size(), 1);
}

TEST(TelemetrySamples, FrameRate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        bool hasVideo;
        double nominal, expected;
    } cases[] = {{true, 30, 30}, {true, 29.97, 29.97}, {false, 30, 36}, {true, 0, 36},
                 {true, -5, 36}, {true, nan, 36},      {true, inf, 36}};
    for (const auto &c : cases)
        EXPECT_EQ(TL::frameRate(c.hasVideo, c.nominal), c.expected) << c.nominal;
}

// A payload's time is start + (frame − base) / rate, for example 2 + (12 − 3) / 3 = 5 s. A frame
// before the base clamps to the start.
TEST(TelemetrySamples, DecodeFramePlacesPayloadsFromTheBaseFrame)
{
    const std::vector<uint8_t> message = {0x25, 0x00, 0x00, 0x20, 0x41}; // speed 10 m/s
    const struct {
        int64_t frame, base;
        double start, rate, seconds;
    } cases[] = {
        {3, 3, 2.0, 3.0, 2.0},
        {12, 3, 2.0, 3.0, 5.0},
        {7, 0, 0.0, 10.0, 0.7},
        {2, 3, 1.0, 10.0, 1.0}, // before the base frame: at the start
    };
    for (const auto &c : cases) {
        const auto f = TL::decodeFrame({c.frame, message}, c.base, c.start, c.rate);
        ASSERT_TRUE(f);
        EXPECT_DOUBLE_EQ(f->seconds, c.seconds) << c.frame;
        EXPECT_EQ(f->decoded.vehicleSpeedMPS, 10.f);
    }
    // A payload too short to decode yields no frame at all.
    EXPECT_FALSE(TL::decodeFrame({3, {0x25}}, 0, 0, 36));
}

TEST(TelemetrySamples, HaversineDistance)
{
    EXPECT_NEAR(TL::haversineMeters(37, -122, 37.0001, -122), 11.12, 0.01);
    EXPECT_EQ(TL::haversineMeters(10, 20, 10, 20), 0.0);
    // Antipodes: half the circumference, and no NaN from rounding.
    EXPECT_NEAR(TL::haversineMeters(0, 0, 0, 180), M_PI * 6'371'000.0, 1.0);
    // (45, 10) and (-45, -170) are antipodal too, but off the equator.
    EXPECT_TRUE(std::isfinite(TL::haversineMeters(45, 10, -45, -170)));
}

// The key is the first 16 characters of the file name, date and hour-minute, with the directory
// dropped; a name shorter than 16 characters gives an empty key.
TEST(TelemetrySamples, MinuteKey)
{
    const struct {
        const char *path, *key;
    } cases[] = {
        {"/x/2024-03-01_10-15-00-front.mp4", "2024-03-01_10-15"},
        {"2024-03-01_10-15-front.MP4", "2024-03-01_10-15"},
        {"/x/2024-03-01_10-15.mp4", "2024-03-01_10-15"}, // exactly 16 characters
        {"/x/2024-03-01_10-1.mp4", ""},                  // 15
        {"/x/2024-03-01_10.mp4", ""},
        {"/x/short-front.mp4", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TL::minuteKey(QString::fromUtf8(c.path)), QString::fromUtf8(c.key)) << c.path;
}

// For a key in the map, the start is the sum of the durations of earlier minutes, with the excess
// subtracted only for file 0. For example, 10-19 gives 60 + 59.5 + 60 + 0 = 179.5, since 10-18 has
// no length. A key not in the map, or an empty map, gives the running offset back.
TEST(TelemetrySamples, FilesStartWhereTheCompositionPutsThem)
{
    const MinuteDurations durations = {{"2024-03-01_10-15", seconds(60)},
                                       {"2024-03-01_10-16", seconds(59.5)},
                                       {"2024-03-01_10-17", seconds(60)},
                                       {"2024-03-01_10-18", MediaTime()},
                                       {"2024-03-01_10-19", seconds(60)}};
    const struct {
        const char *name;
        size_t index;
        const char *key;
        double running, excess;
        MinuteDurations durations;
        double expected;
    } cases[] = {
        {"first file, first minute", 0, "2024-03-01_10-15", -1.5, 1.5, durations, -1.5},
        {"later file after its minutes", 1, "2024-03-01_10-16", 58.5, 1.5, durations, 60},
        {"missing front minute leaves a gap", 1, "2024-03-01_10-17", 58.5, 1.5, durations, 119.5},
        {"unknown minute duration adds nothing", 2, "2024-03-01_10-19", 0, 1.5, durations, 179.5},
        {"first file in a later minute", 0, "2024-03-01_10-16", -0.5, 0.5, durations, 59.5},
        {"minute not in the map", 3, "2024-03-01_10-20", 200.25, 1.5, durations, 200.25},
        {"no durations: running offset", 1, "2024-03-01_10-17", 61.4, 0, {}, 61.4},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(
            TL::fileStartSeconds(c.index, QString::fromUtf8(c.key), c.running, c.excess, c.durations),
            c.expected)
            << c.name;
}

// A positive duration is taken as is; otherwise the advance is payloads / rate, for example 72 /
// 36 = 2, and 0 payloads give 0.
TEST(TelemetrySamples, FileAdvance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double duration;
        size_t payloads;
        double rate, expected;
    } cases[] = {{60.5, 10, 36, 60.5}, {0, 72, 36, 2}, {-1, 36, 36, 1}, {nan, 18, 36, 0.5}, {nan, 0, 36, 0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(TL::fileAdvanceSeconds(c.duration, c.payloads, c.rate), c.expected) << c.duration;
}

// The excess is 0 whenever there are no files, no durations, no duration for the file's minute, or
// no readable file to measure.
TEST(TelemetrySamples, ClipExcessWithoutADurationToCompareIsZero)
{
    const QStringList files = {"/nonexistent/2024-03-01_10-15-00-front.mp4"};
    const MinuteDurations durations = {{"2024-03-01_10-15", seconds(60)}};
    EXPECT_EQ(TL::clipExcessDuration({}, durations), 0.0);
    EXPECT_EQ(TL::clipExcessDuration(files, {}), 0.0);
    EXPECT_EQ(TL::clipExcessDuration(files, {{"2024-03-01_10-16", seconds(60)}}), 0.0);
    EXPECT_EQ(TL::clipExcessDuration(files, durations), 0.0); // unreadable: no duration
}

} // namespace telemetry_samples_test
