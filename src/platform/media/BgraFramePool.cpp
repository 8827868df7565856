#include "platform/media/BgraFramePool.h"

#include <QMutexLocker>

BgraFramePool::BgraFramePool(QSize size, int capacity) : m_size(size), m_capacity(std::max(1, capacity)) {}

QImage BgraFramePool::acquire()
{
    QMutexLocker lock(&m_mutex);
    for (QImage &image : m_images) {
        // Only the pool's own copy left: nobody outside uses it any more.
        if (image.isDetached())
            return image;
    }
    if (int(m_images.size()) >= m_capacity || m_size.isEmpty())
        return QImage();
    QImage image(m_size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QImage();
    m_images.push_back(image);
    return image;
}

int BgraFramePool::allocated() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_images.size());
}
