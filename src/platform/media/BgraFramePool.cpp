#include "platform/media/BgraFramePool.h"

#include <QMutex>
#include <QMutexLocker>

#include <new>
#include <vector>

struct BgraFramePool::State {
    QMutex lock; // guards the fields below
    std::vector<uchar *> free;
    int allocated = 0;
    int capacity = 1;
    bool closed = false; // the pool is gone: returned buffers are freed, not kept

    ~State()
    {
        for (uchar *buffer : free)
            delete[] buffer;
    }
};

namespace
{
// The cleanup info of one handed-out picture: where its buffer goes back to.
struct Loan {
    std::shared_ptr<void> state; // the pool's State, kept alive until the buffer is back
    uchar *buffer;
};
} // namespace

BgraFramePool::BgraFramePool(QSize size, int capacity) : m_size(size), m_state(std::make_shared<State>())
{
    m_state->capacity = std::max(1, capacity);
}

BgraFramePool::~BgraFramePool()
{
    QMutexLocker locked(&m_state->lock);
    m_state->closed = true;
    for (uchar *buffer : m_state->free)
        delete[] buffer;
    m_state->allocated -= int(m_state->free.size());
    m_state->free.clear();
}

QImage BgraFramePool::acquire()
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
    auto *loan = new Loan{m_state, buffer};
    QImage picture(
        buffer, m_size.width(), m_size.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied,
        [](void *info) {
            auto *back = static_cast<Loan *>(info);
            auto *state = static_cast<State *>(back->state.get());
            {
                QMutexLocker locked(&state->lock);
                if (state->closed) {
                    delete[] back->buffer;
                    --state->allocated;
                } else {
                    state->free.push_back(back->buffer);
                }
            }
            delete back;
        },
        loan);
    return picture;
}

int BgraFramePool::allocated() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->allocated;
}
