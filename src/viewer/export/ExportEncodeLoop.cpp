#include "viewer/export/ExportEncodeLoop.h"

#include "platform/imaging/ColorCube.h"
#include "platform/media/DecodeCheck.h"
#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"
#include "viewer/export/CopiedSliceCheck.h"
#include "viewer/export/ExportAudioTrack.h"
#include "viewer/export/ExportProgressText.h"
#include "viewer/export/ExportRenderPipeline.h"
#include "viewer/export/ExportRetiming.h"
#include "viewer/export/PlateBlur.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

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

using ffmpeg::PacketPtr;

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

ExportEncodeLoop::ExportEncodeLoop()
{
    m_checkPool.setMaxThreadCount(int(kChecksInFlight));
}
ExportEncodeLoop::~ExportEncodeLoop() = default;

std::optional<ExportError> ExportEncodeLoop::run()
{
    const int n = int(slices.size());
    std::optional<ExportError> pending;
    skippedSlices = int(unreadableBefore.size());
    skippedNames = unreadableBefore;
    expectedFrames = 0;
    missingFrames = 0;
    undecodableNames.clear();
    checkedFrames = 0;
    undecodableFrames = 0;
    mosaicOutcome.reset();
    m_outputSeconds = outputSeconds(slices);
    if (progress)
        progress(ExportProgress::Phase::encoding, 0);
    // What both rendering pipelines take alike.
    const auto common = [&](auto &settings) {
        settings.slices = slices;
        settings.size = writer->encodedSize();
        settings.pixelFormat = writer->encodedPixelFormat();
        settings.lut = lut;
        settings.blurLicensePlates = blurLicensePlates;
        settings.plateTracks = plateTracks;
        settings.editTimeOfOutputZero = editTimeOfOutputZero;
        if (overlays)
            settings.overlays = overlays->inputs();
        settings.cancel = cancel;
        settings.workers = workers;
    };
    if (rendering && n > 0 && mosaic) {
        // A mosaic has a frame at every step of its clock, whatever its tiles show: one that
        // could not be drawn is missing from the video.
        for (ExportSlice &slice : slices)
            slice.expectedFrames = 0;
        for (const MosaicRenderPipeline::Frame &frame :
             MosaicRenderPipeline::frames(slices, mosaic->frameRate))
            ++slices[size_t(frame.slice)].expectedFrames;
        MosaicRenderPipeline::Settings settings = *mosaic;
        common(settings);
        auto pipeline = std::make_unique<MosaicRenderPipeline>(std::move(settings));
        m_mosaic = pipeline.get();
        m_pipeline = std::move(pipeline);
    } else if (rendering && n > 0) {
        ExportRenderPipeline::Settings settings;
        common(settings);
        settings.videoSize = videoSize;
        m_pipeline = std::make_unique<ExportRenderPipeline>(std::move(settings));
    }
    // Every way out abandons the pipeline's threads before the writer is finished or cancelled.
    struct PipelineEnd {
        ExportEncodeLoop &loop;
        ~PipelineEnd()
        {
            loop.m_mosaic = nullptr;
            loop.m_pipeline.reset();
        }
    } pipelineEnd{*this};
    // With the writer's reason (a full disk, the file-size limit) when it gave one.
    const auto writerFailed = [this](const QString &when) {
        const QString why = writer->errorString();
        return ExportError::exportFailed(why.isEmpty() ? when : when + QStringLiteral(": ") + why);
    };
    for (int i = 0; i < n && !pending; ++i) {
        if (cancelled()) {
            pending = ExportError::cancelled();
            break;
        }
        if (writer->status() != MediaWriter::Status::writing) {
            pending = writerFailed(QStringLiteral("Writer failed before slice %1").arg(i));
            break;
        }
        const ExportSlice &slice = slices[size_t(i)];
        int written = 0;
        const SliceOutcome outcome = rendering ? renderSlice(i, written) : copySlice(slice, written);
        if (outcome == SliceOutcome::skipped) {
            ++skippedSlices;
            skippedNames << QFileInfo(slice.path).fileName();
            continue;
        }
        if (outcome == SliceOutcome::written && slice.expectedFrames >= 0) {
            expectedFrames += slice.expectedFrames;
            missingFrames += std::max(0, slice.expectedFrames - written);
        }
        if (outcome == SliceOutcome::written && !rendering && !cancelled())
            checkCopied(slice, written);
        m_copying.reset(); // a slice left unchecked abandons its check
        if (writer->status() != MediaWriter::Status::writing) {
            pending = writerFailed(QStringLiteral("Writer failed during slice %1").arg(i));
            break;
        }
        // A slice ends where its stretch ends, whatever of it could be read.
        encoded(slice.globalStart.seconds() +
                (slice.localEnd - slice.readStart()).seconds() / slice.effectiveSpeed());
        if (status)
            status(ExportProgressText::sliceFinished(i + 1, n, slice.cameraLabel, blurLicensePlates,
                                                     plateTracks));
        if (outcome == SliceOutcome::stopped && cancelled())
            pending = ExportError::cancelled();
    }
    if (!pending && cancelled())
        pending = ExportError::cancelled();
    collectCheck();
    if (!pending && m_mosaic && m_mosaic->ranOutOfMemory())
        pending = ExportError::exportFailed(ExportProgressText::mosaicOutOfMemory(
            writer->encodedSize().width(), writer->encodedSize().height()));
    if (!pending && n > 0 && skippedSlices >= clipCount())
        pending = ExportError::exportFailed(
            ExportProgressText::skippedClips(skippedSlices, clipCount(), skippedNames));
    if (m_mosaic)
        mosaicOutcome = m_mosaic->finish();
    m_mosaic = nullptr;
    m_pipeline.reset();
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
    if (progress)
        progress(ExportProgress::Phase::encoding, 1);
    if (soundtrack && !soundtrack->finish(writer->videoEndSeconds(), *writer, [this](double done) {
            if (progress)
                progress(ExportProgress::Phase::audio, done);
        })) {
        writer->cancelWriting();
        if (cancelled())
            return ExportError::cancelled();
        return ExportError::exportFailed(QStringLiteral("Could not make the soundtrack: ") +
                                         soundtrack->errorString());
    }
    if (skippedSlices > 0 && status)
        status(ExportProgressText::skippedClips(skippedSlices, clipCount(), skippedNames));
    if (progress)
        progress(ExportProgress::Phase::finishing, 0);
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

double ExportEncodeLoop::outputSeconds(const std::vector<ExportSlice> &slices)
{
    double end = 0;
    for (const ExportSlice &slice : slices) {
        const double last = slice.globalStart.seconds() +
                            (slice.localEnd - slice.readStart()).seconds() / slice.effectiveSpeed();
        if (std::isfinite(last))
            end = std::max(end, last);
    }
    return end;
}

void ExportEncodeLoop::encoded(double outputSeconds)
{
    if (progress && m_outputSeconds > 0 && std::isfinite(outputSeconds))
        progress(ExportProgress::Phase::encoding, outputSeconds / m_outputSeconds);
}

void ExportEncodeLoop::pictureWritten(const MediaTime &at)
{
    encoded(at.seconds());
    if (!soundtrack)
        return;
    soundtrack->videoReached(at.seconds());
    soundtrack->writeReady(*writer);
}

ExportEncodeLoop::SliceOutcome ExportEncodeLoop::renderSlice(int index, int &written)
{
    const ExportSlice &slice = slices[size_t(index)];
    for (;;) {
        if (cancelled())
            return SliceOutcome::stopped;
        std::optional<RenderPipeline::Item> item = m_pipeline->next();
        if (!item)
            return cancelled() ? SliceOutcome::stopped : SliceOutcome::skipped;
        if (item->slice != index)
            continue; // cannot happen: every slice ends with its marker
        if (item->sliceEnd) {
            if (!item->opened)
                return SliceOutcome::skipped;
            break;
        }
        if (!item->picture)
            continue; // a frame that could not be drawn is dropped
        if (MediaTime::compare(item->outTime, m_lastVideo) <= 0)
            continue;
        if (writer->status() != MediaWriter::Status::writing)
            return SliceOutcome::written;
        if (writer->appendVideoFrame(item->picture.get(), item->outTime)) {
            m_lastVideo = item->outTime;
            ++written;
            pictureWritten(item->outTime);
        }
        m_pipeline->recycle(std::move(item->picture));
    }
    // A mosaic's stretch shorter than a frame shows none, and its tiles stand for themselves.
    if (m_mosaic)
        return SliceOutcome::written;
    // A slice no longer than its lead reads nothing but is done.
    const bool nothingToRead = MediaTime::compare(slice.readStart(), slice.localEnd) >= 0;
    if (!soundtrack && slice.hasAudio && writer->hasAudio() && !nothingToRead) {
        if (auto audio = MediaReader::open(slice.path, MediaReader::Mode::Packets)) {
            audio->limitWork(sliceReadBudget(slice), cancel);
            audio->setTimeRange(slice.readStart(), slice.localEnd);
            copyAudio(slice, *audio);
        }
    }
    return written > 0 || nothingToRead ? SliceOutcome::written : SliceOutcome::skipped;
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

void ExportEncodeLoop::checkCopied(const ExportSlice &slice, int written)
{
    // Copied packets are never decoded here, so a damaged minute would pass unseen. Every packet
    // of it had its bytes and timing checked as it was copied, and only what that cannot vouch
    // for is decoded (its first picture, its last group's key picture and the groups of packets
    // that disagreed), or all of it when it gave fewer frames than its index promised. The
    // decoding runs beside the copy of the next slices, so a pass-through export takes hardly
    // longer than the copy.
    if (!m_copying)
        return;
    const bool whole = written < slice.expectedFrames;
    m_copying->finish(whole, whole ? sliceReadBudget(slice) : DecodeCheck::kBudget);
    m_checks.push_back(std::move(m_copying));
}

void ExportEncodeLoop::collectCheck(size_t keep)
{
    while (m_checks.size() > keep) {
        const CopiedSliceCheck::Result result = m_checks.front()->result();
        m_checks.pop_front();
        checkedFrames += result.checked;
        undecodableFrames += result.damaged;
        if (result.damaged > 0 && !undecodableNames.contains(result.name))
            undecodableNames << result.name;
    }
}

ExportEncodeLoop::SliceOutcome ExportEncodeLoop::copySlice(const ExportSlice &slice, int &written)
{
    auto reader = MediaReader::open(slice.path, MediaReader::Mode::Packets);
    if (!reader)
        return SliceOutcome::skipped;
    reader->limitWork(sliceReadBudget(slice), cancel);
    if (!reader->setTimeRange(slice.readStart(), slice.localEnd))
        return SliceOutcome::skipped;
    const ExportRetiming retiming{slice.readStart(), slice.globalStart, slice.speed};
    const bool withAudio = !soundtrack && slice.hasAudio && writer->hasAudio() && reader->hasAudio();
    // The check looks at the packets copied, so the file is read (and decrypted) once.
    collectCheck(kChecksInFlight - 1);
    m_copying = std::make_unique<CopiedSliceCheck>(m_checkPool, slice.path, slice.readStart(), slice.localEnd,
                                                   *reader->videoStream(), cancel);
    PacketPtr packet(av_packet_alloc());
    while (packet && reader->readPacket(packet.get())) {
        const AVStream *stream = reader->videoStream();
        if (packet->stream_index == stream->index) {
            if (cancelled())
                return SliceOutcome::stopped;
            m_copying->add(*packet);
            retimePacket(packet.get(), stream, retiming);
            // Only sources that show their frames in decode order are copied (B-frame sources
            // are rendered), so presentation times grow packet by packet here.
            const MediaTime at = ticksToTime(packet->pts, stream->time_base);
            if (MediaTime::compare(at, m_lastVideo) <= 0)
                continue;
            if (writer->status() != MediaWriter::Status::writing)
                return SliceOutcome::written;
            if (writer->appendVideoPacket(packet.get(), stream->time_base.num, stream->time_base.den)) {
                m_lastVideo = at;
                ++written;
                pictureWritten(at);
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
    if (cancelled())
        return SliceOutcome::stopped;
    // A file that cost more than its length allows is given up as a missing minute, whatever of
    // it was copied.
    if (reader->expired())
        return SliceOutcome::skipped;
    return written > 0 ? SliceOutcome::written : SliceOutcome::skipped;
}
