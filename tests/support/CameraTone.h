#pragma once

// Camera files with sound: a tone added in an AAC track beside a generated camera file's video.

#include "platform/audio/AacEncoder.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

namespace camera_tone
{

// Rewrites a camera file with a mono sine in an AAC track beside its unchanged video.
inline bool addCameraTone(const QString &path, double hz, double amplitude, int64_t bitRate = 96000)
{
    auto source = MediaReader::open(path, MediaReader::Mode::Packets);
    if (!source)
        return false;
    const QString withAudio = path + QStringLiteral(".tmp.mp4");
    auto writer = MediaWriter::create(withAudio);
    auto encoder = AacEncoder::create(48000, 1, bitRate);
    if (!writer || !encoder)
        return false;
    writer->addVideoCopy(source->videoParameters(), source->videoStream()->time_base);
    writer->addAudioCopy(encoder->parameters(), AVRational{1, 48000});
    if (!writer->startWriting())
        return false;
    source->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    const ffmpeg::PacketPtr packet(av_packet_alloc());
    while (source->readPacket(packet.get()))
        writer->appendVideoPacket(packet.get(), source->videoStream()->time_base.num,
                                  source->videoStream()->time_base.den);
    const double seconds = source->duration().seconds();
    const auto sink = [&](AVPacket *encoded) { writer->appendAudioPacket(encoded, 1, 48000); };
    // Whole blocks of the encoder's 1024 samples, the last one past the video's end.
    constexpr int kBlock = 1024;
    std::vector<float> samples(kBlock);
    for (int64_t at = 0; at < int64_t(seconds * 48000); at += kBlock) {
        for (int i = 0; i < kBlock; ++i)
            samples[size_t(i)] = float(amplitude * std::sin(2 * M_PI * hz * double(at + i) / 48000));
        if (!encoder->encode(samples.data(), kBlock, sink))
            return false;
    }
    if (!encoder->finish(sink))
        return false;
    if (!writer->finishWriting())
        return false;
    source.reset();
    return QFile::remove(path) && QFile::rename(withAudio, path);
}

} // namespace camera_tone
