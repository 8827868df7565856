// MP4 files whose headers claim far more than the file holds, as mutated copies found on a
// drive may: every reader refuses them before libavformat builds an index from the claims,
// while intact fragmented files keep working.

#include "platform/FrameGrabber.h"
#include "platform/MediaInput.h"
#include "platform/MediaProbe.h"
#include "platform/media/DecodeCheck.h"
#include "platform/media/FrameTimestampIndex.h"
#include "platform/media/MediaReader.h"
#include "platform/media/Mp4SampleTable.h"

#include "telemetry/TelemetryLoader.h"

#include "sample/SampleFootage.h"
#include "support/HostileMp4.h"
#include "support/Mp4Damage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QHash>
#include <QMutex>

#include <functional>

namespace hostile_mp4_test
{

namespace
{

long hostileMaxResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int decodedFrames(const QString &path)
{
    auto reader = MediaReader::open(path, MediaReader::Mode::Decode);
    if (!reader)
        return -1;
    int frames = 0;
    while (reader->nextVideoFrame())
        ++frames;
    return frames;
}

size_t indexedFrames(const QString &path)
{
    CompositionLayout::Builder builder;
    builder.appendFile(path, MediaTime::zero(), MediaTime(1, 1));
    return FrameTimestampIndex::build(*builder.build()).size();
}

class HostileMp4 : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MediaProbe::clearCache();
        sample::FileSpec spec;
        spec.size = QSize(32, 32);
        spec.fps = 10;
        spec.frames = 10;
        plain = dir.filePath(QStringLiteral("plain.mp4"));
        fragmented = dir.filePath(QStringLiteral("fragmented.mp4"));
        ASSERT_TRUE(sample::writeCameraFile(plain, spec));
        ASSERT_TRUE(hostilemp4::writeFragmentedCopy(plain, fragmented));
    }

    QTemporaryDir dir;
    QString plain;
    QString fragmented;
};

} // namespace

TEST_F(HostileMp4, IntactFragmentedFilesStillOpen)
{
    EXPECT_LT(QFileInfo(fragmented).size(), 4096);
    for (const QString &path : {plain, fragmented}) {
        const MediaInfo info = MediaProbe::probe(path);
        EXPECT_TRUE(info.opened) << path.toStdString();
        EXPECT_TRUE(info.hasVideo) << path.toStdString();
        EXPECT_EQ(info.duration, MediaTime(1, 1)) << path.toStdString();
        EXPECT_EQ(decodedFrames(path), 10) << path.toStdString();
        EXPECT_EQ(indexedFrames(path), 10u) << path.toStdString();
    }
    using namespace hostilemp4;
    const QByteArray bytes = readAll(fragmented);
    MemoryByteSource source({reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())});
    const Mp4SampleTable::Claims claims = Mp4SampleTable::readClaims(source);
    EXPECT_TRUE(claims.isoMedia);
    EXPECT_EQ(claims.samples, 10u);
    EXPECT_TRUE(claims.problem.isEmpty()) << claims.problem.toStdString();
    EXPECT_FALSE(Mp4SampleTable::refusal(claims, uint64_t(bytes.size())));
}

