// Telemetry from files that are hostile or change while they are read: a file cut short during
// the walk, a huge sparse file, numbers at the edges of the double and float ranges.

#include "TelemetryBytes.h"

#include "platform/MediaProbe.h"
#include "platform/PositionalFile.h"
#include "telemetry/TelemetryLoader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace telemetry_hardening_test
{

using TL = TelemetryLoader;
using namespace tbytes;

namespace
{

const QString kFrontName = QStringLiteral("2024-03-01_10-15-00-front.mp4");

// Field 4 holds speed as fixed32 and fields 11 and 12 hold latitude and longitude as fixed64. The
// decoded speed is read as metres per second, so message(10.f) later shows up as 36 km/h.
Bytes message(float speed, double latitude = 37.5, double longitude = -122.25)
{
    return fixed32Field(4, speed) + fixed64Field(11, latitude) + fixed64Field(12, longitude);
}

// ftyp, then an mdat of `frames` pairs of (SEI, frame slice of sliceBytes), then a movie box.
Bytes frontFile(int frames, size_t sliceBytes)
{
    Bytes mdat;
    // Frame i carries speed i + 1, so frontFile(100, …) gives 100 payloads with speeds 1 to 100,
    // one SEI before each slice.
    for (int i = 0; i < frames; ++i) {
        Bytes slice(sliceBytes, 0x11);
        slice[0] = 0x65;
        mdat = mdat + unit(h264Sei(message(float(i + 1)))) + unit(slice);
    }
    // The movie box comes after the whole mdat, so a reader walks past all the media data before
    // reaching it. This is what lets a case cut the file before the movie box is read.
    return box("ftyp", text("isom") + be32(0)) + box("mdat", mdat) + movieWithSampleEntry("avc1");
}

// True only when the file opens and every byte is written. Opening WriteOnly replaces an existing
// file, and the loops below rely on that to restore the full file before each case.
bool writeBytes(const QString &path, const Bytes &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(reinterpret_cast<const char *>(bytes.data()),
                                                       qint64(bytes.size())) == qint64(bytes.size());
}

// Reads a real file, cutting it to `cutTo` bytes on disk just before read number `cutBefore`
// (counted from 0), as another program truncating it mid-walk would. Counts the bytes read.
class CuttingSource : public ByteSource
{
  public:
    // The file is opened once here. The cut in readAt goes through the path, so reads through this
    // already open handle see the shortened file.
    CuttingSource(const QString &path, int cutBefore, qint64 cutTo)
        : m_path(path), m_cutBefore(cutBefore), m_cutTo(cutTo)
    {
        m_file.open(path);
    }
    uint64_t size() const override { return m_file.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override
    {
        // The counter is compared before it is incremented. So cutBefore 0 cuts before the very
        // first read, and -1 never matches, which leaves the file whole.
        if (m_reads++ == m_cutBefore)
            QFile::resize(m_path, m_cutTo);
        // Counts the bytes requested, whether or not the read succeeds, so the sparse-file test
        // bounds what the loader asks for rather than what it gets.
        bytesRead += out.size();
        return m_file.readAt(offset, out);
    }
    uint64_t bytesRead = 0;

  private:
    QString m_path;
    PositionalFile m_file;
    int m_reads = 0;
    int m_cutBefore;
    qint64 m_cutTo;
};

// ru_maxrss is the peak for the whole process, so a difference between two readings only shows
// growth beyond the highest level reached earlier in the run.
long maxResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Floats are widened to double so that one isfinite check covers every numeric field of a sample.
void expectFinite(const TelemetrySample &s)
{
    for (const double v :
         {s.speedKMH, s.latitude, s.longitude, s.heading, double(s.steeringAngle),
          double(s.acceleratorPosition), double(s.accelX), double(s.accelY), double(s.accelZ)})
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace

TEST(TelemetryHardening, FileCutShortDuringTheWalkGivesNoPayloads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kFrontName);
    // 100 frames of 8 KiB slices make a file of a little over 800 KiB, almost all of it mdat, so
    // half falls inside the media data.
    const Bytes file = frontFile(100, 8 * 1024);
    const qint64 half = qint64(file.size() / 2);
    // Each case names the read index before which the file is cut and the length it is cut to. Any
    // cut must make readSeiPayloads return no value, not a partial list.
    struct Case {
        const char *name;
        int cutBefore;
        qint64 cutTo;
        bool payloads;
    } cases[] = {
        {"never cut", -1, 0, true},
        {"cut before the first box header", 0, 100, false},
        {"cut before the movie box is read", 2, half, false},
        {"cut in the middle of the units", 40, half, false},
        {"cut to nothing near the end", 95, 0, false},
    };
    for (const Case &c : cases) {
        // The file is rewritten before each case because the previous case left it truncated.
        ASSERT_TRUE(writeBytes(path, file));
        CuttingSource source(path, c.cutBefore, c.cutTo);
        const auto payloads = TL::readSeiPayloads(source);
        EXPECT_EQ(payloads.has_value(), c.payloads) << c.name;
        if (c.payloads) {
            EXPECT_EQ(payloads->size(), 100u) << c.name;
        }
    }
}

TEST(TelemetryHardening, FileTruncatedWhileLoadsRunNeverCrashes)
{
    // Another thread keeps cutting the file short and writing it again while the loader reads
    // it. Reading a vanished page of a mapped file would kill the process (SIGBUS).
    QTemporaryDir dir;
    const QString path = dir.filePath(kFrontName);
    const Bytes file = frontFile(100, 32 * 1024);
    ASSERT_TRUE(writeBytes(path, file));
    // Loads on this thread race the cutter, so what each load sees varies between runs. The test
    // checks only that every returned sample is finite and that the process survives all 40 loads.
    std::atomic<bool> stop = false;
    std::thread cutter([&] {
        while (!stop) {
            // Cutting to a third and then writing the full file again means readers meet both
            // short and whole versions, including a file that shrinks after its size was taken.
            QFile::resize(path, qint64(file.size() / 3));
            writeBytes(path, file);
        }
    });
    for (int i = 0; i < 40; ++i) {
        for (const TelemetrySample &s : TL::loadTelemetry(dir.path(), {}))
            expectFinite(s);
    }
    // stop must be set before join, or the cutter's loop never ends and join waits forever.
    stop = true;
    cutter.join();
}

TEST(TelemetryHardening, HugeSparseFileIsWalkedByItsHeadersOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kFrontName);
    // Ten frames with telemetry at the start of a 3 GB mdat whose rest is a hole of zeros.
    constexpr qint64 kSize = qint64(3) << 30;
    Bytes units;
    for (int i = 0; i < 10; ++i)
        units = units + unit(h264Sei(message(float(i + 1)))) + unit(Bytes{0x65, 0x88, 0x80});
    const Bytes ftyp = box("ftyp", text("isom") + be32(0));
    // A 32-bit box size of 1 means a 64-bit size follows the type, as ISO base media files allow.
    // Here that size is the file size minus ftyp, so the mdat runs to the end of the 3 GiB file
    // and no movie box follows it.
    const Bytes head = ftyp + be32(1) + text("mdat") + be64(uint64_t(kSize) - ftyp.size()) + units;
    ASSERT_TRUE(writeBytes(path, head));
    // The resize extends the written head with zeros up to 3 GiB without writing them.
    ASSERT_TRUE(QFile::resize(path, kSize)) << "sparse files unsupported here";

    CuttingSource counting(path, -1, 0);
    const auto payloads = TL::readSeiPayloads(counting);
    ASSERT_TRUE(payloads.has_value());
    EXPECT_EQ(payloads->size(), 10u);
    // Headers and ten small SEI units fit well under 64 KiB, while touching the zero tail would
    // mean reading on the order of 3 GiB.
    EXPECT_LT(counting.bytesRead, 64u * 1024) << "only headers and SEI units are read";

    const long before = maxResidentKiB();
    const auto samples = TL::loadTelemetry(dir.path(), {});
    EXPECT_EQ(samples.size(), 10u);
    // 64 * 1024 KiB is 64 MiB of new peak residency, far below the 3 GiB file, so holding the mdat
    // in memory would exceed it.
    EXPECT_LT(maxResidentKiB() - before, 64 * 1024) << "memory must not grow with the file";
}

TEST(TelemetryHardening, OutOfFloatRangeAccelerationsReadAsZero)
{
    // 1e39 is beyond the largest float (about 3.4e38), so it cannot narrow to a float, while the
    // largest float itself must pass through unchanged.
    const double big = 1e39;
    const double largestFloat = double(std::numeric_limits<float>::max());
    // Fields 14, 15 and 16 decode into linearAccelX, Y and Z, as the checks below show.
    const Bytes payload = fixed64Field(14, big) + fixed64Field(15, -big) + fixed64Field(16, largestFloat);
    const auto m = TL::decodeSeiMetadata({payload.data(), payload.size()});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->linearAccelX, 0.0);
    EXPECT_EQ(m->linearAccelY, 0.0);
    EXPECT_EQ(m->linearAccelZ, largestFloat);

    // Values set directly (not decoded) are held to the same rule when a sample is made.
    TL::DecodedFrame frame;
    frame.decoded.linearAccelX = big;
    frame.decoded.headingDeg = std::numeric_limits<double>::infinity();
    const TelemetrySample s = TL::makeSample(frame, nullptr);
    EXPECT_EQ(s.accelX, 0.f);
    expectFinite(s);
}

TEST(TelemetryHardening, GpsSpeedUsesOnlyPositionsOnTheGlobe)
{
    // at sets only the time and position, so any speed in the sample can only come from the change
    // of position between two frames.
    auto at = [](double seconds, double latitude, double longitude) {
        TL::DecodedFrame f;
        f.seconds = seconds;
        f.decoded.latitude = latitude;
        f.decoded.longitude = longitude;
        return f;
    };
    // Latitudes up to ±90 and longitudes up to ±180 count as on the globe, edges included. A point
    // off the globe on either side gives speed 0 instead of a huge or NaN estimate.
    const struct {
        const char *name;
        TL::DecodedFrame previous, current;
        bool moves;
    } cases[] = {
        {"both on the globe", at(0, 37, -122), at(1, 37.0001, -122), true},
        {"edges of the globe", at(0, 89.9999, 180), at(1, 90, -180), true},
        {"other edges of the globe", at(0, -90, -180), at(1, -89.9999, 180), true},
        {"latitude beyond 90 now", at(0, 37, -122), at(1, 90.5, -122), false},
        {"latitude beyond 90 before", at(0, -1e308, -122), at(1, 37, -122), false},
        {"longitude beyond 180", at(0, 37, -122), at(1, 37, 180.25), false},
        {"huge on both sides", at(0, 1e308, 1), at(1, -1e308, 1), false},
    };
    for (const auto &c : cases) {
        const TelemetrySample s = TL::makeSample(c.current, &c.previous);
        expectFinite(s);
        EXPECT_EQ(s.speedKMH > 0, c.moves) << c.name;
    }

    // Alternating planted latitudes must not spread a NaN through the smoothing.
    std::vector<TelemetrySample> samples;
    TL::DecodedFrame previous = at(0, 37, -122);
    for (int i = 1; i <= 40; ++i) {
        // Frames are 1/36 s apart and the latitude flips between +1e308 and -1e308; their
        // difference overflows to infinity, yet every speed must still read exactly 0.
        const TL::DecodedFrame frame = at(i / 36.0, i % 2 ? 1e308 : -1e308, -122);
        samples.push_back(TL::makeSample(frame, &previous));
        previous = frame;
    }
    TL::smoothSpeeds(samples);
    for (const TelemetrySample &s : samples) {
        expectFinite(s);
        EXPECT_EQ(s.speedKMH, 0.0);
    }
}

TEST(TelemetryHardening, SmoothingHugeFiniteSpeedsStaysFinite)
{
    // Each speed is half the largest double, so adding any two overflows to infinity. The checks
    // require smoothing to avoid that and to keep sample 20 equal to the input within 1e-9.
    std::vector<TelemetrySample> samples(40);
    for (TelemetrySample &s : samples)
        s.speedKMH = std::numeric_limits<double>::max() / 2;
    TL::smoothSpeeds(samples);
    for (const TelemetrySample &s : samples)
        EXPECT_TRUE(std::isfinite(s.speedKMH));
    EXPECT_NEAR(samples[20].speedKMH / (std::numeric_limits<double>::max() / 2), 1.0, 1e-9);
}

TEST(TelemetryHardening, OversizedSeiUnitsAreSkippedUnread)
{
    // A message padded past the SEI size bound by an unknown length-delimited field.
    const Bytes padded = message(9) + lengthField(20, Bytes(TL::kMaxSeiUnitBytes, 0x55));
    const Bytes frame = {0x65, 0x88, 0x80};
    // The first frame carries the oversized SEI and the second carries speed 2. Only the second
    // payload survives, and its frameIndex of 1 shows the skipped frame is still counted.
    const Bytes mdat = stream({h264Sei(padded), frame, h264Sei(message(2)), frame});
    const auto payloads = TL::collectSeiPayloads({mdat.data(), mdat.size()}, TL::VideoCodec::h264);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].frameIndex, 1);
}

