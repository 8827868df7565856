/*
 * Tests writeCameraFile by writing small H.264 MP4 files into a temporary directory and reading
 * them back in two ways. probeFile opens and fully decodes each file through libavformat and
 * libavcodec to count frames and check timestamps. The footage helpers split the media data into
 * NAL units, so each SEI message can be checked against the telemetry frame it should carry.
 * Further cases check that equal specs give identical bytes, that another seed changes them, and
 * that bad specs fail with an error and leave no file.
 */
#include "FootageBytes.h"
#include "platform/media/FFmpegPtr.h"
#include "sample/SampleFootage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace camera_file_test
{

using namespace sample;

namespace
{

// Results of probeFile. opened stays false if the file cannot be opened or has other than one
// stream, and hasBFrames stays −1 unless decoding runs to the end.
struct Probe {
    bool opened = false;
    QString codec;
    int width = 0;
    int height = 0;
    int hasBFrames = -1;
    double frameRate = 0;
    int frames = 0;  // decoded
    int bFrames = 0; // decoded frames of picture type B
    int keyFrames = 0;
    bool monotonicPts = true;
};

// Opens and fully decodes a file with libavformat/libavcodec.
Probe probeFile(const QString &path)
{
    Probe p;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return p;
    const ffmpeg::InputPtr fmt(raw);
    // Only single-stream files count as opened.
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0 || fmt->nb_streams != 1)
        return p;
    AVStream *st = fmt->streams[0];
    // opened is set before the decoder is opened, so a file whose decoder fails to open reports
    // opened with zero frames.
    p.opened = true;
    p.codec = QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id));
    p.width = st->codecpar->width;
    p.height = st->codecpar->height;
    p.frameRate = av_q2d(st->avg_frame_rate);

    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    const ffmpeg::CodecPtr dec(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(dec.get(), st->codecpar);
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return p;
    const ffmpeg::PacketPtr pkt(av_packet_alloc());
    const ffmpeg::FramePtr frame(av_frame_alloc());
    int64_t lastPts = INT64_MIN;
    // Drains every frame the decoder has ready and counts B-type and key frames. Any presentation
    // timestamp not strictly above the previous one clears monotonicPts.
    auto receive = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            ++p.frames;
            if (frame->pict_type == AV_PICTURE_TYPE_B)
                ++p.bFrames;
            if (frame->key_frame)
                ++p.keyFrames;
            if (frame->pts <= lastPts)
                p.monotonicPts = false;
            lastPts = frame->pts;
        }
    };
    // Each packet is sent and unreferenced before draining, so the same packet can be reused for
    // the next read.
    while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
        avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
        receive();
    }
    // A null packet switches the decoder to draining, so frames it still holds are received too;
    // without it trailing frames would go uncounted.
    avcodec_send_packet(dec.get(), nullptr);
    receive();
    // Read after decoding, since the decoder can raise has_b_frames while it decodes.
    p.hasBFrames = dec->has_b_frames;
    return p;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file yields empty bytes, which the comparisons then treat as content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CameraFileTest : public ::testing::Test
{
  protected:
    // Each test gets a fresh temporary directory, removed with the fixture.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(CameraFileTest, OpensAsH264WithExpectedFramesSizeAndNoBFrames)
{
    FileSpec spec;
    spec.size = QSize(176, 144);
    spec.fps = 24;
    spec.frames = 60;
    spec.label = QStringLiteral("back");
    QString error;
    ASSERT_TRUE(writeCameraFile(path("a.mp4"), spec, &error)) << error.toStdString();

    const Probe p = probeFile(path("a.mp4"));
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.codec, QStringLiteral("h264"));
    EXPECT_EQ(p.width, 176);
    EXPECT_EQ(p.height, 144);
    EXPECT_DOUBLE_EQ(p.frameRate, 24.0);
    EXPECT_EQ(p.frames, 60);
    EXPECT_EQ(p.bFrames, 0);
    EXPECT_EQ(p.hasBFrames, 0);
    EXPECT_TRUE(p.monotonicPts);
    EXPECT_GE(p.keyFrames, 2); // about one per second, so seeks have somewhere to land
    // The writer's hidden .part file must be gone once writing succeeds.
    EXPECT_FALSE(QFile::exists(path(".a.mp4.part")));
}