TEST_F(HostileMp4, HeadersClaimingMoreThanTheFileHoldsAreRefusedBeforeIndexing)
{
    using namespace hostilemp4;
    const struct {
        const char *name;
        bool fragmentedSource;
        std::function<bool(QByteArray &)> damage;
    } cases[] = {
        {"trun count 0x05555554", true,
         [](QByteArray &b) {
             const auto trun = payloadOf(b, "trun");
             if (trun)
                 setBe32(b, *trun + 4, 0x05555554);
             return trun.has_value();
         }},
        {"trun without per-sample fields claiming 2.7 GB", true,
         [](QByteArray &b) {
             const auto trun = payloadOf(b, "trun");
             if (!trun)
                 return false;
             // Only the data offset and the first sample's flags: every sample takes the
             // fragment's default size, so nothing in the file stops the count.
             const uint32_t flags = be32At(b, *trun) & 0x5;
             setBe32(b, *trun, flags);
             setBe32(b, *trun + 4, 2'700'000);
             return true;
         }},
        {"constant sample size with 0x0A000000 samples", false,
         [](QByteArray &b) {
             const auto stsz = payloadOf(b, "stsz");
             if (stsz) {
                 setBe32(b, *stsz + 4, 1);
                 setBe32(b, *stsz + 8, 0x0A000000);
             }
             return stsz.has_value();
         }},
        {"chunk offsets beyond their box", false,
         [](QByteArray &b) {
             const auto stco = payloadOf(b, "stco");
             if (stco)
                 setBe32(b, *stco + 4, 0x20000000);
             return stco.has_value();
         }},
        {"sample sizes beyond their box", false,
         [](QByteArray &b) {
             const auto stsz = payloadOf(b, "stsz");
             if (stsz)
                 setBe32(b, *stsz + 8, 0x00FFFFFF);
             return stsz.has_value();
         }},
    };
    const long before = hostileMaxResidentKiB();
    int n = 0;
    for (const auto &c : cases) {
        QByteArray bytes = readAll(c.fragmentedSource ? fragmented : plain);
        ASSERT_TRUE(c.damage(bytes)) << c.name;
        const QString path = dir.filePath(QStringLiteral("hostile-%1.mp4").arg(n++));
        ASSERT_TRUE(writeAll(path, bytes)) << c.name;

        QString error;
        EXPECT_FALSE(MediaInput::open(path, MediaInput::Kind::Video, &error)) << c.name;
        EXPECT_TRUE(error.contains(QStringLiteral("cannot be trusted")))
            << c.name << ": " << error.toStdString();
        EXPECT_FALSE(MediaInput::open(path, MediaInput::Kind::Audio)) << c.name;
        EXPECT_FALSE(MediaProbe::probe(path).opened) << c.name;
        EXPECT_EQ(decodedFrames(path), -1) << c.name;
        EXPECT_EQ(indexedFrames(path), 0u) << c.name;
    }
    EXPECT_LT(hostileMaxResidentKiB() - before, 64 * 1024) << "memory must not follow the claims";
}

// Reads of a source, counted.
class CountingBytes final : public ByteSource
{
  public:
    explicit CountingBytes(const QByteArray &bytes)
        : m_inner({reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())})
    {
    }
    uint64_t size() const override { return m_inner.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override
    {
        ++reads;
        return m_inner.readAt(offset, out);
    }
    int reads = 0;

  private:
    MemoryByteSource m_inner;
};

