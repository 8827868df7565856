/*
 * Writes camera files into a temporary folder, either with the sample writer or from raw bytes,
 * and checks how TelemetryLoader picks front files, decodes per-frame SEI telemetry and lays the
 * samples on one timeline. When minute durations are given, each file starts at the sum of the
 * earlier minutes' durations; without them it starts at the running total of earlier file
 * durations. The first file starts at minus its excess over its minute. The fixture clears
 * MediaProbe's cache before each test.
 */
#include "TelemetryBytes.h"

#include "platform/MediaProbe.h"
#include "sample/SampleFootage.h"
#include "telemetry/TelemetryLoader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>

namespace telemetry_loader_test
{

using TL = TelemetryLoader;

namespace
{

// At 10 frames per second frame i sits at i/10 s, so 20 frames fill 2.0 s and the last of them is
// at 1.9 s.
constexpr double kFps = 10;

MediaTime seconds(double s)
{
    // 600 is the timescale that every returned sample is checked to carry.
    return MediaTime::fromSeconds(s, 600);
}

// Telemetry on the chosen frames: 10 m/s, steering angle = frame index, a fixed position.
std::vector<std::optional<sample::TelemetryFrame>> telemetryOn(int frames, int every = 1, int first = 0)
{
    // Frames that are not chosen stay empty and get no SEI. A vehicleSpeedMPS of 10 reads back as
    // 36 km/h.
    std::vector<std::optional<sample::TelemetryFrame>> t(static_cast<size_t>(frames));
    // Starts at first and steps by every, so telemetryOn(30, 3, 3) fills frames 3, 6, …, 27, nine
    // in all.
    for (int i = first; i < frames; i += every) {
        sample::TelemetryFrame f;
        f.vehicleSpeedMPS = 10;
        f.steeringWheelAngle = float(i);
        f.gearState = 1;
        f.autopilotState = 2;
        f.latitude = 37.5;
        f.longitude = -122.25;
        f.headingDeg = 90;
        f.linearAccelZ = 9.75;
        t[size_t(i)] = f;
    }
    return t;
}

class TelemetryLoaderFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MediaProbe::clearCache();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    void writeFront(const QString &name, int frames,
                    std::vector<std::optional<sample::TelemetryFrame>> telemetry)
    {
        sample::FileSpec spec;
        spec.fps = kFps;
        spec.frames = frames;
        spec.telemetry = std::move(telemetry);
        QString error;
        ASSERT_TRUE(sample::writeCameraFile(path(name), spec, &error)) << error.toStdString();
    }

    // Every returned sample has its own identifier.
    static void expectDistinctIds(const std::vector<TelemetrySample> &samples)
    {
        // Equal ids collapse in the set, so a set smaller than the sample count means two samples
        // share an id.
        QSet<QUuid> ids;
        for (const auto &s : samples) {
            EXPECT_FALSE(s.id.isNull());
            ids.insert(s.id);
        }
        EXPECT_EQ(size_t(ids.size()), samples.size());
    }

    static std::vector<double> times(const std::vector<TelemetrySample> &samples)
    {
        std::vector<double> out;
        for (const auto &s : samples)
            out.push_back(s.time.seconds());
        return out;
    }

    QTemporaryDir dir;
};

const QString kMinute0 = QStringLiteral("2024-03-01_10-15");
const QString kMinute1 = QStringLiteral("2024-03-01_10-16");
const QString kMinute2 = QStringLiteral("2024-03-01_10-17");

// The minute strings double as MinuteDurations keys, so frontName(kMinute0) and kMinute0 refer to
// the same minute.
QString frontName(const QString &minute)
{
    return minute + QStringLiteral("-00-front.mp4");
}

} // namespace

