#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>

// Recycles BGRA pictures (32-bit, B,G,R,A in memory on little-endian machines) of one size, so a
// frame pipeline neither allocates nor faults in fresh pages per frame: the player's pictures,
// the event export's, the reel's sources and composed frames and the thumbnails come from pools.
//
// The pool keeps only the raw buffers, never a QImage of its own: a picture it hands out has a
// single owner, so writing into it never makes Qt's copy-on-write duplicate the whole picture.
// The buffer returns to the pool by itself when the last copy of the picture is dropped (from
// any thread). Copying a picture and writing into one of the copies still detaches as QImage
// always does; that copy is an ordinary picture outside the pool.
//
// Rows are padded to 64 bytes and one spare row follows the last, so a vectorised converter
// (libswscale) may write whole vectors past a row's last pixel; bytesPerLine() says the stride.
//
// At most `capacity` buffers exist at once; acquire() returns a null image beyond that (the
// caller drops the frame, waits or makes a plain picture). setSize() changes the size of the
// pictures handed out from then on: the buffers waiting for reuse are freed at once, and those
// of the old size still out are freed (not kept) when they come back. A recycled buffer still
// holds the previous picture: the caller overwrites every pixel. Thread-safe. Pictures may
// outlive the pool: their buffers are then freed when they are dropped.
class BgraFramePool
{
  public:
    BgraFramePool(QSize size, int capacity, QImage::Format format = QImage::Format_ARGB32_Premultiplied);
    ~BgraFramePool();
    BgraFramePool(const BgraFramePool &) = delete;
    BgraFramePool &operator=(const BgraFramePool &) = delete;

    QSize size() const;
    void setSize(QSize size);
    QImage::Format format() const { return m_format; }
    int capacity() const;
    QImage acquire();

    // Buffers in existence: handed out and waiting for reuse.
    int allocated() const;
    // Buffers waiting for reuse.
    int waiting() const;
    // Buffers ever made: stays put while a pipeline runs in its steady state.
    uint64_t made() const;
    // Whether `picture` uses one of this pool's buffers (handed out by it and not detached).
    bool owns(const QImage &picture) const;

  private:
    struct State;
    struct Loan;
    static void giveBack(void *loan);
    const QImage::Format m_format;
    std::shared_ptr<State> m_state;
};
