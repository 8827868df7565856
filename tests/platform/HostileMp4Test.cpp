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

#include "sample/SampleFootage.h"
#include "support/HostileMp4.h"
#include "support/Mp4Damage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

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
