#include "platform/DetachedThread.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

namespace
{

// The count of unfinished threads. Guarded by mutex; a thread decrements it as its last act,
// after its work (and every object the work owned) is gone.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;

    ~Registry()
    {
        // The process unloads: give threads still cleaning up a moment, then let it go.
        std::unique_lock lock(mutex);
        ended.wait_for(lock, std::chrono::seconds(10), [this] { return running == 0; });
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

void start(std::function<void()> work, const QString &name)
{
    Registry &r = registry();
    {
        std::lock_guard lock(r.mutex);
        ++r.running;
    }
    QThread *thread = QThread::create([work = std::move(work), &r]() mutable {
        work();
        work = nullptr; // what the work captured goes before the count says it ended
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
