#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

// Hands work back to the thread a receiver lives on, and runs it only if the receiver still
// lives when the call arrives. Background work reports its results through this one path: a
// receiver destroyed meanwhile simply drops the result (no dangling `this`, no continuation
// sent to a dead context).
//
// Safe to call from any thread. The function runs on the receiver's thread, later, through its
// event loop (never inline, even when called on that thread). A null receiver drops the call.
namespace guarded
{

template <typename Fn> void post(QObject *receiver, Fn &&fn)
{
    if (!receiver)
        return;
    QPointer<QObject> guard(receiver);
    // The call is queued on the receiver itself so Qt drops it if the receiver is destroyed
    // before the event is delivered; the guard covers destruction during delivery of earlier
    // events in the same batch.
    QMetaObject::invokeMethod(
        receiver,
        [guard, f = std::forward<Fn>(fn)]() mutable {
            if (guard)
                f();
        },
        Qt::QueuedConnection);
}

// Wraps a callback so that calling it from any thread posts it to the receiver's thread with
// the same guard. The arguments are copied into the queued call. Call bind on the receiver's
// thread (typically before handing work to a worker): the guard and the receiver's event
// dispatcher are taken there, and the wrapper posts through that dispatcher, so a worker never
// touches a receiver that may be being destroyed on its own thread at that moment.
template <typename... Args>
std::function<void(Args...)> bind(QObject *receiver, std::function<void(Args...)> fn)
{
    QPointer<QObject> guard(receiver);
    QPointer<QObject> dispatcher(receiver ? QAbstractEventDispatcher::instance(receiver->thread()) : nullptr);
    return [guard, dispatcher, fn = std::move(fn)](Args... args) {
        auto call = [guard, fn, args...]() mutable {
            if (guard)
                fn(std::move(args)...);
        };
        if (QObject *via = dispatcher.data())
            QMetaObject::invokeMethod(via, std::move(call), Qt::QueuedConnection);
        else if (QObject *target = guard.data())
            post(target, std::move(call));
    };
}

} // namespace guarded
