#pragma once

#include "platform/media/BgraFramePool.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/FrameConverter.h"
#include "viewer/media/PlaneShrinker.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;

// Converts decoded frames to 32-bit RGB images of a requested size, keeping cached scaler
// contexts. A 4:2:0 frame shown smaller at an even size is shrunk and converted in one pass,
// band by band: each band of rows is shrunk into a small buffer and converted (FrameConverter)
// while it is still in the cache, so the shrunk planes are never written out whole. The
// pictures are written straight into buffers of a pool of the requested size that come back
// when every holder (the sink, a view's paint) has dropped them, so steady playback neither
// allocates nor faults in pages; a request of another size frees the old size's buffers. With
// every pooled buffer still held, a picture is made outside the pool. One instance per thread;
// not thread-safe (the pool itself is: pictures return from any thread).
class FrameScaler
{
  public:
    // How frames are made smaller. A frame shown at exactly half its size is the mean of each 2 x 2
    // block either way.
    enum class Shrink {
        bilinear, // libswscale's bilinear filter
        // PlaneShrinker: whole halvings, then bilinear, about a tenth of libswscale's cost; for the
        // pictures a player shows while it plays.
        preview,
    };

    explicit FrameScaler(int poolCapacity = 8, Shrink shrink = Shrink::bilinear);
    // Draws its pictures from a pool shared with other scalers (all of one size at a time).
    explicit FrameScaler(std::shared_ptr<BgraFramePool> pool);
    ~FrameScaler();
    FrameScaler(const FrameScaler &) = delete;
    FrameScaler &operator=(const FrameScaler &) = delete;

    // A null image when the frame cannot be converted. An empty size means the frame's own.
    // With `keep` (a writable 4:2:0 frame of the picture's size), a frame shrunk band by band
    // also leaves its shrunk planes there, written as each band is made; *kept says whether it
    // did (otherwise keep is untouched).
    QImage scale(const AVFrame *frame, const QSize &size, AVFrame *keep = nullptr, bool *kept = nullptr);
    // Scales (and converts) a decoded frame straight into `target`, a yuv420p (or yuvj420p) frame
    // whose size is set and whose planes are writable: no BGRA picture is made. False when it
    // cannot.
    bool scaleToPlanar(const AVFrame *frame, AVFrame *target);
    // A black picture of `size` from the same pool; null for an empty size.
    QImage blank(const QSize &size);
    const BgraFramePool &pool() const { return *m_pool; }

  private:
    // How a frame's planes become a target's of `width` x `height`:
    enum class Way {
        // the mean of each 2 x 2 block, where the target is half the frame (libswscale shrinks
        // only on its generic filter path, about three times as slow) or, previewing, half of
        // all but its last one to three rows or columns
        halve,
        shrink,  // previewing: PlaneShrinker
        general, // libswscale, any formats and sizes
    };
    Way wayFor(const AVFrame *frame, int width, int height, int targetFormat) const;
    // Writes rows [first, first + count) of the frame's planes made `width` x `height` the
    // `way` way (halve or shrink; shrink after m_luma and m_chroma began on the frame), with the
    // first at `planes`; `first` is even.
    void shrinkRows(const AVFrame *frame, Way way, int width, int first, int count, uint8_t *const planes[3],
                    const int strides[3]);
    bool beginShrink(const AVFrame *frame, int width, int height);
    // Makes `target`'s planes (its size set) from the frame's the `way` way (libswscale through
    // `context` for Way::general).
    bool shrinkPlanar(const AVFrame *frame, Way way, AVFrame *target, ffmpeg::SwsPtr &context);
    // Shrinks and converts a 4:2:0 frame into `image` (even sizes) band by band, the shrunk
    // planes written into keep's when it is given.
    bool scaleInBands(const AVFrame *frame, Way way, QImage &image, AVFrame *keep);
    QImage picture(const QSize &size);

    std::shared_ptr<BgraFramePool> m_pool;
    Shrink m_shrink = Shrink::bilinear;
    PlaneShrinker m_luma, m_chroma[2]; // Shrink::preview
    FrameConverter m_converter;
    std::vector<uint8_t> m_band; // one band of shrunk planes: luma, then the two chroma
    ffmpeg::SwsPtr m_resize;     // planar YUV to planar YUV of the target size
    ffmpeg::FramePtr m_planar;   // the resized planar frame, reused
    ffmpeg::SwsPtr m_toPlanar;   // anything to yuv420p of the encoder's size
};
