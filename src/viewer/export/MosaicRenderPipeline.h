#pragma once

#include "model/PlateTrack.h"
#include "platform/MediaTime.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/export/CameraFileMap.h"
#include "viewer/export/ExportSlice.h"
#include "viewer/export/MosaicPlan.h"
#include "viewer/export/RenderPipeline.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ColorCube;

// The rendered pictures of a mosaic export: several cameras side by side, every tile showing
// the same source instant in every output frame.
//
// The slices are the edit's stretches of the event's source timeline (one clock for every
// camera: a slice's file times are source times); the output has one frame per 1/frameRate
// second of output time, and each frame shows, in every tile, its camera's picture nearest the
// source time that output time maps to. So segments, speeds, cuts, the In and Out points,
// replays and removed footage drive every tile alike.
//
// Each tile's camera is decoded on a thread of its own, which scales its picture once, straight
// into its tile's place (MosaicLayout::pictureRect) of the one picture the encoder takes (a
// pooled 4:2:0 frame, or a BGRA picture when a LUT, plate blur or overlays need one), grades it
// and blurs its own plates at the tile's scale. When every tile of a frame is done, workers
// write the camera names (and "No Footage" on the tiles whose camera has no picture then),
// burn the overlays into their places beside the tiles and hand it on in order. A few frames
// are in flight at most.
//
// next() gives the same items as ExportRenderPipeline: the pictures of slice 0, its end marker,
// and so on. Dropping the pipeline (or stop()) abandons every stage and joins its threads; the
// cancel flag is read before every frame.
class MosaicRenderPipeline final : public RenderPipeline
{
  public:
    struct Tile {
        QString cameraLabel;
        QRect cell;          // output pixels (MosaicLayout::Tile)
        CameraFileMap files; // the camera's minute files on the source timeline
        QSize size;          // the camera's picture size where known, for the label's place
    };
    struct Settings {
        std::vector<ExportSlice> slices; // file times are source times
        double frameRate = 30;
        QSize size;           // the encoder's picture size
        int pixelFormat = -1; // the encoder's AVPixelFormat (yuv420p)
        std::vector<Tile> tiles;
        bool cameraNames = true;
        std::shared_ptr<const ColorCube> lut;
        bool blurLicensePlates = false;
        std::vector<PlateTrack> plateTracks;
        double editTimeOfOutputZero = 0;
        std::optional<ExportOverlayInputs> overlays; // nothing: no overlays drawn
        // Where the overlays go (MosaicPlan): each element is drawn in its piece only, so none
        // lies over a tile; an element without a piece is not drawn.
        std::vector<MosaicPlan::Piece> overlayPieces;
        const std::atomic<bool> *cancel = nullptr;
        int workers = 0;        // label and overlay workers; 0: from the machine's cores
        int decoderThreads = 0; // per camera; 0: from the machine's cores and the camera count
    };

    // One output frame: the slice it belongs to, its output time and the source time every tile
    // shows.
    struct Frame {
        int slice = 0;
        MediaTime outTime;
        MediaTime sourceTime;
    };
    // The output frames of the slices at `frameRate`, in order: one at every multiple of
    // 1/frameRate inside each slice's output stretch.
    static std::vector<Frame> frames(const std::vector<ExportSlice> &slices, double frameRate);

    // Whether the pictures of `settings` are drawn in BGRA (a LUT to bake, plates to blur or
    // overlays that put something on the frame) rather than straight into the encoder's 4:2:0
    // planes, which spares a full-size conversion of every frame.
    static bool drawsInBgra(const Settings &settings);

    // x264's frame threads for a mosaic of `size` on `processors` processors: 0 (x264's own
    // choice) up to 1920 × 1080; above it as many as keep the export near 1.3 GB, so a 3840 ×
    // 2160 mosaic stays well inside 1.5 GB (x264's own choice, twelve on eight processors, took
    // it past 2 GB). Frame threads, each coding a picture of its own, keep going when the
    // machine is busy with other work, where threads sharing each picture by slices wait at
    // every picture for the one held up last. Pure; thread-safe.
    static int encoderThreads(QSize size, int processors);

    // Throws std::system_error when one of its threads could not be started (threadstart), once
    // the ones that were have ended.
    explicit MosaicRenderPipeline(Settings settings);
    ~MosaicRenderPipeline() override;
    MosaicRenderPipeline(const MosaicRenderPipeline &) = delete;
    MosaicRenderPipeline &operator=(const MosaicRenderPipeline &) = delete;

    std::optional<Item> next() override;
    void recycle(ffmpeg::FramePtr picture) override;
    void stop() override;
    // Whether it stopped for want of memory for a frame's picture. Any thread.
    bool ranOutOfMemory() const;

    // What the tiles could not show of their cameras' files. A camera picture is expected in a
    // tile wherever its camera has a file at the frame's source time (a file that could not be
    // read at all included, which stands as a placeholder naming it); it is missing where that
    // file could not give it: the file would not open, or the picture its index lists there
    // would not decode (damaged, or cut off while it was read), or it could not be scaled into
    // its tile. The tile then shows "No Footage" rather than an older picture. A minute without
    // a file, or a file whose own pictures end before its minute does, is neither.
    struct Outcome {
        int cameraFiles = 0;    // the camera files the frames reached
        QStringList unreadable; // of those, the paths that gave a picture missing, in tile order
        int64_t expectedPictures = 0;
        int64_t missingPictures = 0;
    };
    // Stops every stage, waits for the tiles' threads to end, and tells what they met. Call after
    // the last item (or to give up); next() gives nothing after it.
    Outcome finish();

    // Tests: while one lives, the scalers `refuse` names cannot be made, as when libswscale
    // refuses a picture: a tile's (its index, the output frame's) or, with tile -1, the one that
    // turns a whole BGRA picture into the encoder's format. One at a time.
    class ScopedScalerRefusal
    {
      public:
        explicit ScopedScalerRefusal(std::function<bool(int tile, int64_t frame)> refuse);
        ~ScopedScalerRefusal();
        ScopedScalerRefusal(const ScopedScalerRefusal &) = delete;
        ScopedScalerRefusal &operator=(const ScopedScalerRefusal &) = delete;
    };

  private:
    struct Private;
    std::unique_ptr<Private> d;
};
