#include "viewer/export/ExportEncodeLoop.h"

#include "platform/imaging/ColorCube.h"
#include "platform/media/BgraFramePool.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"
#include "viewer/export/ExportProgressText.h"
#include "viewer/export/ExportRetiming.h"
#include "viewer/export/PlateBlur.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace
{
MediaTime ticksToTime(int64_t ticks, AVRational tb)
{
    return MediaTime(ticks * tb.num, tb.den);
}

struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Retimes one packet in place, in its own stream's time base.
void retimePacket(AVPacket *packet, const AVStream *stream, const ExportRetiming &retiming)
{
    const AVRational tb = stream->time_base;
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts = retiming.mapTicks(packet->pts, tb.num, tb.den);
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts = retiming.mapTicks(packet->dts, tb.num, tb.den);
    packet->duration = retiming.mapDurationTicks(packet->duration);
}
} // namespace

std::optional<ExportError> ExportEncodeLoop::run()
{
    const int n = int(slices.size());
    std::optional<ExportError> pending;
    for (int i = 0; i < n && !pending; ++i) {
        if (cancelled()) {
            pending = ExportError::cancelled();
            break;
        }
        if (writer->status() != MediaWriter::Status::writing) {
            pending = ExportError::exportFailed(QStringLiteral("Writer failed before slice %1").arg(i));
            break;
        }
        const ExportSlice &slice = slices[size_t(i)];
        const SliceOutcome outcome = rendering ? renderSlice(slice) : copySlice(slice);
        if (outcome == SliceOutcome::skipped) {
            ++skippedSlices;
            skippedNames << QFileInfo(slice.path).fileName();
            continue;
        }
        if (writer->status() != MediaWriter::Status::writing) {
            pending = ExportError::exportFailed(QStringLiteral("Writer failed during slice %1").arg(i));
            break;
        }
        const auto report =
            ExportProgressText::sliceFinished(i + 1, n, slice.cameraLabel, blurLicensePlates, plateTracks);
        if (progress)
            progress(report.progress);
        if (status)
            status(report.status);
        if (outcome == SliceOutcome::stopped && cancelled())
            pending = ExportError::cancelled();
    }
    if (!pending && cancelled())
        pending = ExportError::cancelled();
    if (!pending && n > 0 && skippedSlices >= n)
        pending = ExportError::exportFailed(ExportProgressText::skippedClips(skippedSlices, n, skippedNames));
    if (pending) {
        writer->cancelWriting();
        return pending;
    }
    if (writer->status() != MediaWriter::Status::writing) {
        const QString why = writer->errorString().isEmpty()
                                ? QStringLiteral("status=%1").arg(writer->rawStatus())
                                : writer->errorString();
        writer->cancelWriting();
        return ExportError::exportFailed(QStringLiteral("Writer not in writing state: ") + why);
    }
    if (skippedSlices > 0 && status)
        status(ExportProgressText::skippedClips(skippedSlices, n, skippedNames));
    if (progress)
        progress(0.99);
    if (status)
        status(QStringLiteral("Saving video file…"));
    if (!writer->finishWriting()) {
        const QString why = writer->errorString().isEmpty()
                                ? QStringLiteral("status=%1").arg(writer->rawStatus())
                                : writer->errorString();
        writer->cancelWriting();
        return ExportError::exportFailed(QStringLiteral("finishWriting failed: ") + why);
    }
    return std::nullopt;
}

