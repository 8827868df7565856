/*
 * Tests the frame-number and camera codes that the sample footage writer draws into pictures.
 * Files are written with sample::writeCameraFile or writeEvent, then decodeAll decodes them frame
 * by frame with FFmpeg into QImages. Each picture, at its own size and rescaled, must read back
 * through sample::readFrameNumber and readCameraCode. The cases cover negative and large first
 * numbers, B-frame reordering, pictures with no code, numbers that continue across an event's
 * minutes and cameras, and a separate code for each camera.
 */
#include "platform/media/FFmpegPtr.h"
#include "sample/SampleFootage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace frame_number_code_test
{

namespace
{

// Decodes every frame of a file into RGB pictures of its own size.
std::vector<QImage> decodeAll(const QString &path)
{
    // Returns whatever pictures were decoded. A file that cannot be opened gives an empty list,
    // which the callers' size checks then fail.
    std::vector<QImage> pictures;
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return pictures;
    const ffmpeg::InputPtr format(opened);
    // Fills each stream's codec parameters, which avcodec_parameters_to_context copies into the
    // decoder below.
    avformat_find_stream_info(format.get(), nullptr);
    const AVCodec *codec = nullptr;
    // Picks the video stream and its decoder in one call; video is the stream index that packets
    // are filtered by.
    const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    const ffmpeg::CodecPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), format->streams[video]->codecpar);
    avcodec_open2(ctx.get(), codec, nullptr);
    const ffmpeg::PacketPtr pkt(av_packet_alloc());
    const ffmpeg::FramePtr frame(av_frame_alloc());
    // Drains every frame the decoder has ready, since one packet can yield none or several. The
    // decoder hands pictures out in display order, not packet order.
    auto receive = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            QImage image(frame->width, frame->height, QImage::Format_RGB32);
            // Converts from the frame's own pixel format at the same size. BGRA bytes match
            // QImage's RGB32 layout on little-endian machines.
            const ffmpeg::SwsPtr sws(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                                    frame->width, frame->height, AV_PIX_FMT_BGRA,
                                                    SWS_BILINEAR, nullptr, nullptr, nullptr));
            // Writes straight into the QImage's buffer, using the image's own row stride.
            uint8_t *dst[1] = {image.bits()};
            int dstStride[1] = {int(image.bytesPerLine())};
            sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            pictures.push_back(image);
        }
    };
    while (av_read_frame(format.get(), pkt.get()) >= 0) {
        // Packets of other streams are skipped, and a packet the decoder refuses is not followed
        // by a drain.
        if (pkt->stream_index == video && avcodec_send_packet(ctx.get(), pkt.get()) >= 0)
            receive();
        // Unreferencing each packet lets av_read_frame refill pkt without holding on to the
        // previous payload.
        av_packet_unref(pkt.get());
    }
    // A null packet puts the decoder into draining, so frames it still holds, such as those
    // delayed by B-frames, come out in this last receive.
    avcodec_send_packet(ctx.get(), nullptr);
    receive();
    return pictures;
}

} // namespace

