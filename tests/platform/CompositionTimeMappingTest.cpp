#include "platform/MediaInput.h"
#include "platform/MediaProbe.h"
#include "platform/media/CompositionLayout.h"
#include "platform/media/FFmpegPtr.h"

#include "sample/SampleFootage.h"
#include "support/Mp4Remux.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace composition_time_mapping_test
{

namespace
{

using Clock = CompositionLayout::StreamClock;

MediaTime s(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}

struct Packet {
    int64_t pts;
    bool discard;
};

// The video packets of a file as the players demux it, and its clock.
std::vector<Packet> readPackets(const QString &path, Clock *clock)
{
    std::vector<Packet> packets;
    auto input = MediaInput::open(path, MediaInput::Kind::Video);
    if (!input)
        return packets;
    AVFormatContext *format = input->context();
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return packets;
    *clock = Clock::of(format->streams[video]);
    const ffmpeg::PacketPtr pkt(av_packet_alloc());
    while (av_read_frame(format, pkt.get()) >= 0) {
        if (pkt->stream_index == video)
            packets.push_back({pkt->pts, (pkt->flags & AV_PKT_FLAG_DISCARD) != 0});
        av_packet_unref(pkt.get());
    }
    std::sort(packets.begin(), packets.end(), [](const Packet &a, const Packet &b) { return a.pts < b.pts; });
    return packets;
}

class CompositionTimeMappingTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MediaProbe::clearCache();
        sample::FileSpec spec;
        spec.fps = 10;
        spec.frames = 20; // 2 s
        QString error;
        source = dir.filePath("source.mp4");
        ASSERT_TRUE(sample::writeCameraFile(source, spec, &error)) << error.toStdString();
    }
    QTemporaryDir dir;
    QString source;
};

} // namespace

TEST(CompositionStreamClock, ConvertsTimestampsExactlyAndRoundsSeekTargetsDown)
{
    const Clock clock{1, 10240, 5120}; // starts 0.5 s into its timestamps
    EXPECT_EQ(clock.fileTime(5120), MediaTime::zero());
    EXPECT_EQ(clock.fileTime(6144), MediaTime(1, 10));
    EXPECT_EQ(clock.fileTime(0), MediaTime(-1, 2));
    EXPECT_FALSE(clock.fileTime(AV_NOPTS_VALUE).isValid());
    EXPECT_FALSE(Clock{}.fileTime(0).isValid());

    EXPECT_EQ(clock.ptsAtOrBefore(MediaTime(1, 10)), 6144);
    EXPECT_EQ(clock.ptsAtOrBefore(MediaTime::fromSeconds(0.1 - 1e-6, 1000000)), 6143);
    EXPECT_EQ(clock.ptsAtOrBefore(MediaTime(-1, 3)), 5120 - 3414); // -3413.33 rounds down
    EXPECT_EQ(clock.ptsAtOrBefore(MediaTime::invalid()), std::nullopt);

    const Clock odd{1001, 30000, 0}; // 29.97 fps ticks
    EXPECT_EQ(odd.fileTime(3), MediaTime(3003, 30000));
    EXPECT_EQ(odd.ptsAtOrBefore(MediaTime(3003, 30000)), 3);
    EXPECT_EQ(odd.ptsAtOrBefore(MediaTime(3002, 30000)), 2);
}

TEST(CompositionRangeMapping, PlacesFramesOfTheUsedPartOnTheTimeLine)
{
    const Clock clock{1, 100, 0};
    // Uses 1.0 s .. 2.5 s of the file, shown from 10 s on.
    const CompositionLayout::Range range{"/a.mp4", s(1), s(1.5), s(10)};
    EXPECT_EQ(range.compositionTime(clock, 100), s(10));
    EXPECT_EQ(range.compositionTime(clock, 180), s(10.8));
    EXPECT_EQ(range.compositionTime(clock, 50), s(9.5)); // before the used part: not clamped
    EXPECT_FALSE(range.holds(clock, 99));
    EXPECT_TRUE(range.holds(clock, 100));
    EXPECT_TRUE(range.holds(clock, 249));
    EXPECT_FALSE(range.holds(clock, 250));
    EXPECT_EQ(range.streamPts(clock, s(10.8)), 180);
    EXPECT_EQ(range.streamPts(clock, MediaTime::fromSeconds(10.8049, 10000)), 180);
    EXPECT_EQ(range.fileTimeAt(s(11)), s(2));

    const CompositionLayout::Range gap{QString(), MediaTime::zero(), s(3), s(0)};
    EXPECT_FALSE(gap.holds(clock, 0));
    EXPECT_EQ(gap.streamPts(clock, s(1)), std::nullopt);
}

// The first presented frame of a file sits at file time 0 and the last ends at the file's
// probed duration, whatever the container did to its timestamps.
TEST_F(CompositionTimeMappingTest, FileTimeStartsAtTheFirstPresentedFrameWithEditListsAndOffsets)
{
    struct Case {
        const char *name;
        double shift;
        int presented; // frames that are shown
    };
    for (const Case c : {Case{"plain", 0.0, 20}, Case{"late start", 0.5, 20}, Case{"front cut", -0.55, 14}}) {
        SCOPED_TRACE(c.name);
        QString file = source;
        if (c.shift != 0) {
            file = dir.filePath(QStringLiteral("%1.mp4").arg(c.name).replace(' ', '_'));
            ASSERT_TRUE(remuxShifted(source, file, c.shift));
        }
        Clock clock;
        const std::vector<Packet> packets = readPackets(file, &clock);
        ASSERT_TRUE(clock.isValid());
        const MediaTime duration = MediaProbe::duration(file);
        ASSERT_TRUE(duration.isNumeric());

        // The whole file, shown from 5 s on.
        const CompositionLayout::Range range{file, MediaTime::zero(), duration, s(5)};
        std::vector<MediaTime> shown;
        for (const Packet &p : packets) {
            if (p.discard) {
                EXPECT_FALSE(range.holds(clock, p.pts)) << p.pts;
                continue;
            }
            if (range.holds(clock, p.pts))
                shown.push_back(range.compositionTime(clock, p.pts));
        }
        ASSERT_EQ(int(shown.size()), c.presented);
        EXPECT_EQ(shown.front(), s(5));
        // The last frame ends with the file (a cut inside a frame's interval shortens it).
        EXPECT_LE(shown.back() + MediaTime(1, 10), s(5) + duration);
        EXPECT_GT(shown.back() + MediaTime(2, 10), s(5) + duration);
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i] - shown[i - 1], MediaTime(1, 10));
        // A seek target anywhere inside a frame's interval lies at or after that frame's
        // timestamp and before the next one, so the frame found is that frame.
        for (size_t i = 0; i + 1 < packets.size(); ++i) {
            if (!range.holds(clock, packets[i].pts))
                continue;
            const MediaTime t = range.compositionTime(clock, packets[i].pts);
            EXPECT_EQ(range.streamPts(clock, t), packets[i].pts);
            const std::optional<int64_t> late = range.streamPts(clock, t + MediaTime(99, 1000));
            ASSERT_TRUE(late);
            EXPECT_GE(*late, packets[i].pts);
            EXPECT_LT(*late, packets[i + 1].pts);
        }
    }
}

} // namespace composition_time_mapping_test
