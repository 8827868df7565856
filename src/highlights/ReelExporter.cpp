#include "highlights/ReelExporter.h"

#include "highlights/ReelFrameSource.h"
#include "platform/InOrderPrefetch.h"
#include "platform/OutputTarget.h"
#include "platform/imaging/Dissolve.h"
#include "platform/media/EncoderMemory.h"
#include "platform/media/MediaWriter.h"

#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// A frame ready to go out: its decoded planes when nothing is drawn on it, else the request
// the compositor draws.
struct Prepared {
    CompilationVideoCompositor::Request request;
    ffmpeg::FramePtr planar;
    bool direct = false; // the planes go to the encoder (null planes: the track has no frame)
    // A dissolve made of planes: the frames its tracks delivered (a track without a frame is
    // missing); `planar` is their mix, made when the frame goes out.
    bool dissolve = false;
    std::map<int32_t, ffmpeg::FramePtr> planes;
};
constexpr int64_t kMegabyte = 1024 * 1024;
constexpr int kFramesAheadWeight = 2;
// Four fifths of what ffmpeg holds doing the same work (547 MB for a 1920 × 1440 reel on four
// processors, x264 on its own six frame threads): room for as many frame threads as x264 takes
// there, in small pages.
constexpr int64_t kReelMemory = 437 * kMegabyte;
// What the export holds apart from the encoder, read from its resident size at 1920 × 1440:
// code and libraries, and per pixel the decoders' and pools' pictures; rounded up a little.
constexpr int64_t kOwnFixedBytes = 56 * kMegabyte;
constexpr double kOwnBytesPerPixel = 17.5;

ffmpeg::FramePtr cloneOf(const AVFrame *frame)
{
    return ffmpeg::FramePtr(frame ? av_frame_clone(frame) : nullptr);
}

// The picture of a dissolve at `amount` from its two sides' planes, as the compositor draws it:
// the mix of both; the one side there is when the other never had a frame; black without either.
ffmpeg::FramePtr planarMix(const AVFrame *out, const AVFrame *in, float amount, ReelFrameSource &source,
                           QSize size)
{
    if (out && in) {
        ffmpeg::FramePtr mixed = source.newPlanarFrame(size);
        if (!mixed || av_frame_copy(mixed.get(), out) < 0 || !Dissolve::blendPlanar(mixed.get(), in, amount))
            return nullptr;
        return mixed;
    }
    if (out || in)
        return cloneOf(out ? out : in);
    ffmpeg::FramePtr black = source.newPlanarFrame(size);
    if (!black)
        return nullptr;
    const int chromaHeight = (black->height + 1) / 2;
    for (int plane = 0; plane < 3; ++plane) // limited-range black: Y' 16, Cb and Cr 128
        std::memset(black->data[plane], plane == 0 ? 16 : 128,
                    size_t(black->linesize[plane]) * size_t(plane == 0 ? black->height : chromaHeight));
    return black;
}

const AVFrame *planeOf(const std::map<int32_t, ffmpeg::FramePtr> &planes, int32_t track)
{
    const auto it = planes.find(track);
    return it == planes.end() ? nullptr : it->second.get();
}
} // namespace

int64_t ReelExporter::encoderBudget(QSize renderSize)
{
    return EncoderMemory::budgetWithin(kReelMemory, kOwnFixedBytes, kOwnBytesPerPixel, renderSize);
}

int ReelExporter::frameCount(double durationSeconds, int timescale)
{
    if (!(durationSeconds > 0) || timescale <= 0)
        return 0;
    return static_cast<int>(std::ceil(durationSeconds * timescale - 1e-6));
}

std::shared_ptr<const CompilationCompositionInstruction>
ReelExporter::instructionAt(const InstructionList &list, double t)
{
    std::shared_ptr<const CompilationCompositionInstruction> found;
    for (const auto &instruction : list) {
        if (instruction->startSeconds() <= t + 1e-9)
            found = instruction;
        if (instruction->covers(t))
            return instruction;
    }
    return found ? found : (list.empty() ? nullptr : list.front());
}