TEST_F(TelemetryLoaderFiles, TwoFilesStartAtMinusTheExcessAndAtTheMinuteBoundary)
{
    writeFront(frontName(kMinute0), 25, telemetryOn(25));
    writeFront(frontName(kMinute1), 20, telemetryOn(20));
    const MinuteDurations durations = {{kMinute0, seconds(2.0)}, {kMinute1, seconds(2.0)}};

    // The first file has 25 frames, or 2.5 s, against a minute of 2.0 s, so its excess is 0.5 s
    // and its samples start at -0.5.
    const double excess = TL::clipExcessDuration({path(frontName(kMinute0))}, durations);
    EXPECT_NEAR(excess, 0.5, 0.01);

    const auto samples = TL::loadTelemetry(dir.path(), durations);
    ASSERT_EQ(samples.size(), 45u);
    expectDistinctIds(samples);
    const auto t = times(samples);
    EXPECT_NEAR(t[0], -excess, 1e-3);
    EXPECT_NEAR(t[24], -excess + 2.4, 1e-3);
    // The second file starts at its minute boundary, 2.0 s, and its frame 19 lands at 2.0 + 1.9 =
    // 3.9.
    EXPECT_NEAR(t[25], 2.0, 1e-3);
    EXPECT_NEAR(t[44], 3.9, 1e-3);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto &s = samples[i];
        EXPECT_EQ(s.time.timescale(), 600);
        // Steering equals the frame index within each file, so it restarts at 0 for sample 25.
        EXPECT_EQ(s.steeringAngle, float(i < 25 ? i : i - 25));
        EXPECT_NEAR(s.speedKMH, 36.0, 1e-9); // smoothed (45 samples), but constant
        EXPECT_EQ(s.gearState, TelemetrySample::GearState::drive);
        EXPECT_EQ(s.autopilotState, TelemetrySample::AutopilotState::autosteer);
        EXPECT_EQ(s.latitude, 37.5);
        EXPECT_EQ(s.longitude, -122.25);
        EXPECT_EQ(s.heading, 90.0);
        EXPECT_EQ(s.accelZ, 9.75f);
    }
}

TEST_F(TelemetryLoaderFiles, MissingFrontMinuteLeavesAGap)
{
    writeFront(frontName(kMinute0), 20, telemetryOn(20));
    writeFront(frontName(kMinute2), 20, telemetryOn(20));
    // Minute 1 has no front file but lasts 1.5 s. With durations, the third minute starts at 2.0 +
    // 1.5 = 3.5; without them, only the first file's 2.0 s comes before it.
    const MinuteDurations durations = {
        {kMinute0, seconds(2.0)}, {kMinute1, seconds(1.5)}, {kMinute2, seconds(2.0)}};

    const struct {
        const char *name;
        MinuteDurations durations;
        double secondFileStart;
    } cases[] = {
        {"with minute durations", durations, 3.5},
        {"without: running offset", {}, 2.0},
    };
    for (const auto &c : cases) {
        const auto t = times(TL::loadTelemetry(dir.path(), c.durations));
        ASSERT_EQ(t.size(), 40u) << c.name;
        EXPECT_NEAR(t[0], 0.0, 1e-3) << c.name;
        EXPECT_NEAR(t[20], c.secondFileStart, 1e-3) << c.name;
        EXPECT_NEAR(t[39], c.secondFileStart + 1.9, 1e-3) << c.name;
    }
}

TEST_F(TelemetryLoaderFiles, PayloadsOnEveryThirdFrameStartAtTheFileOffset)
{
    // Only frames 3 to 27 carry telemetry, yet the first sample sits at 0 and the next at 0.3 s,
    // the gap between frames 3 and 6.
    writeFront(frontName(kMinute0), 30, telemetryOn(30, 3, 3));
    const auto samples = TL::loadTelemetry(dir.path(), {});
    ASSERT_EQ(samples.size(), 9u);
    expectDistinctIds(samples);
    EXPECT_NEAR(samples[0].time.seconds(), 0.0, 1e-3);
    EXPECT_NEAR(samples[1].time.seconds(), 0.3, 1e-3);
    EXPECT_EQ(samples[0].steeringAngle, 3.f);
    EXPECT_NEAR(samples[0].speedKMH, 36.0, 1e-4); // 9 samples: unsmoothed
}

TEST_F(TelemetryLoaderFiles, FileWithoutTelemetryStillTakesItsDuration)
{
    // The first file has frames but no telemetry, and its probed 2.0 s still shifts where the
    // second file's samples start.
    writeFront(frontName(kMinute0), 20, {});
    writeFront(frontName(kMinute1), 20, telemetryOn(20));
    const auto t = times(TL::loadTelemetry(dir.path(), {}));
    ASSERT_EQ(t.size(), 20u);
    EXPECT_NEAR(t[0], MediaProbe::duration(path(frontName(kMinute0))).seconds(), 1e-3);
    EXPECT_NEAR(t[0], 2.0, 0.01);
}

