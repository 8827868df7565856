/*
 * Runs one clipkeys::KeyFetch on a detached thread that has its own event loop, and lets any
 * thread cancel it. The run object and the thread share a Control through shared pointers, so
 * whichever side lives longer still finds it. While the fetch runs, the thread publishes it in the
 * Control, and cancel() reaches the fetch there under the mutex.
 */
#include "ui/keys/KeyFetchRun.h"

#include "platform/DetachedThread.h"

#include <QEventLoop>

#include <mutex>

struct KeyFetchRun::Control {
    std::mutex mutex;                    // guards both fields
    clipkeys::KeyFetch *fetch = nullptr; // while it runs, on the fetch's thread
    bool cancelled = false;

    void cancel()
    {
        std::lock_guard lock(mutex);
        cancelled = true;
        if (fetch)
            fetch->cancel();
    }
};

std::shared_ptr<KeyFetchRun> KeyFetchRun::start(std::vector<clipkeys::Request> requests, QString token,
                                                QString serviceBase, ClipKeyStore &store, Callbacks callbacks)
{
    // The constructor is private, so std::make_shared cannot reach it and plain new is used.
    std::shared_ptr<KeyFetchRun> run(new KeyFetchRun);
    run->m_control = std::make_shared<Control>();
    auto control = run->m_control;
    detachedthread::start(
        [control, requests = std::move(requests), token = std::move(token),
         serviceBase = std::move(serviceBase), &store, callbacks = std::move(callbacks)]() mutable {
            QEventLoop loop;
            bool ended = false;
            clipkeys::KeyFetch fetch(std::move(requests), std::move(token), std::move(serviceBase), store);
            QObject::connect(&fetch, &clipkeys::KeyFetch::progress, [&callbacks](int done, int total) {
                if (callbacks.progress)
                    callbacks.progress(done, total);
            });
            QObject::connect(&fetch, &clipkeys::KeyFetch::finished, [&](const clipkeys::Outcome &outcome) {
                ended = true;
                if (callbacks.finished)
                    callbacks.finished(outcome);
                loop.quit();
            });
            // Reading the flag while the fetch is published catches a cancel that came before the
            // fetch existed, and it is applied right after start().
            bool cancelledEarly = false;
            {
                std::lock_guard lock(control->mutex);
                control->fetch = &fetch;
                cancelledEarly = control->cancelled;
            }
            // start() may emit finished itself. Then ended is already true and the loop is
            // skipped, because a quit() sent before exec() does not stop a later exec().
            fetch.start();
            if (cancelledEarly)
                fetch.cancel();
            // An address refused or nothing to ask ends the fetch inside start().
            if (!ended)
                loop.exec();
            // Cleared before fetch goes out of scope, so a late cancel() finds nullptr rather than
            // a destroyed fetch.
            std::lock_guard lock(control->mutex);
            control->fetch = nullptr;
        },
        QStringLiteral("key fetch"), [control] { control->cancel(); });
    return run;
}

KeyFetchRun::~KeyFetchRun()
{
    m_control->cancel();
}

void KeyFetchRun::cancel()
{
    m_control->cancel();
}
