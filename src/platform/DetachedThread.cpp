#include "platform/DetachedThread.h"

#include "platform/ThreadStart.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace
{

// The count of unfinished threads. Guarded by mutex; a thread decrements it as its last act,
// after its work (and every object the work owned) is gone.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    uint64_t nextId = 1;
    std::map<uint64_t, std::function<void()>> stops; // of the running works that have one
    // The thread objects of works that have returned, deleted once their threads have finished:
    // by the next start(), by waitForAll() and as the process unloads. Not by the starting
    // thread's event loop, which may never run again (the program ending, a thread of its own).
    std::vector<QThread *> done;

    ~Registry()
    {
        // The process unloads: work still running is asked to end and given a moment to clean
        // up, then the process goes.
        stopAll();
        {
            std::unique_lock lock(mutex);
            ended.wait_for(lock, std::chrono::seconds(10), [this] { return running == 0; });
        }
        deleteDone(true);
    }

    // Deletes the objects of the threads in `done` that have finished; with `wait`, of every one
    // (a thread whose work has returned has only Qt's own few steps left).
    void deleteDone(bool wait)
    {
        std::vector<QThread *> finished;
        {
            std::lock_guard lock(mutex);
            const auto kept = std::partition(
                done.begin(), done.end(), [wait](QThread *thread) { return !wait && !thread->isFinished(); });
            finished.assign(kept, done.end());
            done.erase(kept, done.end());
        }
        for (QThread *thread : finished) {
            thread->wait();
            delete thread;
        }
    }

    void stopAll()
    {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex);
            for (const auto &[id, stop] : stops)
                calls.push_back(stop);
        }
        for (auto &stop : calls)
            stop();
    }
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

namespace detachedthread
{

bool start(std::function<void()> work, const QString &name, std::function<void()> stop)
{
    Registry &r = registry();
    r.deleteDone(false);
    if (threadstart::refused())
        return false;
    uint64_t id = 0;
    {
        std::lock_guard lock(r.mutex);
        ++r.running;
        if (stop) {
            id = r.nextId++;
            r.stops.emplace(id, std::move(stop));
        }
    }
    QThread *thread = QThread::create([work = std::move(work), &r, id]() mutable {
        work();
        // What the work and its stop function captured goes before the count says it ended (the
        // stop function may own what the work shared); released outside the lock.
        work = nullptr;
        if (id) {
            std::function<void()> stop;
            {
                std::lock_guard lock(r.mutex);
                auto it = r.stops.find(id);
                if (it != r.stops.end()) {
                    stop = std::move(it->second);
                    r.stops.erase(it);
                }
            }
            stop = nullptr;
        }
        std::lock_guard lock(r.mutex);
        r.done.push_back(QThread::currentThread());
        --r.running;
        r.ended.notify_all();
    });
    if (!name.isEmpty())
        thread->setObjectName(name);
    thread->start();
    // A thread the system refused neither runs nor has finished; its work never ran.
    if (thread->isRunning() || thread->isFinished())
        return true;
    delete thread;
    std::function<void()> dropped; // released outside the lock
    std::lock_guard lock(r.mutex);
    if (auto it = r.stops.find(id); it != r.stops.end()) {
        dropped = std::move(it->second);
        r.stops.erase(it);
    }
    --r.running;
    r.ended.notify_all();
    return false;
}

void requestStopAll()
{
    registry().stopAll();
}

int running()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.running;
}

bool waitForAll(std::chrono::milliseconds limit)
{
    Registry &r = registry();
    bool none = false;
    {
        std::unique_lock lock(r.mutex);
        none = r.ended.wait_for(lock, limit, [&r] { return r.running == 0; });
    }
    r.deleteDone(true);
    return none;
}

} // namespace detachedthread
