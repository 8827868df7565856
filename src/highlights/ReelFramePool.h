#pragma once

#include <QImage>
#include <QMutex>
#include <QSize>

#include <memory>
#include <vector>

// Output pictures of the reel compositor: BGRA (ARGB32_Premultiplied) buffers of one size that
// go back to the pool when the last QImage sharing them is dropped. Unlike a pool that keeps a
// QImage copy of its own, the pool holds only the raw buffer, so writing into a picture it
// handed out never makes Qt copy it (copy-on-write sees a single owner).
//
// At most `capacity` buffers exist; acquire() gives a null image beyond that. Thread-safe;
// buffers returned from any thread. The pool must outlive the pictures it handed out; it is
// kept alive by them through a shared state, so destroying the pool first is safe too.
class ReelFramePool
{
  public:
    ReelFramePool(QSize size, int capacity);
    ~ReelFramePool();

    QImage acquire();
    QSize size() const { return m_size; }
    int allocated() const;

  private:
    struct State;
    const QSize m_size;
    std::shared_ptr<State> m_state;
};
