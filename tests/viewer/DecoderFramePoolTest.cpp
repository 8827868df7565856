/*
 * Decodes a clip made for the test, first with one thread into FFmpeg's own buffers as the
 * reference, then three times through a single DecoderFramePool: once with three frame threads,
 * then twice with one. Each decodeAll pass opens its own codec context and attaches it to the pool
 * before opening. Every pooled pass must give the same pictures, sample for sample. The pool's
 * made() count, read after the first pooled pass, must not grow on the later ones, so a reopened
 * decoder is served from buffers it already holds.
 */
#include "PlayerTestSupport.h"
#include "platform/media/FFmpegPtr.h"

#include "platform/MediaInput.h"
#include "viewer/media/DecoderFramePool.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <vector>

namespace decoder_frame_pool_test
{
namespace
{

// Every picture of the file, each plane's samples row after row (without the strides' padding),
// decoded with `threads` threads into the pool's buffers, or FFmpeg's own without one.
std::vector<std::vector<uint8_t>> decodeAll(const QString &path, int threads, DecoderFramePool *pool)
{
    std::vector<std::vector<uint8_t>> pictures;
    const std::unique_ptr<MediaInput> input = MediaInput::open(path, MediaInput::Kind::Video);
    if (!input)
        return pictures;
    AVFormatContext *format = input->context();
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return pictures;
    const AVCodec *codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    ffmpeg::CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), format->streams[stream]->codecpar) < 0)
        return pictures;
    ctx->thread_count = threads;
    // Frame threading is asked for only with more than one thread; 0 leaves the single-thread
    // decoder without a threading mode.
    ctx->thread_type = threads > 1 ? FF_THREAD_FRAME : 0;
    // The pool is attached while the context is still unopened, so avcodec_open2 below opens a
    // decoder that already has the pool attached.
    if (pool)
        pool->attach(ctx.get());
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return pictures;
    ffmpeg::PacketPtr packet(av_packet_alloc());
    ffmpeg::FramePtr frame(av_frame_alloc());
    auto take = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            std::vector<uint8_t> samples;
            for (int p = 0; p < 3; ++p) {
                // Planes 1 and 2 are read at half size, rounded up, as for 4:2:0 pictures: a width
                // of 161 gives chroma rows of 81 samples.
                const int w = p ? (frame->width + 1) / 2 : frame->width;
                const int h = p ? (frame->height + 1) / 2 : frame->height;
                for (int y = 0; y < h; ++y) {
                    // linesize can exceed the width because of padding, and the pool's buffers and
                    // FFmpeg's may pad differently, so only the first w bytes of each row are kept
                    // for the comparison.
                    const uint8_t *row = frame->data[p] + ptrdiff_t(y) * frame->linesize[p];
                    samples.insert(samples.end(), row, row + w);
                }
            }
            pictures.push_back(std::move(samples));
            // Unreferencing hands the picture's buffer back before the next receive, so a decoder
            // never holds more than it is using.
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(ctx.get(), packet.get()) >= 0)
            take();
        av_packet_unref(packet.get());
    }
    // A null packet flushes the decoder; the take() after it drains the pictures that frame
    // threads still hold, without which the count would fall short of 72.
    avcodec_send_packet(ctx.get(), nullptr);
    take();
    return pictures;
}

} // namespace

TEST(DecoderFramePool, DecodersReopenedWithOtherThreadsDecodeTheSamePicturesIntoTheSameBuffers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = player_test::writeClip(dir.path(), "clip", 72);
    ASSERT_FALSE(clip.isEmpty());
    const auto plain = decodeAll(clip, 1, nullptr);
    ASSERT_EQ(plain.size(), 72u);

    // A player reopens its decoder as the rate changes: several threads while landing, then one
    // while playing, which needs no more pictures at once than several did.
    DecoderFramePool pool;
    EXPECT_EQ(decodeAll(clip, 3, &pool), plain);
    const uint64_t made = pool.made();
    EXPECT_GE(made, 1u);
    EXPECT_EQ(decodeAll(clip, 1, &pool), plain);
    EXPECT_EQ(decodeAll(clip, 1, &pool), plain);
    // Compared with the count after the three-thread pass: the one-thread passes need no more
    // pictures at once, so none are made.
    EXPECT_EQ(pool.made(), made) << "buffers made again for a decoder reopened";
}

} // namespace decoder_frame_pool_test