TEST(TelemetryHardening, ValuesNoCarCanReportCountAsAbsent)
{
    // One decoded message per case: a normal drive with one field planted beyond what a car
    // reports. The planted field reads as absent (0), like a value that is not finite; the
    // rest of the message is kept.
    const Bytes normal = fixed32Field(4, 20.f) + fixed32Field(5, 42.f) + fixed32Field(6, -90.f) +
                         fixed64Field(11, 37.5) + fixed64Field(12, -122.25) + fixed64Field(13, 271.5) +
                         fixed64Field(14, 1.5) + fixed64Field(15, -2.5) + fixed64Field(16, 9.75);
    // A planted latitude or longitude clears both coordinates; other plants clear only their own
    // field. Together with the edge block, this places the limits between 150 and 151 m/s, between
    // 360 and 1e300 degrees of heading, between 100 and 1e9 percent of accelerator, and between
    // ±150 and 5000 for acceleration.
    const struct {
        const char *name;
        Bytes planted;
        std::function<bool(const TelemetrySample &)> absent;
    } cases[] = {
        {"latitude 1e305", fixed64Field(11, 1e305),
         [](const TelemetrySample &s) { return s.latitude == 0 && s.longitude == 0; }},
        {"latitude -90.5", fixed64Field(11, -90.5),
         [](const TelemetrySample &s) { return s.latitude == 0 && s.longitude == 0; }},
        {"longitude 180.25", fixed64Field(12, 180.25),
         [](const TelemetrySample &s) { return s.latitude == 0 && s.longitude == 0; }},
        {"speed 1e8 km/h", fixed32Field(4, float(1e8 / 3.6)),
         [](const TelemetrySample &s) { return s.speedKMH == 0; }},
        {"speed 151 m/s", fixed32Field(4, 151.f), [](const TelemetrySample &s) { return s.speedKMH == 0; }},
        {"heading 1e300", fixed64Field(13, 1e300), [](const TelemetrySample &s) { return s.heading == 0; }},
        {"heading -400", fixed64Field(13, -400), [](const TelemetrySample &s) { return s.heading == 0; }},
        {"steering 1e30", fixed32Field(6, 1e30f),
         [](const TelemetrySample &s) { return s.steeringAngle == 0; }},
        {"accelerator 1e9 %", fixed32Field(5, 1e9f),
         [](const TelemetrySample &s) { return s.acceleratorPosition == 0; }},
        {"accelerator -5 %", fixed32Field(5, -5.f),
         [](const TelemetrySample &s) { return s.acceleratorPosition == 0; }},
        {"acceleration X 1e20", fixed64Field(14, 1e20),
         [](const TelemetrySample &s) { return s.accelX == 0; }},
        {"acceleration Y -1e6", fixed64Field(15, -1e6),
         [](const TelemetrySample &s) { return s.accelY == 0; }},
        {"acceleration Z 5000", fixed64Field(16, 5000),
         [](const TelemetrySample &s) { return s.accelZ == 0; }},
    };
    for (const auto &c : cases) {
        // A later field wins in protobuf, so the planted value replaces the normal one.
        const Bytes payload = normal + c.planted;
        const auto frame = TL::decodeFrame(TL::SeiPayload{0, std::vector<uint8_t>(payload)}, 0, 0, 36);
        ASSERT_TRUE(frame) << c.name;
        const TelemetrySample s = TL::makeSample(*frame, nullptr);
        EXPECT_TRUE(c.absent(s)) << c.name;
        expectFinite(s);
    }

    // The edges themselves are values a car reports.
    const Bytes edges = fixed32Field(4, 150.f) + fixed32Field(5, 100.f) + fixed64Field(11, -90) +
                        fixed64Field(12, 180) + fixed64Field(13, 360) + fixed64Field(14, -150);
    const auto edgeFrame = TL::decodeFrame(TL::SeiPayload{0, std::vector<uint8_t>(edges)}, 0, 0, 36);
    ASSERT_TRUE(edgeFrame);
    const TelemetrySample edge = TL::makeSample(*edgeFrame, nullptr);
    // 150 m/s times 3.6 is 540 km/h, the largest speed kept.
    EXPECT_DOUBLE_EQ(edge.speedKMH, 540);
    EXPECT_EQ(edge.acceleratorPosition, 100.f);
    EXPECT_EQ(edge.latitude, -90);
    EXPECT_EQ(edge.longitude, 180);
    EXPECT_EQ(edge.heading, 360);
    EXPECT_EQ(edge.accelX, -150.f);

    // A speed estimated from a GPS jump no car can make is absent too.
    TL::DecodedFrame before, after;
    before.decoded.latitude = 37;
    before.decoded.longitude = -122;
    after = before;
    // One degree of latitude is about 111 km; covering it in 1/36 s is roughly 4000 km/s, far
    // beyond any car.
    after.seconds = 1.0 / 36;
    after.decoded.latitude = 38; // 111 km in a frame
    EXPECT_EQ(TL::makeSample(after, &before).speedKMH, 0);
    after.seconds = 1; // 11 m in a second
    after.decoded.latitude = 37.0001;
    // 0.0001° of latitude is about 11.12 m. Covered in 1 s, that is 11.12 m/s, which times 3.6
    // gives about 40.03 km/h.
    EXPECT_NEAR(TL::makeSample(after, &before).speedKMH, 40.03, 0.01);
}

