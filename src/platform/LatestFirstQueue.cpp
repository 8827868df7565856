#include "platform/LatestFirstQueue.h"

#include "platform/TsanHandOver.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{

// Qt's thread priorities do not reach normal threads on Linux (they all share priority 0), so
// each thread of the pool lowers its own nice value once: decoding for pictures of rows must
// not take time from the GUI or from playback.
void lowerThisThread()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

} // namespace

struct LatestFirstQueue::State : std::enable_shared_from_this<State> {
    struct Entry {
        QString key;
        Job job;
        Job dropped;
    };

    int maxInFlight = 1;
    int maxPending = 256;
    Launcher launcher;

    mutable QMutex mutex;      // guards the fields below
    std::deque<Entry> pending; // oldest first; the back runs next
    int inFlight = 0;
    int droppedCount = 0;
    bool closed = false; // the queue is gone: start nothing more

    // Starts waiting jobs while there is room. Called without the lock held.
    void pump()
    {
        std::vector<Job> toStart;
        {
            QMutexLocker lock(&mutex);
            while (!closed && inFlight < maxInFlight && !pending.empty()) {
                Entry entry = std::move(pending.back());
                pending.pop_back();
                ++inFlight;
                toStart.push_back(std::move(entry.job));
            }
        }
        for (Job &job : toStart) {
            // The state outlives the queue while jobs run, so a job ending after the queue is
            // gone still has somewhere to report.
            std::shared_ptr<State> self = shared_from_this();
            launcher([self, job = std::move(job)] {
                job();
                {
                    QMutexLocker lock(&self->mutex);
                    --self->inFlight;
                }
                self->pump();
            });
        }
    }
};

LatestFirstQueue::Launcher LatestFirstQueue::onPool(QThreadPool &pool)
{
    return [&pool](Job run) {
        pool.start(QRunnable::create(handover::carry([run = std::move(run)] {
            lowerThisThread();
            run();
        })));
    };
}

LatestFirstQueue::LatestFirstQueue(Launcher launcher, int maxInFlight, int maxPending)
    : m_state(std::make_shared<State>())
{
    m_state->maxInFlight = std::max(1, maxInFlight);
    m_state->maxPending = std::max(1, maxPending);
    m_state->launcher = std::move(launcher);
}

LatestFirstQueue::~LatestFirstQueue()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->closed = true;
    m_state->pending.clear();
}

void LatestFirstQueue::submit(const QString &key, Job job, Job dropped)
{
    std::vector<Job> droppedCallbacks;
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->pending.push_back({key, std::move(job), std::move(dropped)});
        while (static_cast<int>(m_state->pending.size()) > m_state->maxPending) {
            if (m_state->pending.front().dropped)
                droppedCallbacks.push_back(std::move(m_state->pending.front().dropped));
            m_state->pending.pop_front();
            ++m_state->droppedCount;
        }
    }
    for (Job &callback : droppedCallbacks)
        callback();
    m_state->pump();
}

bool LatestFirstQueue::promote(const QString &key)
{
    QMutexLocker lock(&m_state->mutex);
    auto &pending = m_state->pending;
    const auto it =
        std::find_if(pending.rbegin(), pending.rend(), [&](const State::Entry &e) { return e.key == key; });
    if (it == pending.rend())
        return false;
    State::Entry entry = std::move(*it);
    pending.erase(std::next(it).base());
    pending.push_back(std::move(entry));
    return true;
}

void LatestFirstQueue::clear()
{
    std::deque<State::Entry> dropped;
    {
        QMutexLocker lock(&m_state->mutex);
        dropped.swap(m_state->pending);
    }
    for (State::Entry &entry : dropped)
        if (entry.dropped)
            entry.dropped();
}

int LatestFirstQueue::pendingCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return static_cast<int>(m_state->pending.size());
}

int LatestFirstQueue::inFlightCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->inFlight;
}

int LatestFirstQueue::droppedCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->droppedCount;
}
