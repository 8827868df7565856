#pragma once

#include "platform/media/BgraFramePool.h"
#include "viewer/media/PlaneShrinker.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>

struct AVFrame;
struct SwsContext;

// Converts decoded frames to 32-bit RGB images of a requested size with libswscale, keeping
// cached scaler contexts. The pictures are written straight into buffers of a pool of the
// requested size that come back when every holder (the sink, a view's paint) has dropped them,
// so steady playback neither allocates nor faults in pages; a request of another size frees the
// old size's buffers. With every pooled buffer still held, a picture is made outside the pool.
// One instance per thread; not thread-safe (the pool itself is: pictures return from any thread).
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
    QImage scale(const AVFrame *frame, const QSize &size);
    // Scales (and converts) a decoded frame straight into `target`, a yuv420p (or yuvj420p) frame
    // whose size is set and whose planes are writable: no BGRA picture is made. False when it
    // cannot.
    bool scaleToPlanar(const AVFrame *frame, AVFrame *target);
    // A black picture of `size` from the same pool; null for an empty size.
    QImage blank(const QSize &size);
    const BgraFramePool &pool() const { return *m_pool; }

  private:
    QImage picture(const QSize &size);
    // Shrinks a 4:2:0 frame into `target`'s planes (its size set): halved exactly where it is half
    // the frame's size (libswscale shrinks only on its generic filter path, about three times as
    // slow) or, previewing, half of all but its last one to three rows or columns, else by the
    // scaler's Shrink (libswscale through `context`).
    bool shrinkPlanar(const AVFrame *frame, AVFrame *target, SwsContext *&context);

    std::shared_ptr<BgraFramePool> m_pool;
    Shrink m_shrink = Shrink::bilinear;
    PlaneShrinker m_luma, m_chroma;   // Shrink::preview
    SwsContext *m_resize = nullptr;   // planar YUV to planar YUV of the target size
    SwsContext *m_convert = nullptr;  // YUV (or anything) to BGRA
    AVFrame *m_planar = nullptr;      // the resized planar frame, reused
    SwsContext *m_toPlanar = nullptr; // anything to yuv420p of the encoder's size
};
