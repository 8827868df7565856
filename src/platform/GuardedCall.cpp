#include "platform/GuardedCall.h"

namespace guarded::detail
{

namespace
{

class LateCallReceiver : public QObject
{
  public:
    bool event(QEvent *event) override
    {
        if (event->type() != LateCall::eventType())
            return QObject::event(event);
        auto *call = static_cast<LateCall *>(event);
        if (call->hops > 0) {
            QCoreApplication::postEvent(this, new LateCall(std::move(call->fn), call->hops - 1),
                                        kLateCallPriority);
            return true;
        }
        // Taken out first: the call may post more late calls, or end the thread's loop.
        const std::function<void()> fn = std::move(call->fn);
        if (fn)
            fn();
        return true;
    }
};

} // namespace

LateCall::LateCall(std::function<void()> fn, int hops) : QEvent(eventType()), fn(std::move(fn)), hops(hops) {}

QEvent::Type LateCall::eventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QObject *lateCallReceiver()
{
    // One per thread, living as long as the thread; events still queued for it when it goes
    // are dropped with it.
    static thread_local LateCallReceiver receiver;
    return &receiver;
}

} // namespace guarded::detail
