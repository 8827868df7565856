/*
 * Hands out BGRA images of one size over raw buffers, which the QImage cleanup callback recycles
 * when the last copy is dropped. The pool and every outstanding image share one State through
 * shared pointers, so the callback can still reach the mutex after the pool is gone.
 */
#include "highlights/ReelFramePool.h"

struct ReelFramePool::State {
    QMutex lock; // guards the fields below
    std::vector<uchar *> free;
    int allocated = 0;
    int capacity = 0;
    bool closed = false; // the pool is gone: returned buffers are freed

    ~State()
    {
        for (uchar *buffer : free)
            delete[] buffer;
    }
};

namespace
{
// One per image, deleted by the cleanup callback; its pointer keeps the State alive while the
// buffer is out.
struct Return {
    std::shared_ptr<void> state;
    uchar *buffer;
};
} // namespace

ReelFramePool::ReelFramePool(QSize size, int capacity) : m_size(size), m_state(std::make_shared<State>())
{
    // A capacity of zero or less still allows one buffer.
    m_state->capacity = std::max(1, capacity);
}

ReelFramePool::~ReelFramePool()
{
    QMutexLocker locked(&m_state->lock);
    // From here on, returned buffers are freed instead of refilling the free list.
    m_state->closed = true;
}

QImage ReelFramePool::acquire()
{
    if (m_size.isEmpty())
        return {};
    const qsizetype bytesPerLine = qsizetype(m_size.width()) * 4;
    uchar *buffer = nullptr;
    {
        QMutexLocker locked(&m_state->lock);
        if (!m_state->free.empty()) {
            buffer = m_state->free.back();
            m_state->free.pop_back();
        } else if (m_state->allocated < m_state->capacity) {
            buffer = new (std::nothrow) uchar[size_t(bytesPerLine) * size_t(m_size.height())];
            if (!buffer)
                return {};
            ++m_state->allocated;
        } else {
            return {};
        }
    }
    auto *back = new Return{m_state, buffer};
    return QImage(
        buffer, m_size.width(), m_size.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied,
        [](void *info) {
            auto *r = static_cast<Return *>(info);
            auto state = std::static_pointer_cast<State>(r->state);
            {
                QMutexLocker locked(&state->lock);
                if (state->closed) {
                    delete[] r->buffer;
                    --state->allocated;
                } else {
                    state->free.push_back(r->buffer);
                }
            }
            delete r;
        },
        back);
}

int ReelFramePool::allocated() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->allocated;
}