// Three cases: a plain start at 0, a negative start with two B-frames so decode order differs from
// display order, and a larger picture at a high bit rate starting at 40000. Each file is named by
// its first number, so no two cases share a file.
TEST(FrameNumberCode, EveryDecodedFrameReadsBackItsNumberAtAnyScale)
{
    QTemporaryDir dir;
    struct Case {
        QSize size;
        int64_t first;
        int64_t bitRate;
        int bFrames;
    };
    for (const Case c :
         {Case{{160, 120}, 0, 0, 0}, Case{{160, 120}, -5, 0, 2}, Case{{320, 240}, 40000, 4'000'000, 0}}) {
        // The first number differs in every case, so it identifies the failing case in the output.
        SCOPED_TRACE(c.first);
        sample::FileSpec spec;
        spec.size = c.size;
        spec.fps = 24;
        spec.frames = 30;
        spec.frameNumbers = true;
        spec.firstFrameNumber = c.first;
        spec.bitRate = c.bitRate;
        spec.bFrames = c.bFrames;
        const QString path = dir.filePath(QStringLiteral("f%1.mp4").arg(c.first));
        QString error;
        ASSERT_TRUE(sample::writeCameraFile(path, spec, &error)) << error.toStdString();
        const std::vector<QImage> pictures = decodeAll(path);
        // Thirty frames written must come back as thirty pictures before any of them are indexed
        // below.
        ASSERT_EQ(pictures.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            const QImage &picture = pictures[size_t(i)];
            // Picture i must read first + i; for example, the second case's third picture reads -5
            // + 2 = -3. A dropped or reordered frame fails here.
            EXPECT_EQ(sample::readFrameNumber(picture), c.first + i) << i;
            // Smooth scaling up to 640×480 and down to 100×75 blends neighbouring pixels, so the
            // reader must cope with soft edges at several sizes.
            for (const QSize scaled : {QSize(640, 480), QSize(320, 240), QSize(100, 75)})
                EXPECT_EQ(sample::readFrameNumber(
                              picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                          c.first + i)
                    << i << " at " << scaled.width();
        }
    }
}

// Flat black and white pictures and a null QImage carry no code. Neither do the frames of a file
// written from a FileSpec whose frameNumbers is left at its default.
TEST(FrameNumberCode, PicturesWithoutTheCodeReadAsNone)
{
    QImage black(160, 120, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(sample::readFrameNumber(black), std::nullopt);
    QImage white(160, 120, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(sample::readFrameNumber(white), std::nullopt);
    EXPECT_EQ(sample::readFrameNumber(QImage()), std::nullopt);

    QTemporaryDir dir;
    sample::FileSpec spec;
    spec.frames = 3;
    const QString path = dir.filePath("plain.mp4");
    ASSERT_TRUE(sample::writeCameraFile(path, spec));
    for (const QImage &picture : decodeAll(path))
        EXPECT_EQ(sample::readFrameNumber(picture), std::nullopt);
}

TEST(FrameNumberCode, EventFramesCarryTheirSourceFrameNumber)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 1;
    spec.fps = 10;
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
    spec.extraSeconds = {{{QStringLiteral("front"), 0}, 0.5}};
    spec.telemetry = false;
    spec.frameNumbers = true;
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    const QDir event(folder);
    auto numbers = [&](const QString &name) {
        std::vector<int> out;
        for (const QImage &p : decodeAll(event.filePath(name)))
            out.push_back(sample::readFrameNumber(p).value_or(-1000));
        return out;
    };
    const std::vector<int> front0 = numbers("2024-05-01_10-00-00-front.mp4");
    ASSERT_EQ(front0.size(), 15u);
    EXPECT_EQ(front0.front(), -5); // the extra half second comes before source time 0
    EXPECT_EQ(front0.back(), 9);
    EXPECT_EQ(numbers("2024-05-01_10-00-00-back.mp4").front(), 0);
    EXPECT_EQ(numbers("2024-05-01_10-01-00-back.mp4").front(), 10);
    EXPECT_EQ(numbers("2024-05-01_10-01-00-front.mp4").back(), 19);
}

} // namespace frame_number_code_test

namespace frame_number_code_test
{
// Each camera of a frame-numbered event also carries its own code in the top-right corner, read
// apart from the frame number in the top-left one, at any scale.
TEST(FrameNumberCode, EachCameraCarriesItsOwnCodeBesideTheFrameNumber)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));
    spec.minutes = 1;
    // Half a second at 10 fps gives the 5 pictures per camera checked below, numbered 0 to 4.
    spec.secondsPerMinute = 0.5;
    spec.fps = 10;
    spec.telemetry = false;
    spec.frameNumbers = true;
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    // The code read back is the camera's index in this list, so c picks the file and is also the
    // expected code.
    const QStringList cameras = sample::cameraSuffixes();
    for (int c = 0; c < cameras.size(); ++c) {
        const std::vector<QImage> pictures =
            decodeAll(QDir(folder).filePath(QStringLiteral("2024-05-01_10-00-00-%1.mp4").arg(cameras[c])));
        ASSERT_EQ(pictures.size(), 5u);
        for (int i = 0; i < 5; ++i)
            for (const QSize scaled : {QSize(160, 120), QSize(100, 75)}) {
                const QImage p =
                    pictures[size_t(i)].scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                EXPECT_EQ(sample::readCameraCode(p), c) << cameras[c].toStdString();
                EXPECT_EQ(sample::readFrameNumber(p), i) << cameras[c].toStdString();
            }
    }
    // A file written without a camera code has none.
    sample::FileSpec plain;
    plain.frames = 2;
    plain.frameNumbers = true;
    // This file sets frameNumbers but gets no camera code, so readCameraCode must find nothing in
    // its pictures.
    ASSERT_TRUE(sample::writeCameraFile(dir.filePath("plain.mp4"), plain));
    for (const QImage &picture : decodeAll(dir.filePath("plain.mp4")))
        EXPECT_EQ(sample::readCameraCode(picture), std::nullopt);
}
} // namespace frame_number_code_test
