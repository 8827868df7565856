#pragma once

#include "platform/TsanHandOver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <type_traits>
#include <utility>

// Hands work back to the thread a receiver lives on, and runs it only if the receiver still
// lives when the call arrives. Background work reports its results through this one path: a
// receiver destroyed meanwhile simply drops the result (no dangling `this`, no continuation
// sent to a dead context).
//
// The way back is made on the receiver's thread before the work starts (a Route, or a callback
// wrapped by bind) and handed to the worker, which calls it from any thread. A worker never
// builds the guard and never touches the receiver: the receiver may be being destroyed on its
// own thread at that very moment. Making a Route, bind or post anywhere but on the receiver's
// thread is a programming error and stops the program at once, so the mistake shows in the
// first test that runs it instead of in a rare race.
namespace guarded
{

namespace detail
{
inline void requireReceiversThread(const QObject *receiver, const char *what)
{
    if (receiver && receiver->thread() != QThread::currentThread())
        qFatal("guarded::%s: called off the receiver's thread; make a guarded::Route or "
               "guarded::bind there before the work starts and hand it to the worker",
               what);
}

// Runs a function handed to it in a posted event (what afterPaints posts), after passing
// itself on `hops` more times.
class LateCall : public QEvent
{
  public:
    LateCall(std::function<void()> fn, int hops);
    static QEvent::Type eventType();
    std::function<void()> fn;
    int hops = 0;
};

// Below Qt's paint requests (Qt::LowEventPriority).
constexpr int kLateCallPriority = Qt::LowEventPriority - 1;

// The receiver of late calls on the calling thread, made there at its first use.
QObject *lateCallReceiver();
} // namespace detail

// A way back to one receiver. Construct on the receiver's thread; copies may travel to any
// thread, and post() may be called from any thread. The function runs later on the receiver's
// thread through its event loop (never inline), only if the receiver still lives then. A
// default-constructed Route, or one made for a null receiver, drops every call.
class Route
{
  public:
    Route() = default;
    explicit Route(QObject *receiver) : m_guard(receiver)
    {
        detail::requireReceiversThread(receiver, "Route");
        if (receiver)
            m_dispatcher = QAbstractEventDispatcher::instance(receiver->thread());
    }

    template <typename Fn> void post(Fn &&fn) const
    {
        // The call is queued on the receiver thread's event dispatcher, which outlives the
        // receiver, and checks the guard there: the receiver itself is only read on its thread.
        QObject *via = m_dispatcher.data();
        if (!via)
            return;
        QMetaObject::invokeMethod(via, handover::carry([guard = m_guard, f = std::forward<Fn>(fn)]() mutable {
                                      if (guard)
                                          f();
                                  }),
                                  Qt::QueuedConnection);
    }

  private:
    QPointer<QObject> m_guard;
    QPointer<QObject> m_dispatcher;
};

// Runs fn later on the receiver's own thread, if the receiver still lives then: a deferral for
// code already on that thread. Stops the program when called from another thread (a worker
// hands its results back through a Route or bind instead). A null receiver drops the call.
template <typename Fn> void post(QObject *receiver, Fn &&fn)
{
    if (!receiver)
        return;
    detail::requireReceiversThread(receiver, "post");
    Route(receiver).post(std::forward<Fn>(fn));
}

// As post(), but after the paints that the thread's windows have asked for, or that the events
// already queued ask for: Qt delivers its paint requests at a low priority, and this goes below
// them; a widget just shown or laid out asks for its paint while one of those events is handled,
// so the call passes itself on once more. For work that starts something heavy beside the GUI
// thread (threads that decode at once), so that a window being built first shows without
// sharing the processor with it.
template <typename Fn> void postAfterPaints(QObject *receiver, Fn &&fn)
{
    if (!receiver)
        return;
    detail::requireReceiversThread(receiver, "postAfterPaints");
    QCoreApplication::postEvent(
        detail::lateCallReceiver(),
        new detail::LateCall(
            [guard = QPointer<QObject>(receiver), f = std::forward<Fn>(fn)]() mutable {
                if (guard)
                    f();
            },
            /*hops=*/1),
        detail::kLateCallPriority);
}

// Wraps a callback so that calling it from any thread posts it to the receiver's thread with
// the same guard as a Route. The arguments are copied into the queued call. Call bind on the
// receiver's thread (typically before handing work to a worker).
template <typename... Args>
std::function<void(Args...)> bind(QObject *receiver, std::function<void(Args...)> fn)
{
    detail::requireReceiversThread(receiver, "bind");
    return [route = Route(receiver), fn = std::move(fn)](Args... args) {
        route.post([fn, args...]() mutable { fn(std::move(args)...); });
    };
}

// Runs work on the pool and hands its result to handBack on the receiver's thread, only if the
// receiver still lives then: handBack(work()), or handBack() for work that returns nothing. The
// one way the program starts background work that reports back. Call it on the receiver's thread;
// a null receiver drops the hand-back (the work still runs). Work and handBack must be copyable
// (the pool keeps a std::function); each is called once, handBack only on the receiver's thread.
template <typename Work, typename HandBack>
void runOn(QThreadPool &pool, QObject *receiver, Work work, HandBack handBack, int priority = 0)
{
    detail::requireReceiversThread(receiver, "runOn");
    pool.start(handover::carry([route = Route(receiver), work = std::move(work),
                                handBack = std::move(handBack)]() mutable {
                   if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
                       work();
                       route.post(std::move(handBack));
                   } else {
                       route.post([handBack = std::move(handBack), result = work()]() mutable {
                           handBack(std::move(result));
                       });
                   }
               }),
               priority);
}

} // namespace guarded
