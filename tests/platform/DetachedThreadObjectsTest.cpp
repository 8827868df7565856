// The threads no owner joins: the objects that run them go once their work has returned, also
// when the thread that started them never runs its event loop again (the program ending, a
// worker of its own).
#include "platform/DetachedThread.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

namespace detached_thread_objects_test
{

namespace
{

using Counter = std::shared_ptr<std::atomic<int>>;

// A work that counts its thread object's end (on whichever thread deletes it).
void startCounted(const Counter &deleted)
{
    detachedthread::start([deleted] {
        QObject::connect(QThread::currentThread(), &QObject::destroyed, [deleted] { ++*deleted; });
    });
}

struct Starter {
    const char *name;
    std::function<void(const Counter &)> start;
    friend void PrintTo(const Starter &starter, std::ostream *out) { *out << starter.name; }
};

class DetachedThreadObjects : public ::testing::TestWithParam<Starter>
{
};

TEST_P(DetachedThreadObjects, GoOnceTheirWorkHasReturnedWithoutTheStartersEventLoop)
{
    const Counter deleted = std::make_shared<std::atomic<int>>(0);
    constexpr int kThreads = 3;
    for (int i = 0; i < kThreads; ++i)
        GetParam().start(deleted);
    // No event is processed here between the starts and the check.
    ASSERT_TRUE(detachedthread::waitForAll(std::chrono::seconds(30)));
    EXPECT_EQ(deleted->load(), kThreads);
}

INSTANTIATE_TEST_SUITE_P(
    Starters, DetachedThreadObjects,
    ::testing::Values(Starter{"ThisThread", [](const Counter &deleted) { startCounted(deleted); }},
                      // A thread without an event loop that is gone before the work ends.
                      Starter{"AThreadThatEnds",
                              [](const Counter &deleted) {
                                  std::thread starter([deleted] { startCounted(deleted); });
                                  starter.join();
                              }}),
    [](const ::testing::TestParamInfo<Starter> &info) { return std::string(info.param.name); });

} // namespace

} // namespace detached_thread_objects_test
