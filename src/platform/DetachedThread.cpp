#include "platform/DetachedThread.h"

#include <QThread>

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

    ~Registry()
    {
        // The process unloads: work still running is asked to end and given a moment to clean
        // up, then the process goes.
        stopAll();
        std::unique_lock lock(mutex);
        ended.wait_for(lock, std::chrono::seconds(10), [this] { return running == 0; });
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

void start(std::function<void()> work, const QString &name, std::function<void()> stop)
{
    Registry &r = registry();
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
        --r.running;
        r.ended.notify_all();
    });
    if (!name.isEmpty())
        thread->setObjectName(name);
    // The thread object belongs to the starting thread and is deleted there once the thread
    // has finished; without an event loop any more (the program ending) it is simply left.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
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
    std::unique_lock lock(r.mutex);
    return r.ended.wait_for(lock, limit, [&r] { return r.running == 0; });
}

} // namespace detachedthread
