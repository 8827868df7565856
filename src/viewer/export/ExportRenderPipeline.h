#pragma once

#include "model/PlateTrack.h"
#include "platform/MediaTime.h"
#include "platform/media/FFmpegPtr.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/export/ExportSlice.h"
#include "viewer/export/RenderPipeline.h"

#include <QSize>
#include <QSizeF>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class ColorCube;

// The rendered half of an event export as stages that run at once, so the encoder is never
// left waiting: one thread decodes the slices in output order (running ahead into the next
// slice), several workers turn decoded frames into encoder-ready pictures in parallel (scale to
// BGRA and turn upright as the source's display matrix asks, LUT, plate blur, overlays from
// cached layers, conversion to the encoder's pixel format: ExportPictureStages), and the
// caller takes the pictures in presentation order and hands them to the writer. At most
// `capacity` frames are in flight between the decoder and the caller.
//
// Every slice ends with a marker after its last frame, so the caller can copy the slice's audio
// and report it at the same point of the stream as a frame-by-frame loop would. Dropping the
// pipeline (or stop()) abandons every stage and joins its threads; the cancel flag is read by
// the decoder before every frame.
class ExportRenderPipeline final : public RenderPipeline
{
  public:
    struct Settings {
        std::vector<ExportSlice> slices;
        QSize size;           // the encoder's picture size, upright
        int pixelFormat = -1; // the encoder's AVPixelFormat
        std::shared_ptr<const ColorCube> lut;
        bool blurLicensePlates = false;
        std::vector<PlateTrack> plateTracks;
        QSizeF videoSize;
        double editTimeOfOutputZero = 0;
        std::optional<ExportOverlayInputs> overlays; // nothing: no overlays drawn
        const std::atomic<bool> *cancel = nullptr;
        int workers = 0;        // 0: from the machine's cores
        int decoderThreads = 0; // 0: from the machine's cores
    };

    // Throws std::system_error when one of its threads could not be started (threadstart), once
    // the ones that were have ended.
    explicit ExportRenderPipeline(Settings settings);
    ~ExportRenderPipeline() override;
    ExportRenderPipeline(const ExportRenderPipeline &) = delete;
    ExportRenderPipeline &operator=(const ExportRenderPipeline &) = delete;

    std::optional<Item> next() override;
    void recycle(ffmpeg::FramePtr picture) override;
    void stop() override;

  private:
    struct Private;
    std::unique_ptr<Private> d;
};
