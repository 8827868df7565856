#include "platform/media/FrameTimestampIndex.h"
#include "platform/MediaProbe.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/Mp4SampleTable.h"

#include "sample/SampleFootage.h"
#include "support/Mp4Remux.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace frame_timestamp_index_test
{

namespace
{

std::vector<MediaTime> tenths(std::initializer_list<std::pair<int, int>> spans)
{
    std::vector<MediaTime> out;
    for (const auto &[from, to] : spans)
        for (int k = from; k <= to; ++k)
            out.emplace_back(k, 10);
    return out;
}

} // namespace

TEST(FrameTimestampIndex, ListsTheFramesOfTheUsedPartsAndSkipsGapsAndUnreadableFiles)
{
    QTemporaryDir dir;
    MediaProbe::clearCache();
    sample::FileSpec spec;
    spec.fps = 10;
    spec.frames = 20;
    const QString plain = dir.filePath("plain.mp4");
    ASSERT_TRUE(sample::writeCameraFile(plain, spec));
    const QString cut = dir.filePath("cut.mp4");
    ASSERT_TRUE(remuxShifted(plain, cut, -0.55)); // presents 14 frames, from the one at 0.6 s

    CompositionLayout::Builder builder;
    ASSERT_TRUE(builder.appendFile(cut, MediaTime(2, 10), MediaTime(1, 1)));     // 0.0 .. 1.0
    builder.appendEmpty(MediaTime(5, 10));                                       // 1.0 .. 1.5
    ASSERT_TRUE(builder.appendFile(plain, MediaTime::zero(), MediaTime(5, 10))); // 1.5 .. 2.0
    ASSERT_TRUE(builder.appendFile(plain, MediaTime(15, 10), MediaTime(5, 10))); // 2.0 .. 2.5
    ASSERT_TRUE(builder.appendFile(cut, MediaTime::zero(), MediaTime(3, 10)));   // 2.5 .. 2.8
    const auto layout = builder.build();

    // Camera files are indexed from their header; every packet read gives the same times.
    EXPECT_TRUE(Mp4SampleTable::presentsAtDecodeTimes(plain, 1));
    EXPECT_TRUE(Mp4SampleTable::presentsAtDecodeTimes(cut, 1));
    EXPECT_EQ(FrameTimestampIndex::build(*layout), tenths({{0, 9}, {15, 27}}));
    EXPECT_EQ(FrameTimestampIndex::build(*layout, nullptr, FrameTimestampIndex::Source::packets),
              tenths({{0, 9}, {15, 27}}));

    // A file whose presentation starts late (an empty leading edit) starts at file time 0.
    const QString late = dir.filePath("late.mp4");
    ASSERT_TRUE(remuxShifted(plain, late, 0.5));
    CompositionLayout::Builder whole;
    ASSERT_TRUE(whole.appendFile(late, MediaTime::zero(), MediaProbe::duration(late)));
    EXPECT_EQ(FrameTimestampIndex::build(*whole.build()), tenths({{0, 19}}));
    EXPECT_EQ(FrameTimestampIndex::build(*whole.build(), nullptr, FrameTimestampIndex::Source::packets),
              tenths({{0, 19}}));

    // A file that turns unreadable after the layout was made leaves its ranges empty; the
    // frames after it keep their times.
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a movie");
    file.close();
    EXPECT_EQ(FrameTimestampIndex::build(*layout), tenths({{0, 9}, {25, 27}}));
    EXPECT_FALSE(Mp4SampleTable::presentsAtDecodeTimes(plain, 1));
    EXPECT_TRUE(FrameTimestampIndex::build(*CompositionLayout::Builder().build()).empty());
}

TEST(FrameTimestampIndex, FramesStoredOutOfPresentationOrderAreListedInOrder)
{
    QTemporaryDir dir;
    MediaProbe::clearCache();
    sample::FileSpec spec;
    spec.fps = 10;
    spec.frames = 20;
    spec.bFrames = 2;
    const QString file = dir.filePath("reordered.mp4");
    ASSERT_TRUE(sample::writeCameraFile(file, spec));

    // The file really stores frames out of presentation order.
    AVFormatContext *opened = nullptr;
    ASSERT_GE(avformat_open_input(&opened, file.toLocal8Bit().constData(), nullptr, nullptr), 0);
    ffmpeg::InputPtr format(opened);
    const ffmpeg::PacketPtr pkt(av_packet_alloc());
    bool reordered = false;
    int64_t last = INT64_MIN;
    while (av_read_frame(format.get(), pkt.get()) >= 0) {
        reordered = reordered || pkt->pts < last;
        last = pkt->pts;
        av_packet_unref(pkt.get());
    }
    format.reset();
    ASSERT_TRUE(reordered);
    // Its header stores composition offsets, so its packets are read.
    EXPECT_FALSE(Mp4SampleTable::presentsAtDecodeTimes(file, 1));

    const MediaTime duration = MediaProbe::duration(file);
    ASSERT_EQ(duration, MediaTime(2, 1));
    CompositionLayout::Builder builder;
    ASSERT_TRUE(builder.appendFile(file, MediaTime::zero(), duration));
    ASSERT_TRUE(builder.appendFile(file, MediaTime(1, 1), MediaTime(5, 10)));
    EXPECT_EQ(FrameTimestampIndex::build(*builder.build()), tenths({{0, 19}, {20, 24}}));
}

TEST(Mp4SampleTable, AnswersOnlyForTheTrackAskedFor)
{
    QTemporaryDir dir;
    sample::FileSpec spec;
    spec.frames = 3;
    const QString file = dir.filePath("clip.mp4");
    ASSERT_TRUE(sample::writeCameraFile(file, spec));
    EXPECT_TRUE(Mp4SampleTable::presentsAtDecodeTimes(file, 1));
    EXPECT_FALSE(Mp4SampleTable::presentsAtDecodeTimes(file, 2));
    EXPECT_FALSE(Mp4SampleTable::presentsAtDecodeTimes(dir.filePath("missing.mp4"), 1));
    EXPECT_FALSE(Mp4SampleTable::presentsAtDecodeTimes(dir.path(), 1));

    // A header cut short, and one whose box claims more bytes than the file has.
    QFile source(file);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const qsizetype moov = bytes.indexOf("moov") - 4;
    ASSERT_GT(moov, 0);
    QFile cut(dir.filePath("cut.mp4"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(moov + 40));
    cut.close();
    EXPECT_FALSE(Mp4SampleTable::presentsAtDecodeTimes(cut.fileName(), 1));
    QByteArray huge = bytes;
    huge[moov] = char(0x7F);
    QFile lying(dir.filePath("lying.mp4"));
    ASSERT_TRUE(lying.open(QIODevice::WriteOnly));
    lying.write(huge);
    lying.close();
    EXPECT_FALSE(Mp4SampleTable::presentsAtDecodeTimes(lying.fileName(), 1));
}

TEST(Mp4SampleTable, DamagedHeadersNeverCrashTheReader)
{
    QTemporaryDir dir;
    sample::FileSpec spec;
    spec.frames = 3;
    const QString file = dir.filePath("clip.mp4");
    ASSERT_TRUE(sample::writeCameraFile(file, spec));
    QFile source(file);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const qsizetype moov = bytes.indexOf("moov") - 4;
    ASSERT_GT(moov, 0);
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const QString target = dir.filePath("mutated.mp4");
    for (int round = 0; round < 150; ++round) {
        QByteArray mutated = bytes;
        for (int k = 0; k < 1 + int(next() % 8); ++k)
            mutated[moov + qsizetype(next() % uint32_t(bytes.size() - moov))] = char(next());
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(mutated);
        out.close();
        Mp4SampleTable::presentsAtDecodeTimes(target, 1); // any answer, but an answer
    }
}

TEST(FrameTimestampIndex, AFileCutShortListsOnlyTheFramesItStillHolds)
{
    QTemporaryDir dir;
    MediaProbe::clearCache();
    sample::FileSpec spec;
    spec.fps = 10;
    spec.frames = 20;
    spec.seed = 4;
    const QString plain = dir.filePath("plain.mp4");
    ASSERT_TRUE(sample::writeCameraFile(plain, spec));
    // Header first, then the samples; the copy stops halfway through the samples.
    const QString cut = dir.filePath("cut.mp4");
    ASSERT_TRUE(remuxShifted(plain, cut, 0, true));
    const MediaTime duration = MediaProbe::duration(cut);
    QFile file(cut);
    ASSERT_TRUE(file.resize(file.size() * 6 / 10));
    MediaProbe::clearCache();

    CompositionLayout::Builder builder;
    ASSERT_TRUE(builder.appendFile(cut, MediaTime::zero(), duration));
    const auto layout = builder.build();
    const std::vector<MediaTime> fromHeader = FrameTimestampIndex::build(*layout);
    const std::vector<MediaTime> fromPackets =
        FrameTimestampIndex::build(*layout, nullptr, FrameTimestampIndex::Source::packets);
    ASSERT_FALSE(fromHeader.empty());
    EXPECT_LT(fromHeader.size(), 20u);
    for (size_t i = 0; i < fromHeader.size(); ++i)
        EXPECT_EQ(fromHeader[i], MediaTime(int64_t(i), 10));
    // At most the last, partly written packet separates the two.
    EXPECT_LE(fromPackets.size(), fromHeader.size() + 1);
    EXPECT_GE(fromPackets.size(), fromHeader.size());
}

} // namespace frame_timestamp_index_test
