#pragma once

#include "platform/MediaTime.h"
#include "platform/media/FFmpegPtr.h"

#include <optional>

// The rendered half of an event export, whatever it draws (one camera's pictures,
// ExportRenderPipeline, or a mosaic of several, MosaicRenderPipeline): encoder-ready pictures in
// presentation order, each slice closed by a marker after its last frame. The encode loop takes
// the pictures from here and gives each back once the writer is done with it.
class RenderPipeline
{
  public:
    // What comes out, in order: the pictures of slice 0, its end, the pictures of slice 1, …
    struct Item {
        int slice = 0;
        bool sliceEnd = false;
        // At a slice's end: whether the file could be opened and positioned (false: skipped).
        bool opened = true;
        ffmpeg::FramePtr picture; // a frame: the encoder-ready picture; null when it could not be drawn
        MediaTime outTime;
    };

    virtual ~RenderPipeline() = default;
    // The next item in order; blocks. Nothing once stopped or after the last slice's end.
    virtual std::optional<Item> next() = 0;
    // Gives a picture back once the writer is done with it, to be filled again.
    virtual void recycle(ffmpeg::FramePtr picture) = 0;
    // Abandons every stage; next() returns nothing from then on.
    virtual void stop() = 0;
};