TEST_F(TelemetryLoaderFiles, ChoosesFrontMp4FilesByName)
{
    writeFront(QStringLiteral("2024-03-01_10-16-00-front.MP4"), 5, telemetryOn(5));
    const QString source = path(QStringLiteral("2024-03-01_10-16-00-front.MP4"));
    // Not front files: other extensions and cameras, "front" in another case, hidden names, a
    // folder, a link to nothing and a front file one folder down.
    for (const char *name : {"2024-03-01_10-15-00-front.mov", "2024-03-01_10-15-00-back.mp4",
                             "2024-03-01_10-15-00-Front.mp4", "._2024-03-01_10-15-00-front.mp4",
                             ".2024-03-01_10-14-00-front.mp4"})
        ASSERT_TRUE(QFile::copy(source, path(QString::fromUtf8(name))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("2024-03-01_10-14-00-front.mp4")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("front")));
    ASSERT_TRUE(QFile::copy(source, path(QStringLiteral("front/2024-03-01_10-13-00-front.mp4"))));
    ASSERT_TRUE(
        QFile::link(path(QStringLiteral("gone.mp4")), path(QStringLiteral("2024-03-01_10-12-00-front.mp4"))));
    // A link to a front file counts as one; names sort plainly: upper-case "Z" before "a".
    ASSERT_TRUE(QFile::link(source, path(QStringLiteral("2024-03-01_10-17-00-front.mp4"))));
    // Only three entries qualify: the upper-case .MP4 file, the -Z copy and the link to a front
    // file.
    ASSERT_TRUE(QFile::copy(source, path(QStringLiteral("2024-03-01_10-16-00-front-Z.mp4"))));

    EXPECT_EQ(TL::frontFiles(dir.path()),
              QStringList({path(QStringLiteral("2024-03-01_10-16-00-front-Z.mp4")),
                           path(QStringLiteral("2024-03-01_10-16-00-front.MP4")),
                           path(QStringLiteral("2024-03-01_10-17-00-front.mp4"))}));
    // Each qualifying file has 5 frames, so 15 samples show that nothing else was decoded.
    EXPECT_EQ(TL::loadTelemetry(dir.path(), {}).size(), 15u);
    // A folder that does not exist yields an empty list and no samples.
    EXPECT_TRUE(TL::frontFiles(path(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(TL::loadTelemetry(path(QStringLiteral("missing")), {}).empty());
}

TEST_F(TelemetryLoaderFiles, GeneratedEventDecodesEveryFrontFrame)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 12;
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
    // Minute 0's front file gets 0.5 extra seconds, which at 12 fps is 30 frames against 24 in
    // minute 1, for 54 samples in all.
    spec.extraSeconds = {{{QStringLiteral("front"), 0}, 0.5}};
    QString error;
    const QString folder = sample::writeEvent(dir.path(), spec, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();

    // The shortest file of each minute, as the camera sources compute it.
    MinuteDurations durations;
    // Keeps the shortest duration of any camera for each minute key, so the front file's extra 0.5
    // s becomes its excess.
    for (const QFileInfo &info : QDir(folder).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files)) {
        const MediaTime d = MediaProbe::duration(info.filePath());
        auto [it, inserted] = durations.emplace(TL::minuteKey(info.filePath()), d);
        if (!inserted && d < it->second)
            it->second = d;
    }
    ASSERT_EQ(durations.size(), 2u);

    const QStringList files = TL::frontFiles(folder);
    ASSERT_EQ(files.size(), 2);
    const double excess = TL::clipExcessDuration(files, durations);
    EXPECT_NEAR(excess, 0.5, 0.05);

    const auto samples = TL::loadTelemetry(folder, durations);
    ASSERT_EQ(samples.size(), size_t(30 + 24));
    EXPECT_NEAR(samples.front().time.seconds(), -excess, 1e-3);
    // Sample 30 is the first of minute 1 and sits at the duration held by the map's first entry.
    EXPECT_NEAR(samples[30].time.seconds(), durations.begin()->second.seconds(), 1e-3);
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_LT(samples[i - 1].time, samples[i].time) << i;
    for (const auto &s : samples) {
        EXPECT_TRUE(s.gearState.has_value());
        EXPECT_TRUE(std::isfinite(s.speedKMH));
        // A latitude of 0 would mean the position was read as absent.
        EXPECT_NE(s.latitude, 0.0);
    }
}

// An H.265 file assembled from bytes: hvc1 sample entry, parameter sets, prefix SEI units and
// slices, including a TSA_R slice whose first byte (0x06) the combined rules would mistake for
// an H.264 SEI.
TEST_F(TelemetryLoaderFiles, H265StreamDecodesLikeH264)
{
    using namespace tbytes;
    auto message = [](float speed, float steering) {
        return fixed32Field(4, speed) + fixed32Field(6, steering);
    };
    const Bytes vps = {0x40, 0x01, 0x0C, 0x01}, sps = {0x42, 0x01, 0x01, 0x01},
                pps = {0x44, 0x01, 0xC1, 0x72};
    const Bytes idr = {0x26, 0x01, 0xAF, 0x00}, tsa = {0x06, 0x01, 0xD0, 0x00},
                trail = {0x02, 0x01, 0xD0, 0x00};
    // The speed-1 SEI precedes the IDR slice (frame 0), the TSA_R slice is frame 1 with no SEI,
    // and the next two SEIs precede trailing slices 2 and 3, so samples fall on frames 0, 2 and 3.
    const Bytes mdat = stream({vps, sps, pps, h265Sei(message(1, 0)), idr, tsa, h265Sei(message(2, 2)), trail,
                               h265Sei(message(3, 3)), trail});
    const Bytes file = box("ftyp", text("isom") + be32(0) + text("isomhvc1")) + movieWithSampleEntry("hvc1") +
                       box("mdat", mdat);
    QFile out(path(frontName(kMinute0)));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char *>(file.data()), qint64(file.size()));
    out.close();

    const MediaInfo info = MediaProbe::probe(out.fileName());
    // Expected times use the rate the loader derives from the probe, so the checks follow whatever
    // rate the movie box yields.
    const double rate = TL::frameRate(info.hasVideo, info.nominalFrameRate);
    const auto samples = TL::loadTelemetry(dir.path(), {});
    ASSERT_EQ(samples.size(), 3u);
    const int frames[] = {0, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        // Speeds of 1, 2 and 3 m/s read as 3.6, 7.2 and 10.8 km/h.
        EXPECT_NEAR(samples[i].speedKMH, 3.6 * double(i + 1), 1e-5);
        EXPECT_NEAR(samples[i].time.seconds(), frames[i] / rate, 1e-3) << i;
    }
    EXPECT_EQ(samples[2].steeringAngle, 3.f);
}

TEST_F(TelemetryLoaderFiles, GpsSpeedIsEstimatedOnlyWithinAFile)
{
    auto moving = [](int frames) {
        auto t = telemetryOn(frames);
        for (size_t i = 0; i < t.size(); ++i) {
            // A vehicle speed of 0 leaves speed to the GPS estimate, and each frame moves 0.0001°
            // north.
            t[i]->vehicleSpeedMPS = 0;
            t[i]->latitude = 37.0 + 0.0001 * double(i);
        }
        return t;
    };
    writeFront(frontName(kMinute0), 10, moving(10));
    writeFront(frontName(kMinute1), 10, moving(10));
    const auto samples = TL::loadTelemetry(dir.path(), {}); // 20 samples: unsmoothed
    ASSERT_EQ(samples.size(), 20u);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Each file's first sample has no earlier position in the same file, so it reads 0 even
        // though the previous file's last frame is just before it. The others see 111.2 m/s, or
        // about 400.3 km/h.
        if (i % 10 == 0)
            EXPECT_EQ(samples[i].speedKMH, 0.0) << i;
        else
            EXPECT_NEAR(samples[i].speedKMH, 400.3, 0.5) << i; // 11.12 m in 0.1 s
    }
}

TEST(TelemetryLoaderNames, FrontFilesSortByCodePointLikeEveryOtherFileList)
{
    QTemporaryDir dir;
    // U+FF5E sorts before U+1F600 by code point, after it by UTF-16 units; a decomposed "é"
    // sorts as the composed one (after "f", where a bare "e" would come before it).
    const QStringList names{QString::fromUtf8("2024-03-01_10-16-00-\U0001F600-front.mp4"),
                            QString::fromUtf8("2024-03-01_10-16-00-\uFF5E-front.mp4"),
                            QString::fromUtf8("2024-03-01_10-16-00-e\u0301-front.mp4"),
                            QString::fromUtf8("2024-03-01_10-16-00-f-front.mp4")};
    for (const QString &name : names) {
        // Opening for writing creates an empty file; the listing needs only the names.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The expected order is the reverse of the order in which the names were written.
    EXPECT_EQ(TelemetryLoader::frontFiles(dir.path()),
              (QStringList{dir.filePath(names[3]), dir.filePath(names[2]), dir.filePath(names[1]),
                           dir.filePath(names[0])}));
}

} // namespace telemetry_loader_test
