/*
 * Keeps raw BGRA buffers in a State shared by the pool and every picture it hands out, so a
 * picture's cleanup can return its buffer even after the pool is destroyed. acquire() takes a
 * waiting buffer or allocates one within capacity, records it as lent, and wraps it in a QImage
 * whose cleanup info is a heap Loan. giveBack() runs when the picture's last copy goes. It keeps
 * the buffer only while the pool is open and the buffer's generation matches the current size, and
 * frees it otherwise. setSize() and the destructor free the waiting buffers at once and lower the
 * allocated count.
 */
#include "platform/media/BgraFramePool.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
constexpr qsizetype kRowAlignment = 64;

qsizetype strideFor(QSize size)
{
    // Example: width 100 gives 400 bytes, rounded up to 448, the next multiple of 64.
    return (qsizetype(size.width()) * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

size_t bytesFor(QSize size)
{
    // One spare row for converters that write whole vectors past the last pixel.
    return size_t(strideFor(size)) * size_t(size.height() + 1);
}
} // namespace

struct BgraFramePool::State {
    QMutex lock; // guards the fields below
    std::vector<uchar *> free;
    std::vector<uchar *> lent; // handed out, not back yet
    QSize size;
    uint64_t generation = 0; // bumped by every size change: older buffers are not kept
    // allocated counts buffers in existence and falls as they are freed; made only grows.
    int allocated = 0;
    uint64_t made = 0;
    int capacity = 1;
    bool closed = false; // the pool is gone: returned buffers are freed, not kept

    ~State()
    {
        for (uchar *buffer : free)
            std::free(buffer);
    }
};

// The cleanup info of one handed-out picture: where its buffer goes back to.
struct BgraFramePool::Loan {
    std::shared_ptr<State> state; // kept alive until the buffer is back
    uchar *buffer;
    uint64_t generation;
};

void BgraFramePool::giveBack(void *info)
{
    // Runs on whichever thread drops the picture's last copy.
    auto *loan = static_cast<Loan *>(info);
    State *state = loan->state.get();
    bool keep = false;
    {
        QMutexLocker locked(&state->lock);
        // Removing the buffer from lent first means owns() stops matching once the picture is
        // gone.
        std::erase(state->lent, loan->buffer);
        keep = !state->closed && loan->generation == state->generation;
        if (keep)
            state->free.push_back(loan->buffer);
        else
            --state->allocated;
    }
    if (!keep)
        std::free(loan->buffer);
    // Deleting the Loan releases its share of State. If this was the last loan out after the pool
    // was gone, that destroys State.
    delete loan;
}

BgraFramePool::BgraFramePool(QSize size, int capacity, QImage::Format format)
    : m_format(format), m_state(std::make_shared<State>())
{
    // A capacity below 1 is raised to 1.
    m_state->capacity = std::max(1, capacity);
    m_state->size = size;
}

BgraFramePool::~BgraFramePool()
{
    std::vector<uchar *> freed;
    {
        QMutexLocker locked(&m_state->lock);
        m_state->closed = true;
        freed.swap(m_state->free);
        // Lent buffers stay counted. Because closed is now set, giveBack frees them when they come
        // back.
        m_state->allocated -= int(freed.size());
    }
    for (uchar *buffer : freed)
        std::free(buffer);
}

QSize BgraFramePool::size() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->size;
}

void BgraFramePool::setSize(QSize size)
{
    std::vector<uchar *> freed;
    {
        QMutexLocker locked(&m_state->lock);
        // An unchanged size keeps the waiting buffers and the generation.
        if (size == m_state->size)
            return;
        m_state->size = size;
        // The new generation marks every lent buffer stale, so giveBack frees it instead of
        // keeping it.
        ++m_state->generation;
        freed.swap(m_state->free);
        m_state->allocated -= int(freed.size());
    }
    for (uchar *buffer : freed)
        std::free(buffer);
}

int BgraFramePool::capacity() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->capacity;
}

QImage BgraFramePool::acquire()
{
    uchar *buffer = nullptr;
    QSize size;
    uint64_t generation = 0;
    {
        QMutexLocker locked(&m_state->lock);
        size = m_state->size;
        generation = m_state->generation;
        // An empty size yields a null image without reserving a buffer.
        if (size.isEmpty())
            return {};
        if (!m_state->free.empty()) {
            buffer = m_state->free.back();
            m_state->free.pop_back();
        } else if (m_state->allocated < m_state->capacity) {
            // The slot is reserved under the lock before allocating, so concurrent acquires cannot
            // exceed capacity.
            ++m_state->allocated;
            ++m_state->made;
        } else {
            return {};
        }
    }
    if (!buffer) {
        // Allocated outside the lock; its pages are faulted in once, on the first picture.
        const size_t bytes = (bytesFor(size) + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
        buffer = static_cast<uchar *>(std::aligned_alloc(kRowAlignment, bytes));
        if (!buffer) {
            QMutexLocker locked(&m_state->lock);
            // A failed allocation gives back the reserved slot; made stays incremented.
            --m_state->allocated;
            return {};
        }
    }
    {
        QMutexLocker locked(&m_state->lock);
        m_state->lent.push_back(buffer);
    }
    // The Loan carries the generation read together with the size. A setSize after that read makes
    // this buffer stale on return.
    auto *loan = new Loan{m_state, buffer, generation};
    // The QImage does not own the memory: Qt calls giveBack(loan) when its last copy is destroyed.
    return QImage(buffer, size.width(), size.height(), strideFor(size), m_format, giveBack, loan);
}

int BgraFramePool::allocated() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->allocated;
}

int BgraFramePool::waiting() const
{
    QMutexLocker locked(&m_state->lock);
    return int(m_state->free.size());
}

uint64_t BgraFramePool::made() const
{
    QMutexLocker locked(&m_state->lock);
    return m_state->made;
}

bool BgraFramePool::owns(const QImage &picture) const
{
    if (picture.isNull())
        return false;
    // A detached copy has new memory, so its bits are not found among the lent buffers.
    const uchar *bits = picture.constBits(); // never detaches
    QMutexLocker locked(&m_state->lock);
    return std::find(m_state->lent.begin(), m_state->lent.end(), bits) != m_state->lent.end();
}
