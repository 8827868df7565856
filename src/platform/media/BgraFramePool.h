#pragma once

#include <QImage>
#include <QMutex>
#include <QSize>

#include <vector>

// Recycles BGRA pictures (QImage::Format_ARGB32_Premultiplied, B,G,R,A in memory on
// little-endian machines) of one size, so a frame pipeline does not allocate per frame.
// A picture handed out returns to the pool by itself when the last copy outside is dropped.
// At most `capacity` pictures exist at once; acquire() returns a null image beyond that
// (the caller drops the frame or waits). Thread-safe.
class BgraFramePool
{
  public:
    BgraFramePool(QSize size, int capacity);

    QSize size() const { return m_size; }
    QImage acquire();
    int allocated() const;

  private:
    const QSize m_size;
    const int m_capacity;
    mutable QMutex m_mutex; // guards m_images
    std::vector<QImage> m_images;
};
