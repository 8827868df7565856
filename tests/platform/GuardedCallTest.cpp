#include "platform/GuardedCall.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#ifdef VP_TEST_WIDGETS
#include <QWidget>
#endif
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace guarded_call_test
{

namespace
{

void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(GuardedCall, RunsLaterOnTheReceiversThreadFromAWorker)
{
    QObject receiver;
    Qt::HANDLE ranOn = nullptr;
    bool ran = false;
    const guarded::Route back(&receiver);
    QtConcurrent::run([back, &ranOn, &ran] {
        back.post([&ranOn, &ran] {
            ran = true;
            ranOn = QThread::currentThreadId();
        });
    }).waitForFinished();
    EXPECT_FALSE(ran) << "never inline";
    drainEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, QThread::currentThreadId());
}

TEST(GuardedCall, KeepsTheOrderOfCallsFromOneWorker)
{
    QObject receiver;
    std::vector<int> seen;
    const guarded::Route back(&receiver);
    QtConcurrent::run([back, &seen] {
        for (int i = 0; i < 20; ++i)
            back.post([i, &seen] { seen.push_back(i); });
    }).waitForFinished();
    drainEvents();
    ASSERT_EQ(seen.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
}

TEST(GuardedCall, DropsTheCallWhenTheReceiverDiesFirst)
{
    auto receiver = std::make_unique<QObject>();
    std::atomic<int> calls{0};
    auto bound =
        guarded::bind<int>(receiver.get(), std::function<void(int)>([&calls](int v) { calls += v; }));
    const guarded::Route back(receiver.get());
    QtConcurrent::run([bound, back, &calls] {
        bound(1);
        back.post([&calls] { calls += 10; });
    }).waitForFinished();
    receiver.reset(); // destroyed while the results are still queued
    drainEvents();
    bound(2); // after the receiver is gone: dropped at once
    back.post([&calls] { calls += 100; });
    drainEvents();
    EXPECT_EQ(calls.load(), 0);

    guarded::post(nullptr, [&calls] { calls = 99; });
    guarded::Route().post([&calls] { calls = 98; });
    drainEvents();
    EXPECT_EQ(calls.load(), 0);
}

TEST(GuardedCall, DropsTheCallWhenTheReceiverDiesWhileTheWorkerRuns)
{
    auto receiver = std::make_unique<QObject>();
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    const guarded::Route back(receiver.get());
    std::thread worker([back, &calls, &release] {
        while (!release.load())
            std::this_thread::yield();
        back.post([&calls] { ++calls; });
    });
    receiver.reset();
    release = true;
    worker.join();
    drainEvents();
    EXPECT_EQ(calls.load(), 0);
}

// Work run on a pool hands its result back on the receiver's thread, through its event loop.
TEST(GuardedCall, RunOnHandsTheResultBackOnTheReceiversThread)
{
    QThreadPool pool;
    QObject receiver;
    std::atomic<Qt::HANDLE> workedOn = nullptr;
    Qt::HANDLE handedBackOn = nullptr;
    std::optional<std::string> result;
    guarded::runOn(
        pool, &receiver,
        [&workedOn] {
            workedOn = QThread::currentThreadId();
            return std::string("read");
        },
        [&](std::string r) {
            result = std::move(r);
            handedBackOn = QThread::currentThreadId();
        });
    pool.waitForDone();
    EXPECT_NE(workedOn.load(), QThread::currentThreadId());
    EXPECT_FALSE(result) << "never inline";
    drainEvents();
    EXPECT_EQ(result, "read");
    EXPECT_EQ(handedBackOn, QThread::currentThreadId());
}

TEST(GuardedCall, RunOnWithWorkThatReturnsNothing)
{
    QThreadPool pool;
    QObject receiver;
    std::atomic<bool> worked{false};
    bool handedBack = false;
    guarded::runOn(
        pool, &receiver, [&worked] { worked = true; }, [&] { handedBack = worked.load(); });
    pool.waitForDone();
    drainEvents();
    EXPECT_TRUE(handedBack);
}

// The work still runs (it may be writing a file); only its hand-back is dropped.
TEST(GuardedCall, RunOnDropsTheHandBackWhenTheReceiverDiesFirst)
{
    QThreadPool pool;
    std::atomic<int> worked{0};
    int handedBack = 0;
    auto receiver = std::make_unique<QObject>();
    guarded::runOn(
        pool, receiver.get(), [&worked] { return ++worked; }, [&](int) { ++handedBack; });
    guarded::runOn(
        pool, receiver.get(), [&worked] { ++worked; }, [&] { ++handedBack; });
    receiver.reset();
    pool.waitForDone();
    drainEvents();
    EXPECT_EQ(worked.load(), 2);
    EXPECT_EQ(handedBack, 0);
}

#ifdef VP_TEST_WIDGETS
// A window already on screen gets a new part (as a window gets the viewer): the part's first
// paint is asked for, and a call posted after the paints runs once it is done, where an
// ordinary post runs before it.
TEST(GuardedCall, AfterPaintsRunsOnceThePaintsAlreadyAskedForAreDone)
{
    struct Part : QWidget {
        using QWidget::QWidget;
        int paints = 0;
        void paintEvent(QPaintEvent *) override { ++paints; }
    };
    QWidget window;
    window.resize(300, 200);
    window.show();
    for (int i = 0; i < 50 && !window.isVisible(); ++i)
        drainEvents();
    drainEvents();
    auto *part = new Part(&window);
    part->setGeometry(10, 10, 100, 100);
    part->show();
    int paintsBeforeLate = -1;
    int paintsBeforePost = -1;
    guarded::postAfterPaints(part, [&] { paintsBeforeLate = part->paints; });
    guarded::post(part, [&] { paintsBeforePost = part->paints; });
    for (int i = 0; i < 100 && paintsBeforeLate < 0; ++i)
        drainEvents();
    EXPECT_EQ(paintsBeforePost, 0) << "an ordinary post runs before the paint";
    EXPECT_EQ(paintsBeforeLate, 1) << "the late call runs after it";

    // And it is dropped with its receiver.
    int late = 0;
    guarded::postAfterPaints(part, [&] { ++late; });
    delete part;
    drainEvents();
    EXPECT_EQ(late, 0);
}
#endif

// A way back made by the worker itself, or a post from a worker to the receiver, is the very
// mistake these tests keep out: each stops the program the first time it runs, not in a race.
TEST(GuardedCallDeathTest, RefusesToBeMadeOrPostedOffTheReceiversThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        std::function<void(QObject *)> offThread;
    };
    const Case cases[] = {
        {"post", [](QObject *r) { guarded::post(r, [] {}); }},
        {"Route", [](QObject *r) { guarded::Route back(r); }},
        {"bind", [](QObject *r) { guarded::bind<>(r, std::function<void()>([] {})); }},
        {"postAfterPaints", [](QObject *r) { guarded::postAfterPaints(r, [] {}); }},
        {"runOn",
         [](QObject *r) {
             QThreadPool pool;
             guarded::runOn(
                 pool, r, [] {}, [] {});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                QObject receiver;
                std::thread worker([&] { c.offThread(&receiver); });
                worker.join();
            },
            "off the receiver's thread");
    }
}

} // namespace guarded_call_test