std::optional<QString> ReelExporter::targetRefusal(const ReelBuildResult &reel, const QString &destination)
{
    if (const std::optional<QString> refusal = outputtarget::refusal(destination))
        return refusal;
    const QFileInfo target(destination);
    if (!reel.composition || !target.exists())
        return std::nullopt;
    // Compared by the file itself, so another spelling of the path or a link to a camera file
    // is caught too: renaming the finished export over it would destroy the footage.
    const QString resolved = target.canonicalFilePath();
    for (const auto &track : reel.composition->tracks)
        for (const ReelTrackPiece &piece : track.pieces)
            if (!piece.file.isEmpty() && QFileInfo(piece.file).canonicalFilePath() == resolved)
                return QStringLiteral("\"%1\" is one of the reel's camera files. Choose another file name.")
                    .arg(target.fileName());
    return std::nullopt;
}

ReelExporter::Outcome ReelExporter::run(const ReelBuildResult &reel, const QString &destination,
                                        const std::function<void(int, int)> &progress,
                                        const std::atomic<bool> *cancel, int64_t bitRate)
{
    Outcome outcome;
    const auto failWith = [&](const QString &text) {
        outcome.writerStatus = 3;
        outcome.error = text;
        return outcome;
    };
    if (!reel.composition)
        return failWith(QStringLiteral("Export failed"));
    if (const auto refusal = targetRefusal(reel, destination))
        return failWith(*refusal);
    QString error;
    std::unique_ptr<MediaWriter> writer = MediaWriter::create(destination, &error);
    if (!writer) // the writer's reason names the folder and what the system said
        return failWith(error.isEmpty() ? QStringLiteral("Export failed") : error);
    writer->setIndexAtFront(true); // optimised for network use
    MediaWriter::VideoEncoding encoding;
    encoding.width = reel.renderSize.width();
    encoding.height = reel.renderSize.height();
    encoding.frameRate = reel.frameTimescale;
    encoding.bitRate = bitRate;
    // At 1920 × 1440 each of x264's frame threads adds about 23 MB (a picture being coded and a
    // reconstructed one with its half-pel planes): twelve (x264's own choice on eight cores, and
    // ffmpeg's) took the export past 650 MB. Small reels get x264's own choice; large ones as
    // many as fit, in small pages, which leave about 4 MB a thread more room.
    EncoderMemory::keepPicturesInSmallPages();
    encoding.threads = EncoderMemory::frameThreadsWithin(reel.renderSize, encoderBudget(reel.renderSize),
                                                         QThread::idealThreadCount());
    encoding.lookaheadThreads =
        EncoderMemory::lookaheadThreadsFor(reel.renderSize, QThread::idealThreadCount(), encoding.threads);
    if (!writer->addVideoEncoder(encoding) || !writer->startWriting())
        return failWith(writer->errorString().isEmpty() ? QStringLiteral("Export failed")
                                                        : writer->errorString());

    const int total = frameCount(reel.duration(), reel.frameTimescale);
    // The export's own threads, made by the thread that runs it and so at its priority (the
    // program's worker pool runs lowered, and on a busy machine the encoder would wait for its
    // frames): one makes the frames ahead, one decodes the second side of a dissolve.
    QThreadPool threads;
    threads.setMaxThreadCount(2);
    ReelFrameSource source(reel.composition, threads);
    CompilationVideoCompositor compositor(reel.renderSize);
    // A frame with nothing drawn on it goes to the encoder as its decoded planes scaled to the
    // encoder's picture: no BGRA picture is made or converted back.
    const bool planarPossible = writer->encodedSize() == reel.renderSize;
    std::atomic<int> framesRead{0};
    const auto prepare = [&source, &reel, planarPossible, cancel, &framesRead](int k) {
        Prepared prepared;
        if (cancel && cancel->load()) // the taker stops at this frame: nothing more is read
            return prepared;
        ++framesRead;
        prepared.request.time = static_cast<double>(k) / reel.frameTimescale;
        prepared.request.instruction = instructionAt(reel.instructions, prepared.request.time);
        const CompilationCompositionInstruction *instruction = prepared.request.instruction.get();
        if (planarPossible && instruction && CompilationVideoCompositor::drawsNothing(*instruction)) {
            bool filled = false;
            prepared.planar =
                source.planarFrame(instruction->mode.track, prepared.request.time, reel.renderSize, &filled);
            prepared.direct = filled;
            if (filled)
                return prepared;
        } else if (planarPossible && instruction && CompilationVideoCompositor::onlyDissolves(*instruction)) {
            // Both sides as planes, mixed as they are: no BGRA picture for a plain dissolve. The
            // mix is made just before it is encoded, so one mixed picture is alive at a time.
            bool filled = false;
            prepared.planes =
                source.planarFrames(*instruction, prepared.request.time, reel.renderSize, &filled);
            if (filled) {
                prepared.direct = prepared.dissolve = true;
                return prepared;
            }
        }
        prepared.request.sourceFrames = source.frames(instruction, prepared.request.time, reel.renderSize);
        return prepared;
    };
    // The frames ahead of the encoder hold at most two pictures of the render size (a frame of
    // a dissolve holds two, a BGRA picture counts as two of the planar ones), so a frame of a
    // dissolve waits as it did when only the next frame was decoded ahead; a single picture has
    // one more frame behind it, which hides a new file's opening or a short stall.
    const auto weightOf = [](const Prepared &prepared) {
        if (prepared.dissolve)
            return int(prepared.planes.size());
        if (prepared.direct)
            return 1;
        return 2 * int(prepared.request.sourceFrames.size());
    };
    InOrderPrefetch<Prepared> ahead(threads, 0, total, kFramesAheadWeight, prepare, weightOf);
    // The last picture of each track that went out as planes, for a time where the track has no
    // frame; a track's BGRA frame drops it, as the compositor then holds the newer one.
    std::map<int32_t, ffmpeg::FramePtr> lastPlanar;
    const auto cancelled = [&] {
        ahead.stop();
        outcome.framesRead = framesRead.load();
        writer->cancelWriting();
        outcome.writerStatus = writer->rawStatus();
        return outcome;
    };
    for (int k = 0; k < total; ++k) {
        if (cancel && cancel->load())
            return cancelled();
        std::optional<Prepared> next = ahead.take();
        // A frame made after the cancel holds nothing.
        if (cancel && cancel->load())
            return cancelled();
        if (!next) {
            writer->cancelWriting();
            return failWith(QStringLiteral("Export failed"));
        }
        Prepared current = std::move(*next);
        next.reset();
        if (current.dissolve) {
            for (const auto &[side, frame] : current.planes)
                lastPlanar[side] = cloneOf(frame.get());
        } else if (current.direct && current.planar && current.request.instruction) {
            lastPlanar[current.request.instruction->mode.track] = cloneOf(current.planar.get());
        }
        const MediaTime time(k, reel.frameTimescale);
        bool appended = false;
        const CompilationCompositionInstruction *instruction = current.request.instruction.get();
        const int32_t track = instruction ? instruction->mode.track : 0;
        if (current.dissolve) {
            // A side without a frame shows the last one its track delivered, as in the compositor.
            for (const int32_t side : {instruction->mode.track, instruction->mode.inTrack})
                if (!planeOf(current.planes, side))
                    if (auto last = lastPlanar.find(side); last != lastPlanar.end())
                        current.planes[side] = cloneOf(last->second.get());
            current.planar = planarMix(planeOf(current.planes, instruction->mode.track),
                                       planeOf(current.planes, instruction->mode.inTrack),
                                       instruction->progress(current.request.time), source, reel.renderSize);
            if (!current.planar) {
                writer->cancelWriting();
                return failWith(QStringLiteral("Export failed"));
            }
        } else if (current.direct && !current.planar) {
            if (auto last = lastPlanar.find(track); last != lastPlanar.end())
                current.planar.reset(av_frame_clone(last->second.get()));
            else // no frame yet as planes: the compositor shows what it last had, or black
                current.direct = false;
        }
        if (current.direct && current.planar) {
            appended = writer->appendVideoFrame(current.planar.get(), time);
            ++outcome.planarFrames;
        } else {
            for (const auto &entry : current.request.sourceFrames)
                lastPlanar.erase(entry.first);
            QString frameError;
            QImage picture = compositor.render(current.request, &frameError);
            if (picture.isNull()) {
                writer->cancelWriting();
                return failWith(frameError);
            }
            appended = writer->appendPicture(picture, time);
        }
        if (!appended) {
            const QString text = writer->errorString();
            writer->cancelWriting();
            return failWith(text.isEmpty() ? QStringLiteral("Export failed") : text);
        }
        ++outcome.frames;
        if (progress)
            progress(k + 1, total);
    }
    outcome.framesRead = framesRead.load();
    outcome.bgraConversions = source.bgraConversions();
    if (!writer->finishWriting()) {
        const QString text = writer->errorString();
        outcome.writerStatus = writer->rawStatus();
        outcome.error = text.isEmpty() ? QStringLiteral("Export failed") : text;
        return outcome;
    }
    outcome.writerStatus = writer->rawStatus();
    return outcome;
}
