#include "platform/GuardedCall.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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
    QtConcurrent::run([&receiver, &ranOn, &ran] {
        guarded::post(&receiver, [&ranOn, &ran] {
            ran = true;
            ranOn = QThread::currentThreadId();
        });
    }).waitForFinished();
    EXPECT_FALSE(ran) << "never inline";
    drainEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, QThread::currentThreadId());
}

TEST(GuardedCall, DropsTheCallWhenTheReceiverDiesFirst)
{
    auto receiver = std::make_unique<QObject>();
    std::atomic<int> calls{0};
    auto bound =
        guarded::bind<int>(receiver.get(), std::function<void(int)>([&calls](int v) { calls += v; }));
    QtConcurrent::run([bound] { bound(1); }).waitForFinished();
    receiver.reset(); // destroyed while the result is still queued
    drainEvents();
    bound(2); // after the receiver is gone: dropped at once
    drainEvents();
    EXPECT_EQ(calls.load(), 0);

    guarded::post(nullptr, [&calls] { calls = 99; });
    drainEvents();
    EXPECT_EQ(calls.load(), 0);
}
