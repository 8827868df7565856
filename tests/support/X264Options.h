#pragma once

#include "platform/media/FFmpegPtr.h"
extern "C" {
#include <libavformat/avformat.h>
}

#include <QString>

#include <cstring>
#include <optional>
#include <string>

// The settings libx264 wrote into its stream (the "x264 - core … options: …" text of its first
// picture's SEI) of the first video stream of an MP4; none when the file has no such text.
inline std::optional<std::string> x264OptionsOf(const QString &path)
{
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    const ffmpeg::InputPtr in(opened);
    std::optional<std::string> options;
    const int video = avformat_find_stream_info(in.get(), nullptr) >= 0
                          ? av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    const ffmpeg::PacketPtr packet(av_packet_alloc());
    for (int read = 0;
         video >= 0 && packet && !options && read < 8 && av_read_frame(in.get(), packet.get()) >= 0;) {
        if (packet->stream_index == video) {
            ++read;
            const std::string bytes(reinterpret_cast<const char *>(packet->data), size_t(packet->size));
            const size_t at = bytes.find("options: ");
            if (bytes.find("x264 - core") != std::string::npos && at != std::string::npos) {
                const size_t from = at + std::strlen("options: ");
                options = bytes.substr(from, bytes.find('\0', from) - from);
            }
        }
        av_packet_unref(packet.get());
    }
    return options;
}

// The value of one setting in x264's options text ("threads" in "… threads=5 …"); none when absent.
inline std::optional<std::string> x264Option(const std::string &options, const std::string &name)
{
    const std::string key = " " + name + "=";
    const std::string padded = " " + options;
    const size_t at = padded.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t from = at + key.size();
    return padded.substr(from, padded.find(' ', from) - from);
}
