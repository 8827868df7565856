// The promise the players, the frame index and the frame-numbered fixtures share: decoding a
// camera's composition and placing every frame with the composition mapping puts the frame
// carrying number n at source time n / fps, in every camera, and the index lists exactly those
// times.

#include "platform/MediaInput.h"
#include "platform/MediaProbe.h"
#include "platform/media/CompositionLayout.h"
#include "platform/media/FFmpegPtr.h"
#include "sample/SampleFootage.h"
#include "viewer/FrameSampleIndex.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace frame_number_layout_test
{

namespace
{

// A decoded frame's place on the composition timeline and the number read back from its pixels;
// the number is empty when none can be read, which the test treats as a failure.
struct Shown {
    MediaTime time;
    std::optional<int> number;
};

// Decodes one range's file and returns the frames that begin inside its used part.
std::vector<Shown> decodeRange(const CompositionLayout::Range &range)
{
    std::vector<Shown> shown;
    auto input = MediaInput::open(range.filePath, MediaInput::Kind::Video);
    // A file that cannot be opened, or has no video stream, gives an empty list, so its range adds
    // no times and the frame count below comes up short.
    if (!input)
        return shown;
    AVFormatContext *format = input->context();
    const AVCodec *codec = nullptr;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video < 0)
        return shown;
    // The same stream clock is used both to keep only the frames of the range's used part and to
    // turn each kept frame's pts into composition time.
    const auto clock = CompositionLayout::StreamClock::of(format->streams[video]);
    const ffmpeg::CodecPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), format->streams[video]->codecpar);
    avcodec_open2(ctx.get(), codec, nullptr);
    const ffmpeg::PacketPtr pkt(av_packet_alloc());
    const ffmpeg::FramePtr frame(av_frame_alloc());
    // Drains every frame the decoder has ready; frames whose pts falls outside the range are
    // skipped, so a file's extra tail never shows up.
    auto receive = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            if (!range.holds(clock, frame->pts))
                continue;
            // Each frame is converted to a 32-bit image at its own size, so the frame number can
            // be read from the pixels.
            QImage image(frame->width, frame->height, QImage::Format_RGB32);
            const ffmpeg::SwsPtr sws(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                                    frame->width, frame->height, AV_PIX_FMT_BGRA,
                                                    SWS_BILINEAR, nullptr, nullptr, nullptr));
            uint8_t *dst[1] = {image.bits()};
            int stride[1] = {int(image.bytesPerLine())};
            sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, stride);
            shown.push_back({range.compositionTime(clock, frame->pts), sample::readFrameNumber(image)});
        }
    };
    // Packets of other streams go straight to unref, which also lets the one packet be reused on
    // every read.
    while (av_read_frame(format, pkt.get()) >= 0) {
        if (pkt->stream_index == video && avcodec_send_packet(ctx.get(), pkt.get()) >= 0)
            receive();
        av_packet_unref(pkt.get());
    }
    // A null packet puts the decoder into draining, releasing the frames it still holds; without
    // it the last frames of each file would be lost.
    avcodec_send_packet(ctx.get(), nullptr);
    receive();
    return shown;
}

} // namespace

TEST(FrameNumberLayout, EveryCameraShowsFrameNAtNOverFpsAndTheIndexListsThoseTimes)
{
    QTemporaryDir dir;
    MediaProbe::clearCache();
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));
    spec.minutes = 3;
    spec.secondsPerMinute = 1;
    spec.fps = 12;
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back"), QStringLiteral("left_pillar")};
    // Two files run longer than their minute slot and one rear minute is absent, so the layout
    // must both trim and leave a gap.
    spec.extraSeconds = {{{QStringLiteral("front"), 0}, 0.5}, {{QStringLiteral("left_pillar"), 1}, 0.25}};
    spec.missing = {{QStringLiteral("back"), 1}};
    spec.telemetry = false;
    spec.frameNumbers = true;
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    const CameraSources sources = CameraSources::resolve(folder);
    const MinuteDurations durations = sources.minuteDurations();

    for (const QString &label :
         {QStringLiteral("Front"), QStringLiteral("Rear"), QStringLiteral("Left Pillar")}) {
        SCOPED_TRACE(label.toStdString());
        const auto layout = CameraSources::makePlayerItem(sources.paddedSequences.at(label), durations);
        std::vector<MediaTime> times;
        for (const CompositionLayout::Range &range : layout->ranges()) {
            for (const Shown &s : decodeRange(range)) {
                ASSERT_TRUE(s.number.has_value());
                // With 12 fps, frame 12 must sit at 1 s; in the rear camera frames 12 to 23 are
                // absent with the missing minute, and later numbers keep their times.
                EXPECT_EQ(s.time, MediaTime(*s.number, 12));
                times.push_back(s.time);
            }
        }
        // 3 one-second minutes at 12 fps give 36 frames; the rear camera loses one minute's 12,
        // giving 24. The extra seconds add none.
        EXPECT_EQ(times.size(), label == QLatin1String("Rear") ? 24u : 36u);
        // The index must list exactly the decoded times, in the same order.
        EXPECT_EQ(FrameSampleIndex::buildFrameSampleIndex(label, sources, durations), times);
    }
}

} // namespace frame_number_layout_test
