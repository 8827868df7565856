#pragma once

// Camera files with sound: a tone added in an AAC track beside a generated camera file's video.

#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"

#include <QFile>
#include <QString>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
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
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!writer || !aac)
        return false;
    AVCodecContext *enc = avcodec_alloc_context3(aac);
    enc->sample_rate = 48000;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->bit_rate = bitRate;
    enc->time_base = AVRational{1, 48000};
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc, aac, nullptr) < 0)
        return false;
    AVCodecParameters *params = avcodec_parameters_alloc();
    avcodec_parameters_from_context(params, enc);
    writer->addVideoCopy(source->videoParameters(), source->videoStream()->time_base);
    writer->addAudioCopy(params, AVRational{1, 48000});
    avcodec_parameters_free(&params);
    if (!writer->startWriting())
        return false;
    source->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    AVPacket *packet = av_packet_alloc();
    while (source->readPacket(packet))
        writer->appendVideoPacket(packet, source->videoStream()->time_base.num,
                                  source->videoStream()->time_base.den);
    const double seconds = source->duration().seconds();
    AVFrame *frame = av_frame_alloc();
    int64_t at = 0;
    auto drain = [&]() {
        while (avcodec_receive_packet(enc, packet) == 0)
            writer->appendAudioPacket(packet, 1, 48000);
    };
    while (at < int64_t(seconds * 48000)) {
        frame->nb_samples = enc->frame_size;
        frame->format = enc->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        av_frame_get_buffer(frame, 0);
        auto *samples = reinterpret_cast<float *>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i)
            samples[i] = float(amplitude * std::sin(2 * M_PI * hz * double(at + i) / 48000));
        frame->pts = at;
        at += frame->nb_samples;
        avcodec_send_frame(enc, frame);
        av_frame_unref(frame);
        drain();
    }
    avcodec_send_frame(enc, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    if (!writer->finishWriting())
        return false;
    source.reset();
    return QFile::remove(path) && QFile::rename(withAudio, path);
}

} // namespace camera_tone
