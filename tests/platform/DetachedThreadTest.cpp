// Threads nobody joins: the program's exit wait covers everything their work owned, its stop
// function included.
#include "platform/DetachedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace detached_thread_test
{

namespace
{

TEST(DetachedThread, AWorksStopFunctionIsGoneBeforeTheExitWaitEnds)
{
    ASSERT_TRUE(detachedthread::waitForAll(std::chrono::seconds(30)))
        << "a thread of an earlier test still runs";
    // What the stop function owns (a player's stop holds a share of its decoder's state) goes
    // while its thread still counts as running.
    std::atomic<bool> released{false};
    std::atomic<int> runningWhenReleased{-1};
    {
        std::shared_ptr<int> owned(new int(0), [&](int *p) {
            delete p;
            runningWhenReleased = detachedthread::running();
            released = true;
        });
        detachedthread::start([] {}, QStringLiteral("test work"), [owned] {});
    }
    ASSERT_TRUE(detachedthread::waitForAll(std::chrono::seconds(30)));
    EXPECT_TRUE(released.load()) << "the stop function outlived the exit wait";
    EXPECT_GE(runningWhenReleased.load(), 1);
}

} // namespace

} // namespace detached_thread_test
