#pragma once

#include "highlights/CompilationBuild.h"
#include "highlights/CompilationVideoCompositor.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// Writes a built reel to an MP4 file: every frame at the reel's frame rate through the
// compositor, encoded as H.264 at the render size, index before the media data; no sound.
//
// The file is written under a temporary name and replaces the destination only when it is
// complete: a failure or a cancel leaves any earlier file at the destination as it was.
// The frames ahead of the current one are decoded, in order, on a thread of the export's own
// while the current one is composed and encoded (a couple of frames ahead, bounded by their
// pictures), and the two tracks of a dissolve in parallel; a cancel stops the reading too. A
// frame the compositor would pass through unchanged (nothing drawn, a picture that fills the
// frame) is encoded from its decoded planes scaled straight to the encoder's picture, with no
// BGRA picture between; so is a plain cross
// dissolve of two such pictures, mixed as planes. Blocks the calling thread;
// `progress` (frames done / frame count) and `cancel` are used from it.
class ReelExporter
{
  public:
    struct Outcome {
        int writerStatus = 0; // 2 completed, 3 failed, 4 cancelled (the writer's numbers)
        int frames = 0;       // frames written
        QString error;        // the text shown for a failure; empty on success or cancel
        // Frames that went to the encoder as their decoded planes (nothing drawn on them but a
        // dissolve's mix), and decoded frames converted to BGRA pictures for the compositor.
        int planarFrames = 0;
        uint64_t bgraConversions = 0;
        // Frames whose sources were read: after a cancel no more than the few read ahead.
        int framesRead = 0;
        bool succeeded() const { return writerStatus == 2; }
    };

    // Why `destination` cannot take the export: it is not a file (a folder, a device, a pipe, a
    // socket: OutputTarget.h), or it is (or links to) one of the reel's camera files. None when
    // it can.
    static std::optional<QString> targetRefusal(const ReelBuildResult &reel, const QString &destination);

    // Refuses a target as targetRefusal() does before anything is encoded (writerStatus 3).
    static Outcome run(const ReelBuildResult &reel, const QString &destination,
                       const std::function<void(int done, int total)> &progress = {},
                       const std::atomic<bool> *cancel = nullptr, int64_t bitRate = 12'000'000);

    // The reel export keeps to 437 MB resident, four fifths of what ffmpeg holds doing the same
    // work on four processors. Of that, the bytes left to the encoder at a render size once the
    // export's own share is counted (libraries, decoders, the picture pools, which grow with the
    // size); the encoder gets as many frame threads as fit them.
    static int64_t encoderBudget(QSize renderSize);

    // The frames of a reel: ceil(duration × rate), times k / rate.
    static int frameCount(double durationSeconds, int timescale);
    // The instruction covering t (the last one starting at or before t past the end); null
    // for an empty list.
    static std::shared_ptr<const CompilationCompositionInstruction> instructionAt(const InstructionList &list,
                                                                                  double t);
};