TEST_F(CameraFileTest, EverySliceIsPrecededByItsTelemetrySei)
{
    FileSpec spec;
    spec.frames = 40;
    spec.fps = 20;
    // The check below expects frameSeqNo 100 + frame, so the drive's sequence numbers start at
    // 100.
    const auto drive = simulateDrive(spec.frames, spec.fps, 5, 100);
    for (int i = 0; i < spec.frames; ++i)
        if (i != 7) // one frame without telemetry: its slice must stand alone
            spec.telemetry.emplace_back(drive[size_t(i)]);
        else
            spec.telemetry.emplace_back(std::nullopt);
    ASSERT_TRUE(writeCameraFile(path("front.mp4"), spec));

    // nalUnits fails unless the media data is nothing but a run of length-prefixed units.
    const auto mdat = footage::mediaData(readAll(path("front.mp4")));
    ASSERT_TRUE(mdat.has_value());
    const auto units = footage::nalUnits(*mdat);
    ASSERT_TRUE(units.has_value()) << "the media data is not a clean run of length-prefixed units";

    int frame = 0;
    std::optional<QByteArray> pending;
    // Units are walked in order. An SEI is held as pending, and the next slice must take exactly
    // one, or none for frame 7.
    for (const QByteArray &unit : *units) {
        // The low five bits of the first byte give the H.264 unit type: 6 is SEI, 5 an IDR slice
        // and 1 another slice.
        const int type = uint8_t(unit[0]) & 0x1F;
        if (type == 6) {
            ASSERT_FALSE(pending.has_value()) << "two SEI units before frame " << frame;
            pending = unit;
            continue;
        }
        ASSERT_TRUE(type == 1 || type == 5) << "unexpected unit type " << type;
        ASSERT_LT(frame, spec.frames);
        if (frame == 7) {
            EXPECT_FALSE(pending.has_value());
        } else {
            ASSERT_TRUE(pending.has_value()) << "no SEI before frame " << frame;
            const QByteArray &sei = *pending;
            // Byte 1 is payload type 5, user data unregistered. From byte 3 comes a run of at
            // least one 0x42 byte, then a 0x69 byte, and the unit ends with 0x80.
            ASSERT_EQ(uint8_t(sei[0]), 0x06);
            ASSERT_EQ(uint8_t(sei[1]), 0x05);
            int at = 3;
            while (at < sei.size() && uint8_t(sei[at]) == 0x42)
                ++at;
            ASSERT_GT(at, 3);
            ASSERT_EQ(uint8_t(sei[at]), 0x69);
            ASSERT_EQ(uint8_t(sei[sei.size() - 1]), 0x80);
            // The bytes between the 0x69 byte and the final 0x80 are unescaped and decoded, and
            // must equal the simulated frame.
            const auto decoded =
                footage::decodeMessage(footage::unescape(sei.mid(at + 1, sei.size() - at - 2)));
            EXPECT_TRUE(decoded.problem.isEmpty()) << decoded.problem.toStdString();
            EXPECT_TRUE(footage::sameFrame(decoded.frame, drive[size_t(frame)])) << "frame " << frame;
            EXPECT_EQ(decoded.frame.frameSeqNo, 100u + uint64_t(frame));
        }
        pending.reset();
        ++frame;
    }
    // Exactly one slice per frame, and no SEI left over after the last.
    EXPECT_EQ(frame, spec.frames); // one slice per frame
    EXPECT_FALSE(pending.has_value());
}

TEST_F(CameraFileTest, WithoutTelemetryHoldsNoSeiAtAll)
{
    // The encoder's own version banner is an SEI too; none may remain.
    FileSpec spec;
    spec.frames = 10;
    ASSERT_TRUE(writeCameraFile(path("plain.mp4"), spec));
    const auto units = footage::nalUnits(*footage::mediaData(readAll(path("plain.mp4"))));
    ASSERT_TRUE(units.has_value());
    // Ten frames give exactly ten units, all slices.
    EXPECT_EQ(units->size(), 10u);
    for (const QByteArray &unit : *units)
        EXPECT_NE(uint8_t(unit[0]) & 0x1F, 6);
}

TEST_F(CameraFileTest, SameSpecGivesSameBytes)
{
    FileSpec spec;
    spec.frames = 20;
    spec.seed = 9;
    spec.label = QStringLiteral("left_pillar");
    spec.telemetry.assign(1, simulateDrive(1, 36, 3).front());
    ASSERT_TRUE(writeCameraFile(path("one.mp4"), spec));
    ASSERT_TRUE(writeCameraFile(path("two.mp4"), spec));
    // The same seed twice gives identical files, and seed 10 must change the bytes.
    EXPECT_EQ(readAll(path("one.mp4")), readAll(path("two.mp4")));
    spec.seed = 10;
    ASSERT_TRUE(writeCameraFile(path("three.mp4"), spec));
    EXPECT_NE(readAll(path("one.mp4")), readAll(path("three.mp4")));
}

TEST_F(CameraFileTest, RefusesBadSpecsWithoutLeavingFiles)
{
    const struct {
        QSize size;
        double fps;
        int frames;
    } cases[] = {
        {{161, 120}, 36, 10}, {{160, 0}, 36, 10},   {{8, 8}, 36, 10},
        {{160, 120}, 0, 10},  {{160, 120}, -5, 10}, {{160, 120}, 36, 0},
    };
    for (const auto &c : cases) {
        FileSpec spec;
        spec.size = c.size;
        spec.fps = c.fps;
        spec.frames = c.frames;
        QString error;
        EXPECT_FALSE(writeCameraFile(path("bad.mp4"), spec, &error));
        EXPECT_FALSE(error.isEmpty());
        // A refused spec leaves no file at the target path.
        EXPECT_FALSE(QFile::exists(path("bad.mp4")));
    }
    QString error;
    // A path whose directory does not exist fails as well, with an error message.
    EXPECT_FALSE(writeCameraFile(QStringLiteral("/proc/no/such/dir/x.mp4"), FileSpec{}, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace camera_file_test
