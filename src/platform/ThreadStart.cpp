/*
 * Lets tests make thread starts fail. While a ScopedRefusal lives, refused() counts each start and
 * refuses those from the chosen index on. checkRefusal turns a refusal into the EAGAIN
 * system_error that a failed std::thread start raises.
 */
#include "platform/ThreadStart.h"

#include <atomic>
#include <cerrno>

namespace threadstart
{

namespace
{
// -1 while no test refuses; the start count since the test's refusal began.
std::atomic<int> refuseFromStart{-1};
std::atomic<bool> counting{false};
std::atomic<int> startCount{0};
} // namespace

bool refused()
{
    if (!counting.load(std::memory_order_acquire))
        return false;
    // The count advances even when nothing is refused, so starts() reports each request. With
    // refuseFrom 2, the third start (index 2) is the first one refused.
    const int start = startCount.fetch_add(1);
    const int from = refuseFromStart.load();
    return from >= 0 && start >= from;
}

void checkRefusal()
{
    if (refused())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

QString refusalText(const std::system_error &error)
{
    return QStringLiteral("The system refused to start another thread (%1).")
        .arg(QString::fromLocal8Bit(error.code().message()));
}

ScopedRefusal::ScopedRefusal(int refuseFrom)
{
    startCount = 0;
    refuseFromStart = refuseFrom;
    counting.store(true, std::memory_order_release);
}

ScopedRefusal::~ScopedRefusal()
{
    counting.store(false, std::memory_order_release);
    refuseFromStart = -1;
}

int ScopedRefusal::starts() const
{
    return startCount.load();
}

} // namespace threadstart
