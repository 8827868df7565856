#include "DecodeCapacity.h"

#include "platform/MediaInput.h"
#include "platform/ThreadPriority.h"
#include "platform/media/FFmpegPtr.h"
#include "viewer/media/CameraPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// The decode threads of one camera player.
constexpr int kThreadsPerStream = 3;
constexpr int kWarmUpMs = 600;

using Clock = std::chrono::steady_clock;

void count(uint64_t &frames, Clock::time_point &first, Clock::time_point countFrom)
{
    const auto now = Clock::now();
    if (now < countFrom)
        return;
    if (frames++ == 0)
        first = now;
}

// Decodes the file from its start, round and round, until stop; returns the frames a second
// decoded from countFrom on: opening the file, filling the decoder's pipeline and the first
// touches of its memory are not what playing costs.
double decodeUntil(const QString &path, const std::atomic<bool> &stop, Clock::time_point countFrom)
{
    uint64_t frames = 0;
    Clock::time_point first;
    const std::unique_ptr<MediaInput> input = MediaInput::open(path, MediaInput::Kind::Video);
    if (!input)
        return 0;
    AVFormatContext *format = input->context();
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return 0;
    const AVCodec *codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    ffmpeg::CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!codec || !ctx || avcodec_parameters_to_context(ctx.get(), format->streams[stream]->codecpar) < 0)
        return 0;
    ctx->thread_count = kThreadsPerStream;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return 0;
    ffmpeg::PacketPtr packet(av_packet_alloc());
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return 0;
    while (!stop.load()) {
        if (av_read_frame(format, packet.get()) < 0) {
            // Round again from the start, with the decoder's pipeline emptied first.
            avcodec_send_packet(ctx.get(), nullptr);
            while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0)
                count(frames, first, countFrom);
            avcodec_flush_buffers(ctx.get());
            if (av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
                break;
            continue;
        }
        if (packet->stream_index == stream && avcodec_send_packet(ctx.get(), packet.get()) >= 0) {
            while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0)
                count(frames, first, countFrom);
        }
        av_packet_unref(packet.get());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    return frames > 1 && seconds > 0 ? double(frames - 1) / seconds : 0;
}

} // namespace

double measureDecodeCapacity(const QStringList &files, int milliseconds)
{
    std::atomic<bool> stop{false};
    std::vector<double> rates(size_t(files.size()), 0);
    std::vector<std::thread> threads; // one a file by design, as each camera player decodes on its own
    const auto countFrom = Clock::now() + std::chrono::milliseconds(kWarmUpMs);
    for (int i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] {
            threadpriority::lowerCurrentThread(CameraPlayer::kNiceness);
            rates[size_t(i)] = decodeUntil(files[i], stop, countFrom);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(kWarmUpMs + milliseconds));
    stop = true;
    for (auto &t : threads)
        t.join();
    double total = 0;
    for (double r : rates)
        total += r;
    return total;
}
