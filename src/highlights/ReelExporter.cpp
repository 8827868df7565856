#include "highlights/ReelExporter.h"

#include "highlights/ReelFrameSource.h"
#include "platform/WorkerPool.h"
#include "platform/media/MediaWriter.h"

#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace
{
using Frames = std::map<int32_t, QImage>;
constexpr int kEncoderThreads = 4;
} // namespace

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
    const QFileInfo target(destination);
    if (target.isDir())
        return QStringLiteral("\"%1\" is a folder. Choose a file name for the export.")
            .arg(target.fileName());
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
    // At 1920x1440 each of x264's frame threads holds about 15 MB of pictures: twelve of them
    // (its choice on eight cores) took the export past 800 MB for little speed on a busy machine.
    encoding.threads = std::clamp(QThread::idealThreadCount() / 2, 2, kEncoderThreads);
    if (!writer->addVideoEncoder(encoding) || !writer->startWriting())
        return failWith(writer->errorString().isEmpty() ? QStringLiteral("Export failed")
                                                        : writer->errorString());

    const int total = frameCount(reel.duration(), reel.frameTimescale);
    ReelFrameSource source(reel.composition);
    CompilationVideoCompositor compositor(reel.renderSize);
    const auto timeOf = [&](int k) { return static_cast<double>(k) / reel.frameTimescale; };
    const auto requestFor = [&](int k) {
        CompilationVideoCompositor::Request request;
        request.time = timeOf(k);
        request.instruction = instructionAt(reel.instructions, request.time);
        return request;
    };
    CompilationVideoCompositor::Request current = requestFor(0);
    current.sourceFrames = source.frames(current.instruction.get(), current.time, reel.renderSize);
    for (int k = 0; k < total; ++k) {
        if (cancel && cancel->load()) {
            writer->cancelWriting();
            outcome.writerStatus = writer->rawStatus();
            return outcome;
        }
        // The next frame's sources decode while this one is composed and encoded.
        CompilationVideoCompositor::Request next;
        QFuture<Frames> prefetch;
        if (k + 1 < total) {
            next = requestFor(k + 1);
            prefetch = QtConcurrent::run(&WorkerPool::shared(), [&source, instruction = next.instruction,
                                                                 t = next.time, size = reel.renderSize] {
                return source.frames(instruction.get(), t, size);
            });
        }
        QString frameError;
        QImage picture = compositor.render(current, &frameError);
        if (prefetch.isValid())
            prefetch.waitForFinished();
        if (picture.isNull()) {
            writer->cancelWriting();
            return failWith(frameError);
        }
        if (!writer->appendPicture(picture, MediaTime(k, reel.frameTimescale))) {
            const QString text = writer->errorString();
            writer->cancelWriting();
            return failWith(text.isEmpty() ? QStringLiteral("Export failed") : text);
        }
        ++outcome.frames;
        if (progress)
            progress(k + 1, total);
        if (prefetch.isValid()) {
            next.sourceFrames = prefetch.result();
            current = std::move(next);
        }
    }
    if (!writer->finishWriting()) {
        const QString text = writer->errorString();
        outcome.writerStatus = writer->rawStatus();
        outcome.error = text.isEmpty() ? QStringLiteral("Export failed") : text;
        return outcome;
    }
    outcome.writerStatus = writer->rawStatus();
    return outcome;
}
