#include "platform/audio/AudioLengthCheck.h"

#include "platform/media/FFmpegPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A planted file of a million tiny chunks costs no more than this many reads.
constexpr int kMaxChunks = 1024;
// Packets read near the stated end before the file is taken to hold it.
constexpr int kMaxProbePackets = 4096;
} // namespace

QString AudioLengthCheck::cutShortText()
{
    return QStringLiteral("The audio ends before its stated length: the file is cut short or damaged.");
}

bool AudioLengthCheck::endsEarly(double heldSeconds, double statedSeconds)
{
    if (!(statedSeconds > 0) || !std::isfinite(statedSeconds))
        return false;
    return heldSeconds < statedSeconds - std::max(0.25, 0.02 * statedSeconds);
}

std::optional<AudioLengthCheck::WavExtent> AudioLengthCheck::wavExtent(const ReadAt &readAt, int64_t fileSize)
{
    uint8_t riff[12];
    if (!readAt(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;
    double byteRate = 0;
    int64_t at = 12;
    for (int i = 0; i < kMaxChunks && at + 8 <= fileSize; ++i) {
        uint8_t head[8];
        if (!readAt(at, head, 8))
            return std::nullopt;
        const uint32_t size = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16) {
            uint8_t fmt[16];
            if (!readAt(at + 8, fmt, 16))
                return std::nullopt;
            const uint32_t rate = le32(fmt + 4);
            const uint32_t bytesPerSecond = le32(fmt + 8);
            const uint32_t blockAlign = uint32_t(fmt[12]) | uint32_t(fmt[13]) << 8;
            byteRate = bytesPerSecond > 0 ? double(bytesPerSecond) : double(rate) * blockAlign;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!(byteRate > 0) || size == 0 || size == 0xFFFFFFFFu)
                return std::nullopt;
            const int64_t held = std::clamp<int64_t>(fileSize - (at + 8), 0, int64_t(size));
            return WavExtent{double(size) / byteRate, double(held) / byteRate};
        }
        at += 8 + int64_t(size) + (size & 1);
    }
    return std::nullopt;
}

bool AudioLengthCheck::isCutShort(AVFormatContext *format, int stream)
{
    if (!format || !format->pb || stream < 0 || stream >= int(format->nb_streams))
        return false;
    AVIOContext *pb = format->pb;
    const int64_t fileSize = avio_size(pb);
    if (fileSize <= 0)
        return false;

    if (format->iformat && std::strcmp(format->iformat->name, "wav") == 0) {
        // FFmpeg drops a data size larger than the file and guesses the length from the bytes
        // there: the chunk itself is read, and the demuxer's place in the file left as it was.
        const int64_t was = avio_tell(pb);
        const auto extent = wavExtent(
            [pb](int64_t offset, void *out, int size) {
                return avio_seek(pb, offset, SEEK_SET) == offset &&
                       avio_read(pb, static_cast<unsigned char *>(out), size) == size;
            },
            fileSize);
        avio_seek(pb, was, SEEK_SET);
        return extent && endsEarly(extent->heldSeconds, extent->declaredSeconds);
    }

    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return false; // a guess from the bytes there proves nothing
    AVStream *st = format->streams[stream];
    const double tb = av_q2d(st->time_base);
    if (!(tb > 0))
        return false;
    double stated = 0;
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        stated = double(st->duration) * tb;
    else if (format->duration > 0)
        stated = double(format->duration) / AV_TIME_BASE;
    if (!(stated > 0) || !std::isfinite(stated))
        return false;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const double reach = stated - std::max(0.25, 0.02 * stated); // what a whole file gets to
    const double probeAt = std::max(0.0, reach - 1.0);

    bool cut = false;
    if (av_seek_frame(format, stream, start + int64_t(std::floor(probeAt / tb)), AVSEEK_FLAG_BACKWARD) >= 0) {
        ffmpeg::PacketPtr packet(av_packet_alloc());
        double end = -1;
        bool timed = true;
        int read = 0;
        while (packet && read < kMaxProbePackets) {
            if (av_read_frame(format, packet.get()) < 0) {
                // The file ends (or breaks) before a packet reached the stated end.
                cut = timed;
                break;
            }
            if (packet->stream_index == stream) {
                ++read;
                const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (ts == AV_NOPTS_VALUE) {
                    timed = false; // nothing to measure by: the file is taken as it says
                } else {
                    end = std::max(end, double(ts - start + std::max<int64_t>(packet->duration, 0)) * tb);
                    if (end >= reach) {
                        av_packet_unref(packet.get());
                        break;
                    }
                }
            }
            av_packet_unref(packet.get());
        }
    }
    // Back to the start for the reading that follows.
    av_seek_frame(format, stream, start, AVSEEK_FLAG_BACKWARD);
    return cut;
}
