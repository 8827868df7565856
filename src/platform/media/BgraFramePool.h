#pragma once

#include <QImage>
#include <QSize>

#include <memory>

// Recycles BGRA pictures (QImage::Format_ARGB32_Premultiplied, B,G,R,A in memory on
// little-endian machines) of one size, so a frame pipeline does not allocate per frame.
//
// The pool keeps only the raw buffers, never a QImage of its own: a picture it hands out has a
// single owner, so writing into it never makes Qt's copy-on-write duplicate the whole picture.
// The buffer returns to the pool by itself when the last copy of the picture is dropped (from
// any thread). Copying a picture and writing into one of the copies still detaches as QImage
// always does; that copy is an ordinary picture outside the pool.
//
// At most `capacity` buffers exist at once; acquire() returns a null image beyond that (the
// caller drops the frame or waits). A recycled buffer still holds the previous picture: the
// caller overwrites every pixel. Thread-safe. Pictures may outlive the pool: their buffers are
// then freed when they are dropped.
class BgraFramePool
{
  public:
    BgraFramePool(QSize size, int capacity);
    ~BgraFramePool();
    BgraFramePool(const BgraFramePool &) = delete;
    BgraFramePool &operator=(const BgraFramePool &) = delete;

    QSize size() const { return m_size; }
    QImage acquire();
    // Buffers in existence: handed out and waiting for reuse.
    int allocated() const;

  private:
    struct State;
    const QSize m_size;
    std::shared_ptr<State> m_state;
};
