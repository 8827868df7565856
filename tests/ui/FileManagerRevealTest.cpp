#include "ui/common/FileManagerReveal.h"
#include "platform/AppPools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

namespace file_manager_reveal_test
{

namespace
{
bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
} // namespace

// The file manager is asked on a worker thread, so a bus that takes seconds to answer never
// holds the window; without an answer the folder holding the item opens, on the GUI thread.
TEST(FileManagerReveal, TheBusIsAskedOffTheGuiThreadAndTheFolderOpensWhenNoneAnswers)
{
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "a file manager answers" : "no file manager");
        QSemaphore busAnswers;
        std::atomic<int> asked{0};
        std::atomic<bool> askedOnGuiThread{false};
        QString askedFor;
        QStringList opened;
        QThread *openedOn = nullptr;
        filemanagerreveal::Dependencies deps;
        deps.showItem = [&](const QString &path) {
            askedOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            askedFor = path;
            ++asked;
            busAnswers.acquire(); // the bus takes its time
            return answered;
        };
        deps.openFolder = [&](const QString &folder) {
            opened << folder;
            openedOn = QThread::currentThread();
            return true;
        };
        filemanagerreveal::reveal("/home/me/TeslaCam/SavedClips/2024-05-01_10-00-00", deps);
        // Returned while the bus call still waits.
        ASSERT_TRUE(waitUntil([&] { return asked.load() == 1; }));
        EXPECT_FALSE(askedOnGuiThread.load());
        EXPECT_EQ(askedFor, "/home/me/TeslaCam/SavedClips/2024-05-01_10-00-00");
        EXPECT_TRUE(opened.isEmpty());

        busAnswers.release();
        if (answered) {
            AppPools::current().general().waitForDone(); // the worker has returned
            QCoreApplication::processEvents();
            EXPECT_TRUE(opened.isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
            EXPECT_EQ(opened, QStringList{"/home/me/TeslaCam/SavedClips"});
            EXPECT_EQ(openedOn, QCoreApplication::instance()->thread());
        }
    }
}

} // namespace file_manager_reveal_test