TEST_F(HostileMp4, ShapesTheDemuxerReadsAnywhereAreCheckedWhereverTheyAre)
{
    using namespace hostilemp4;
    const struct {
        const char *name;
        std::function<bool(QByteArray &)> damage;
    } cases[] = {
        {"an edit list showing the media 100,000 times",
         [&](QByteArray &b) {
             const QString copy = dir.filePath(QStringLiteral("repeated.mp4"));
             if (!writeAll(copy, readAll(plain)) || !mp4damage::repeatMedia(copy, 100'000))
                 return false;
             b = readAll(copy);
             return true;
         }},
        {"a fragment inside the movie header",
         [&](QByteArray &b) {
             b = readAll(fragmented);
             const auto trun = payloadOf(b, "trun");
             const auto moov = mp4damage::findBox(b, QStringLiteral("moov"));
             if (!trun || !moov)
                 return false;
             setBe32(b, *trun + 4, 0x05555554);
             // The movie header grows over the fragment that follows it.
             const qsizetype next = *moov + qsizetype(be32At(b, *moov));
             if (b.mid(next + 4, 4) != "moof")
                 return false;
             setBe32(b, *moov, be32At(b, *moov) + be32At(b, next));
             return true;
         }},
        {"a track fragment longer than its fragment",
         [&](QByteArray &b) {
             b = readAll(fragmented);
             const auto trun = payloadOf(b, "trun");
             const auto traf = payloadOf(b, "traf");
             if (!trun || !traf)
                 return false;
             setBe32(b, *trun + 4, 0x05555554);
             setBe32(b, *traf - 8, be32At(b, *traf - 8) + 4096);
             return true;
         }},
    };
    const long before = hostileMaxResidentKiB();
    int n = 0;
    for (const auto &c : cases) {
        QByteArray bytes;
        ASSERT_TRUE(c.damage(bytes)) << c.name;
        EXPECT_LT(bytes.size(), 2 * 1024 * 1024) << c.name;
        const QString path = dir.filePath(QStringLiteral("shape-%1.mp4").arg(n++));
        ASSERT_TRUE(writeAll(path, bytes)) << c.name;
        QString error;
        EXPECT_FALSE(MediaInput::open(path, MediaInput::Kind::Video, &error)) << c.name;
        EXPECT_TRUE(error.contains(QStringLiteral("cannot be trusted")))
            << c.name << ": " << error.toStdString();
        EXPECT_FALSE(MediaProbe::probe(path).opened) << c.name;
        EXPECT_EQ(decodedFrames(path), -1) << c.name;
    }
    EXPECT_LT(hostileMaxResidentKiB() - before, 64 * 1024) << "memory must not follow the claims";
}

TEST_F(HostileMp4, AFileTrailedByAMillionPaddingBoxesKeepsItsVideoAndIsReadInFewReads)
{
    using namespace hostilemp4;
    QByteArray bytes = readAll(plain);
    QByteArray padding(8, '\0');
    setBe32(padding, 0, 8);
    padding.replace(4, 4, "free");
    bytes += padding.repeated(1'100'000);
    const QString path = dir.filePath(QStringLiteral("padded.mp4"));
    ASSERT_TRUE(writeAll(path, bytes));

    CountingBytes source(bytes);
    const Mp4SampleTable::Claims claims = Mp4SampleTable::readClaims(source);
    EXPECT_FALSE(Mp4SampleTable::refusal(claims, uint64_t(bytes.size())))
        << Mp4SampleTable::refusal(claims, uint64_t(bytes.size()))->toStdString();
    EXPECT_EQ(claims.samples, 10u);
    EXPECT_LT(source.reads, 1000) << "reads in proportion to the file's size, not one per box";

    EXPECT_TRUE(MediaProbe::probe(path).opened);
    EXPECT_EQ(decodedFrames(path), 10);
}

namespace
{
// The file with `count` empty padding boxes right after its movie header; chunk offsets that
// point past the header are moved along with the media data.
QByteArray paddedAfterMovieHeader(QByteArray bytes, int count)
{
    const std::optional<qsizetype> moov = mp4damage::findBox(bytes, QStringLiteral("moov"));
    if (!moov)
        return {};
    const qsizetype end = *moov + qsizetype(mp4damage::readBe32(bytes, *moov));
    const uint32_t added = uint32_t(count) * 8;
    for (int n = 0;; ++n) {
        const std::optional<qsizetype> stco = hostilemp4::payloadOf(bytes, "stco", n);
        if (!stco || *stco >= end)
            break;
        const uint32_t entries = mp4damage::readBe32(bytes, *stco + 4);
        for (uint32_t i = 0; i < entries; ++i) {
            const qsizetype at = *stco + 8 + qsizetype(i) * 4;
            const uint32_t offset = mp4damage::readBe32(bytes, at);
            if (offset >= uint32_t(end))
                mp4damage::writeBe32(bytes, at, offset + added);
        }
    }
    QByteArray padding(8, '\0');
    mp4damage::writeBe32(padding, 0, 8);
    padding.replace(4, 4, "free");
    bytes.insert(end, padding.repeated(count));
    return bytes;
}

// What every reader of camera files makes of one: the probe, the thumbnail, the decoded
// frames, the frame index and the telemetry.
struct ReadOut {
    bool opened = false;
    MediaTime duration;
    QSize size;
    int frames = -1;
    size_t indexed = 0;
    QImage thumbnail;
    std::optional<std::vector<TelemetryLoader::SeiPayload>> telemetry;
};

ReadOut readOut(const QString &path)
{
    MediaProbe::clearCache();
    ReadOut out;
    const MediaInfo info = MediaProbe::probe(path);
    out.opened = info.opened;
    out.duration = info.duration;
    out.size = info.naturalSize;
    out.frames = decodedFrames(path);
    out.indexed = indexedFrames(path);
    if (auto grabber = FrameGrabber::open(path)) {
        if (auto frame = grabber->copyImage(MediaTime(1, 2), {}))
            out.thumbnail = frame->image;
    }
    const QByteArray bytes = hostilemp4::readAll(path);
    MemoryByteSource source({reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())});
    out.telemetry = TelemetryLoader::readSeiPayloads(source);
    return out;
}
} // namespace

TEST_F(HostileMp4, PaddingAfterTheMovieHeaderIsReadWithoutALookAtTheSizePerBoxAndChangesNothing)
{
    sample::FileSpec spec;
    spec.size = QSize(32, 32);
    spec.fps = 10;
    spec.frames = 10;
    for (const sample::TelemetryFrame &frame : sample::simulateDrive(10, 10, 3))
        spec.telemetry.push_back(frame);
    const QString camera = dir.filePath(QStringLiteral("camera.mp4"));
    ASSERT_TRUE(sample::writeCameraFile(camera, spec));
    const QByteArray bytes = hostilemp4::readAll(camera);
    const QString padded = dir.filePath(QStringLiteral("padded-after-moov.mp4"));
    const QString trailing = dir.filePath(QStringLiteral("padded-at-the-end.mp4"));
    constexpr int kBoxes = 200'000;
    ASSERT_TRUE(hostilemp4::writeAll(padded, paddedAfterMovieHeader(bytes, kBoxes)));
    QByteArray tail = bytes;
    {
        QByteArray box(8, '\0');
        mp4damage::writeBe32(box, 0, 8);
        box.replace(4, 4, "free");
        tail += box.repeated(kBoxes);
    }
    ASSERT_TRUE(hostilemp4::writeAll(trailing, tail));

    QMutex mutex;
    QHash<QString, int> sizeLooks;
    QHash<QString, int> reads;
    const MediaInput::ScopedTestHooks hooks(
        {},
        [&](const QString &path, int64_t, int) {
            QMutexLocker lock(&mutex);
            ++reads[path];
        },
        [&](const QString &path) {
            QMutexLocker lock(&mutex);
            ++sizeLooks[path];
        });
    const ReadOut plain = readOut(camera);
    ASSERT_TRUE(plain.opened);
    ASSERT_EQ(plain.frames, 10);
    ASSERT_FALSE(plain.thumbnail.isNull());
    ASSERT_TRUE(plain.telemetry && !plain.telemetry->empty());
    const int plainLooks = sizeLooks.value(camera);
    ASSERT_GT(plainLooks, 0);
    for (const QString &path : {padded, trailing}) {
        SCOPED_TRACE(path.toStdString());
        const ReadOut read = readOut(path);
        EXPECT_EQ(read.opened, plain.opened);
        EXPECT_EQ(read.duration, plain.duration);
        EXPECT_EQ(read.size, plain.size);
        EXPECT_EQ(read.frames, plain.frames);
        EXPECT_EQ(read.indexed, plain.indexed);
        EXPECT_EQ(read.thumbnail, plain.thumbnail);
        EXPECT_EQ(read.telemetry, plain.telemetry);
        // The size is looked up once per opening of the file, as for the file without padding,
        // not once per box.
        EXPECT_LE(sizeLooks.value(path), plainLooks);
        // And the padding that ends the file is not read at all: the demuxer stops where the
        // boxes that carry something end.
        EXPECT_LE(reads.value(path), reads.value(camera));
    }
}

TEST_F(HostileMp4, OpeningHasADeadline)
{
    QString error;
    EXPECT_FALSE(MediaInput::open(fragmented, MediaInput::Kind::Video, &error, std::chrono::milliseconds(0)));
    EXPECT_EQ(error, QStringLiteral("Timed out reading the media header."));
    auto input = MediaInput::open(fragmented, MediaInput::Kind::Video, &error);
    ASSERT_TRUE(input) << error.toStdString();
    EXPECT_TRUE(input->findStreamInfo(&error)) << error.toStdString();
}

// A file that passes the header check but reads slowly past its start (a failing stretch of a
// drive, or any file that keeps the reading busy): every tool gives up within its own deadline,
// measured on an injected clock, with a clear error; the same file read at full speed works.
TEST_F(HostileMp4, SlowReadingPastTheHeaderIsGivenUpWithinEachToolsDeadline)
{
    sample::FileSpec spec;
    spec.frames = 72;
    spec.bitRate = 2'000'000;
    const QString path = dir.filePath(QStringLiteral("slow.mp4"));
    ASSERT_TRUE(sample::writeCameraFile(path, spec));
    const auto later = hostilemp4::laterMedia(hostilemp4::readAll(path));
    ASSERT_TRUE(later);
    const auto oneRead = std::chrono::seconds(100);
    auto layout = [&] {
        CompositionLayout::Builder builder;
        builder.appendFile(path, MediaTime::zero(), MediaTime(2, 1));
        return builder.build();
    };
    const QString timedOut = QStringLiteral("Timed out reading the media file.");

    { // At full speed every tool reads it whole.
        hostilemp4::SlowDrive drive(path, later->first, later->second, std::chrono::seconds(0));
        QString error;
        EXPECT_TRUE(
            FrameGrabber::grab(path, MediaTime(19, 10), FrameGrabber::withTolerance({}, 0.01), &error))
            << error.toStdString();
        EXPECT_EQ(FrameTimestampIndex::build(*layout(), nullptr, FrameTimestampIndex::Source::packets).size(),
                  72u);
        EXPECT_EQ(decodedFrames(path), 72);
        const DecodeCheck check = DecodeCheck::run(path, MediaTime::zero(), MediaTime(2, 1));
        EXPECT_EQ(check.packets, 72);
        EXPECT_FALSE(check.stopped);
    }
    struct Case {
        const char *tool;
        std::chrono::milliseconds deadline;
        std::function<QString()> run; // the error; empty when the tool read the file
    };
    const std::vector<Case> cases = {
        {"thumbnail", FrameGrabber::kGrabDeadline,
         [&] {
             QString error;
             return FrameGrabber::grab(path, MediaTime(19, 10), FrameGrabber::withTolerance({}, 0.01), &error)
                        ? QString()
                        : error;
         }},
        {"frame index", FrameTimestampIndex::kFileDeadline,
         [&] {
             return FrameTimestampIndex::build(*layout(), nullptr, FrameTimestampIndex::Source::packets)
                            .empty()
                        ? timedOut
                        : QString();
         }},
        {"export decode", std::chrono::milliseconds(30000),
         [&] {
             auto reader = MediaReader::open(path, MediaReader::Mode::Decode);
             if (!reader)
                 return QStringLiteral("not opened");
             reader->limitWork(std::chrono::milliseconds(30000));
             int frames = 0;
             while (reader->nextVideoFrame())
                 ++frames;
             return frames == 72 ? QString() : reader->errorString();
         }},
        {"copy check", DecodeCheck::kBudget,
         [&] {
             const DecodeCheck check = DecodeCheck::runEnds(path, MediaTime::zero(), MediaTime(2, 1));
             return check.stopped ? check.error : QString();
         }},
        {"copy check of every packet", DecodeCheck::kBudget,
         [&] {
             const DecodeCheck check = DecodeCheck::runCopied(path, MediaTime::zero(), MediaTime(2, 1));
             return check.stopped ? check.error : QString();
         }},
    };
    for (const Case &c : cases) {
        hostilemp4::SlowDrive drive(path, later->first, later->second, oneRead);
        EXPECT_EQ(c.run(), timedOut) << c.tool;
        EXPECT_GT(drive.elapsed().count(), 0) << c.tool;
        EXPECT_LE(drive.elapsed(), c.deadline + oneRead) << c.tool << ": one read past the deadline at most";
    }

    // A drive slow from the first byte: the probe gives up on the header within its deadline.
    MediaProbe::clearCache();
    hostilemp4::SlowDrive drive(path, 0, QFileInfo(path).size(), std::chrono::seconds(20));
    EXPECT_FALSE(MediaProbe::probe(path).opened);
    EXPECT_LE(drive.elapsed(), MediaInput::kHeaderDeadline + std::chrono::seconds(20));
}

} // namespace hostile_mp4_test