ExportEncodeLoop::SliceOutcome ExportEncodeLoop::renderSlice(const ExportSlice &slice)
{
    QString error;
    auto reader = MediaReader::open(slice.path, MediaReader::Mode::Decode, &error);
    if (!reader)
        return SliceOutcome::skipped;
    const MediaTime readStart = slice.readStart();
    // A slice no longer than its lead has nothing to show; it still counts as done.
    if (MediaTime::compare(readStart, slice.localEnd) >= 0)
        return SliceOutcome::written;
    if (!reader->setTimeRange(readStart, slice.localEnd))
        return SliceOutcome::skipped;

    const QSize size = writer->encodedSize();
    BgraFramePool pool(size, 2);
    FrameConverter converter;
    const double factor = 1.0 / slice.effectiveSpeed();
    int written = 0;
    while (const AVFrame *frame = reader->nextVideoFrame()) {
        if (cancelled()) {
            return SliceOutcome::stopped;
        }
        const MediaTime pts = ticksToTime(frame->pts, reader->videoStream()->time_base);
        const MediaTime outTime = slice.globalStart + (pts - readStart).multipliedBy(factor);
        if (MediaTime::compare(outTime, m_lastVideo) <= 0)
            continue;
        QImage picture = pool.acquire();
        if (picture.isNull() || !converter.convert(frame, picture))
            continue;
        if (lut)
            lut->apply(picture, 1.0);
        if (blurLicensePlates && !plateTracks.empty())
            PlateBlur::blurPlates(picture, slice.cameraLabel, videoSize, plateTracks,
                                  outTime.seconds() + editTimeOfOutputZero);
        if (overlays)
            overlays->drawExportOverlays(picture, outTime.seconds(), m_smoothing);
        if (writer->status() != MediaWriter::Status::writing)
            return SliceOutcome::written;
        if (writer->appendPicture(picture, outTime)) {
            m_lastVideo = outTime;
            ++written;
        }
    }
    if (slice.hasAudio && writer->hasAudio()) {
        if (auto audio = MediaReader::open(slice.path, MediaReader::Mode::Packets)) {
            audio->setTimeRange(readStart, slice.localEnd);
            copyAudio(slice, *audio);
        }
    }
    return written > 0 ? SliceOutcome::written : SliceOutcome::skipped;
}

void ExportEncodeLoop::copyAudio(const ExportSlice &slice, MediaReader &reader)
{
    const ExportRetiming retiming{slice.readStart(), slice.globalStart, slice.speed};
    PacketPtr packet(av_packet_alloc());
    while (packet && reader.readAudioPacket(packet.get())) {
        retimePacket(packet.get(), reader.audioStream(), retiming);
        const MediaTime at = ticksToTime(packet->pts, reader.audioStream()->time_base);
        if (MediaTime::compare(at, m_lastAudio) <= 0)
            continue;
        if (writer->status() != MediaWriter::Status::writing)
            return;
        const AVRational tb = reader.audioStream()->time_base;
        if (writer->appendAudioPacket(packet.get(), tb.num, tb.den))
            m_lastAudio = at;
    }
}

ExportEncodeLoop::SliceOutcome ExportEncodeLoop::copySlice(const ExportSlice &slice)
{
    auto reader = MediaReader::open(slice.path, MediaReader::Mode::Packets);
    if (!reader || !reader->setTimeRange(slice.readStart(), slice.localEnd))
        return SliceOutcome::skipped;
    const ExportRetiming retiming{slice.readStart(), slice.globalStart, slice.speed};
    const bool withAudio = slice.hasAudio && writer->hasAudio() && reader->hasAudio();
    PacketPtr packet(av_packet_alloc());
    int written = 0;
    while (packet && reader->readPacket(packet.get())) {
        const AVStream *stream = reader->videoStream();
        if (packet->stream_index == stream->index) {
            if (cancelled())
                return SliceOutcome::stopped;
            retimePacket(packet.get(), stream, retiming);
            const MediaTime at = ticksToTime(packet->pts, stream->time_base);
            if (MediaTime::compare(at, m_lastVideo) <= 0)
                continue;
            if (writer->status() != MediaWriter::Status::writing)
                return SliceOutcome::written;
            if (writer->appendVideoPacket(packet.get(), stream->time_base.num, stream->time_base.den)) {
                m_lastVideo = at;
                ++written;
            }
        } else if (withAudio && reader->audioStream() &&
                   packet->stream_index == reader->audioStream()->index) {
            retimePacket(packet.get(), reader->audioStream(), retiming);
            const MediaTime at = ticksToTime(packet->pts, reader->audioStream()->time_base);
            if (MediaTime::compare(at, m_lastAudio) <= 0)
                continue;
            const AVRational tb = reader->audioStream()->time_base;
            if (writer->appendAudioPacket(packet.get(), tb.num, tb.den))
                m_lastAudio = at;
        }
    }
    return written > 0 ? SliceOutcome::written : SliceOutcome::skipped;
}