TEST(TelemetryHardening, PlantedValuesInAFileReachNoSample)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Bytes mdat;
    const Bytes slice = {0x65, 0x88, 0x80, 0x10};
    // Frames 0 and 2 carry a normal message at 10 m/s, while frames 1 and 3 plant latitude 1e305
    // and a speed of 1e8 km/h expressed in m/s.
    for (int i = 0; i < 4; ++i) {
        const Bytes planted =
            i % 2 ? fixed64Field(11, 1e305) + fixed32Field(4, float(1e8 / 3.6)) : message(10.f);
        mdat = mdat + unit(h264Sei(planted)) + unit(slice);
    }
    const Bytes file = box("ftyp", text("isom") + be32(0)) + box("mdat", mdat) + movieWithSampleEntry("avc1");
    ASSERT_TRUE(writeBytes(dir.filePath(kFrontName), file));
    const auto samples = TL::loadTelemetry(dir.path(), {});
    ASSERT_EQ(samples.size(), 4u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_LE(std::fabs(samples[i].latitude), 90) << i;
        EXPECT_LE(samples[i].speedKMH, 540) << i;
    }
    // Frame 1's planted latitude and speed both read as 0, while frame 2's 10 m/s comes through as
    // 36 km/h.
    EXPECT_EQ(samples[1].latitude, 0);
    EXPECT_EQ(samples[1].speedKMH, 0);
    EXPECT_DOUBLE_EQ(samples[2].speedKMH, 36);
}

} // namespace telemetry_hardening_test
