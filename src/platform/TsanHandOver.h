#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

// Marks, for ThreadSanitizer, work that one thread hands to another through Qt: queued calls,
// thread-pool and QtConcurrent jobs, blocking queued calls. Qt as packaged is built without the
// sanitizer, so the locks it orders these hand-overs with are invisible to it, and everything the
// receiving thread reads of what the sending thread wrote (the captured state, the results) would
// look like a race. Each mark says exactly what Qt guarantees: what the sender did before handing
// the work over happens before what the receiver does with it.
//
// In a build without the sanitizer every mark compiles to nothing: carry() returns the function
// itself, and send/receive are empty.
#if defined(__SANITIZE_THREAD__)
#define VP_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VP_TSAN 1
#endif
#endif

#if defined(VP_TSAN)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace handover
{

#if defined(VP_TSAN)
// Everything this thread did so far happens before what a thread does after receive(mark).
inline void send(const void *mark)
{
    __tsan_release(const_cast<void *>(mark));
}
inline void receive(const void *mark)
{
    __tsan_acquire(const_cast<void *>(mark));
}

// A function on its way to another thread. Each copy or move marks the new object as sent once
// it is whole (the last one made is the one Qt keeps and calls), and a call or the destruction
// receives it before touching the function: so the receiving thread's calls, and its destruction
// of the captured state, come after everything the sender did before handing it over.
template <typename Fn> class Carried
{
  public:
    explicit Carried(Fn fn) : m_fn(std::move(fn)) { send(this); }
    Carried(const Carried &other) : m_fn((receive(&other), other.m_fn)) { send(this); }
    Carried(Carried &&other) noexcept(std::is_nothrow_move_constructible_v<Fn>)
        : m_fn((receive(&other), std::move(other.m_fn)))
    {
        send(this);
    }
    Carried &operator=(const Carried &) = delete;
    Carried &operator=(Carried &&) = delete;
    ~Carried() { receive(this); }

    // What the call did is sent on too: Qt may destroy the function on the sending thread once
    // the call has run (the last reference to a queued call can be the sender's).
    template <typename... Args> decltype(auto) operator()(Args &&...args)
    {
        receive(this);
        const SendOnReturn sent{this};
        return m_fn(std::forward<Args>(args)...);
    }

  private:
    struct SendOnReturn {
        const void *mark;
        ~SendOnReturn() { send(mark); }
    };
    Fn m_fn;
};

template <typename Fn> Carried<std::decay_t<Fn>> carry(Fn &&fn)
{
    return Carried<std::decay_t<Fn>>(std::forward<Fn>(fn));
}
#else
inline void send(const void *) {}
inline void receive(const void *) {}

template <typename Fn> std::decay_t<Fn> carry(Fn &&fn)
{
    return std::forward<Fn>(fn);
}
#endif

// Runs fn on the context's thread and waits for it, as a Qt::BlockingQueuedConnection call does:
// what the caller did before happens before fn, and fn before what the caller does after.
//
// In the sanitizer build the wait is made on a lock it sees (the queued call signals when it is
// destroyed: after it ran, or when Qt dropped it undelivered, as Qt's own blocking call wakes its
// caller), because Qt's blocking call reads the caller's frame after the function has returned,
// which no mark inside the function can order. Other builds make Qt's blocking call itself.
template <typename Fn> void callBlocking(QObject *context, Fn &&fn)
{
#if defined(VP_TSAN)
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        // Also ordered by itself: the mutex lives in the caller's frame, and the sanitizer can
        // lose what it knew of a mutex at a reused stack address and then see its first lock on
        // the other thread.
        std::atomic<bool> done{false};
    } state;
    struct End { // the queued call's own copy signals when it goes; moved-from copies do not
        State *state;
        explicit End(State *s) : state(s) {}
        End(End &&other) noexcept : state(std::exchange(other.state, nullptr)) {}
        End(const End &) = delete;
        ~End()
        {
            if (!state)
                return;
            std::lock_guard lock(state->mutex);
            state->done.store(true, std::memory_order_release);
            state->ended.notify_all();
        }
    };
    QMetaObject::invokeMethod(context, carry([&fn, end = End(&state)] { fn(); }), Qt::QueuedConnection);
    std::unique_lock lock(state.mutex);
    state.ended.wait(lock, [&] { return state.done.load(std::memory_order_acquire); });
#else
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
#endif
}

} // namespace handover
