#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A step of a worker that the test holds: the first call of the hook stops its thread until the
// test releases it (or a minute passes). Shows whether code waited for the worker: a caller that
// waited returns only after that minute, and release() then says so.
struct HeldStep {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool gaveUp = false; // nobody released it in time

    static std::function<void()> hook(const std::shared_ptr<HeldStep> &self)
    {
        return [self] {
            std::unique_lock lock(self->mutex);
            if (self->entered)
                return;
            self->entered = true;
            self->changed.notify_all();
            if (!self->changed.wait_for(lock, std::chrono::seconds(60), [&] { return self->released; }))
                self->gaveUp = true;
        };
    }
    bool hasEntered()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
    bool waitEntered()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return entered; });
    }
    // Lets the worker go on; true when it was still held (nobody had waited for it).
    bool release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
        return !gaveUp;
    }
};
