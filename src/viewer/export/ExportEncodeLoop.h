#pragma once

#include "model/PlateTrack.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/ExportError.h"
#include "viewer/export/ExportProgress.h"
#include "viewer/export/ExportSlice.h"
#include "viewer/export/MosaicRenderPipeline.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ColorCube;
class MediaWriter;

// The working half of an event export: reads every slice in output order and writes it into a
// started MediaWriter, rendered (decoded, scaled, graded, plates blurred, overlays burned in,
// encoded) or passed through (compressed packets copied with new timing); every slice's own
// audio is copied with new timing, unless a soundtrack is given: then its packets are taken in
// between the pictures and it is made exactly as long as the video. Then finishes the file.
//
// Runs on one worker thread, blocking it; a rendered export decodes, draws and converts its
// frames on further threads of its own (ExportRenderPipeline) while this one feeds the encoder.
// Reads `cancel` before each slice and before every video frame. Progress and status go
// through the callbacks from the calling thread; the caller hands them to the GUI thread. On
// any error or a cancel the pipeline is abandoned and the writer cancelled, so no partial file
// remains and an earlier file at the destination is kept.
struct ExportEncodeLoop {
    ExportEncodeLoop();
    ~ExportEncodeLoop();
    ExportEncodeLoop(const ExportEncodeLoop &) = delete;
    ExportEncodeLoop &operator=(const ExportEncodeLoop &) = delete;

    std::vector<ExportSlice> slices;
    MediaWriter *writer = nullptr; // started; owned by the caller
    bool rendering = false;
    std::shared_ptr<const ColorCube> lut; // baked at full strength when set
    bool blurLicensePlates = false;
    std::vector<PlateTrack> plateTracks;
    QSizeF videoSize; // the viewer's video size, for the plate rectangles' aspect
    // Edit-timeline time of output time zero as the pictures are placed (range start plus the
    // first slice's lead), for plate keyframes; the overlay renderer carries the same value.
    double editTimeOfOutputZero = 0;
    // Rendering only; may be null. Its inputs are what the pipeline's workers draw, each with
    // renderers of its own.
    ExportOverlayRenderer *overlays = nullptr;
    const std::atomic<bool> *cancel = nullptr;
    // The soundtrack's track, when the export carries one (the file's audio track is then its
    // packets, and the slices' own sound reaches the file only through it). Not owned.
    class ExportAudioTrack *soundtrack = nullptr;
    int workers = 0; // drawing threads of a rendered export; 0: from the machine's cores
    // A mosaic of several cameras (rendering only): its tiles, frame rate and names. The slices
    // are then the edit's stretches of the source timeline, every tile follows them, and the
    // loop's own picture settings (LUT, blur, overlays, cancel, workers) are handed on with it.
    std::optional<MosaicRenderPipeline::Settings> mosaic;
    // How far each phase of its work has got (0…1): the encoding by the output time the
    // pictures reached, the soundtrack's tail at the end, then the finishing writes (reported at
    // their start).
    std::function<void(ExportProgress::Phase, double)> progress;
    std::function<void(QString)> status;
    // The length of the video the slices make, in output seconds.
    static double outputSeconds(const std::vector<ExportSlice> &slices);

    // Files the slice builder met in the range but could not read (they stand as missing
    // minutes): counted as clips that could not be read, before the slices.
    QStringList unreadableBefore;

    // After run(): the clips that could not be read (unreadableBefore, then the slices that
    // could not be opened or yielded nothing though they had frames to give), out of
    // clipCount(); with none readable the export fails with skippedClips().
    int skippedSlices = 0;
    QStringList skippedNames;
    int clipCount() const { return int(slices.size() + unreadableBefore.size()); }
    // Frames the written slices should have given (ExportSlice::expectedFrames) and how many of
    // them never reached the file (unreadable, undecodable or refused).
    int expectedFrames = 0;
    int missingFrames = 0;
    // Pass-through only: the copied files whose pictures did not all decode when checked (every
    // packet's bytes and timing, and a decode of what they cannot vouch for: DecodeCheck::
    // runCopied; all of a slice decoded when it gave fewer frames than expected), once each in
    // output order, and the frames checked and found damaged.
    QStringList undecodableNames;
    int checkedFrames = 0;
    int undecodableFrames = 0;
    // A mosaic only: the camera files its tiles could not show, wholly or in part.
    std::optional<MosaicRenderPipeline::Outcome> mosaicOutcome;

    // Nothing on success (the writer completed), else the error.
    std::optional<ExportError> run();

  private:
    enum class SliceOutcome { written, skipped, stopped };
    SliceOutcome renderSlice(int index, int &written);
    SliceOutcome copySlice(const ExportSlice &slice, int &written);
    void copyAudio(const ExportSlice &slice, class MediaReader &reader);
    void pictureWritten(const MediaTime &at);
    void checkCopied(const ExportSlice &slice, int written);
    void collectCheck(size_t keep = 0); // until at most `keep` checks run
    // Checks of copied minutes that may run at once, the one of the minute being copied among
    // them (one thread each, of m_checkPool).
    static constexpr size_t kChecksInFlight = 3;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    void encoded(double outputSeconds);
    double m_outputSeconds = 0; // of all slices, while run() runs
    MediaTime m_lastVideo = MediaTime::negativeInfinity();
    MediaTime m_lastAudio = MediaTime::negativeInfinity();
    std::unique_ptr<RenderPipeline> m_pipeline;        // rendering, while run() runs
    MosaicRenderPipeline *m_mosaic = nullptr;          // the pipeline, when it draws a mosaic
    QThreadPool m_checkPool;                           // a thread for each check in flight; outlives them
    std::unique_ptr<class CopiedSliceCheck> m_copying; // the check of the slice being copied
    std::deque<std::unique_ptr<CopiedSliceCheck>> m_checks; // checks of the slices copied last, oldest first
};
