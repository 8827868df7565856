#pragma once

#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <QImage>
#include <QString>

#include <vector>

// Every picture of a written video file, as the export tests look at them.
namespace decodedvideo
{
struct Decoded {
    std::vector<QImage> frames;
    std::vector<double> times; // seconds, from each frame's presentation time
};

inline Decoded decode(const QString &path)
{
    Decoded d;
    auto reader = MediaReader::open(path, MediaReader::Mode::Decode);
    if (!reader)
        return d;
    FrameConverter converter;
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    while (const AVFrame *f = reader->nextVideoFrame()) {
        QImage image(f->width, f->height, QImage::Format_ARGB32_Premultiplied);
        converter.convert(f, image);
        d.frames.push_back(image);
        d.times.push_back(double(f->pts) * av_q2d(reader->videoStream()->time_base));
    }
    return d;
}
} // namespace decodedvideo
