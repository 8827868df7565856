// The writer that takes whole-file saves off the GUI thread: order per file, bursts coalesced,
// reads of what is on its way, flushes and failures.

#include "platform/OrderedFileWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ordered_file_writer_test
{

namespace
{

// A disk the test drives: every write is recorded and the first one waits until the gate opens,
// so later submissions find it under way.
struct HeldDisk {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool firstStarted = false;
    std::vector<std::pair<QString, QByteArray>> log;
    QString failing; // writes of this file fail

    OrderedFileWriter::WriteFunction function()
    {
        return [this](const QString &path, const QByteArray &bytes) {
            std::unique_lock lock(mutex);
            firstStarted = true;
            cv.notify_all();
            cv.wait(lock, [&] { return open; });
            log.emplace_back(path, bytes);
            if (path == failing)
                return false;
            lock.unlock();
            return OrderedFileWriter::writeAtomically(path, bytes);
        };
    }
    void waitForFirst()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return firstStarted; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class OrderedFileWriterTest : public ::testing::Test
{
  protected:
    QString path(const char *name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    HeldDisk disk;
};

} // namespace

TEST_F(OrderedFileWriterTest, KeepsTheOrderAndCoalescesWhatWaitsBehindAWrite)
{
    OrderedFileWriter writer(disk.function());
    const QString a = path("a"), b = path("b");
    writer.submit({a, "a1", {}, {}});
    disk.waitForFirst(); // a1 is under way
    for (const char *bytes : {"a2", "a3", "a4"})
        writer.submit({a, bytes, {}, {}});
    writer.submit({b, "b1", {}, {}});
    EXPECT_EQ(writer.pendingBytes(a), QByteArray("a4"));
    EXPECT_EQ(writer.pendingBytes(b), QByteArray("b1"));
    EXPECT_EQ(fileBytes(a), QByteArray("<missing>"));

    disk.release();
    EXPECT_TRUE(writer.flushAll());
    const std::vector<std::pair<QString, QByteArray>> expected{{a, "a1"}, {a, "a4"}, {b, "b1"}};
    EXPECT_EQ(disk.log, expected);
    EXPECT_EQ(writer.writeCount(), 3u);
    EXPECT_EQ(fileBytes(a), QByteArray("a4"));
    EXPECT_EQ(fileBytes(b), QByteArray("b1"));
    EXPECT_FALSE(writer.pendingBytes(a).has_value());
}

TEST_F(OrderedFileWriterTest, ACoalescedBurstKeepsItsFirstPrepareStep)
{
    OrderedFileWriter writer(disk.function());
    const QString a = path("a");
    std::atomic<int> firstRan = 0, laterRan = 0;
    writer.submit({path("other"), "x", {}, {}});
    disk.waitForFirst();
    writer.submit({a, "1", [&] { return ++firstRan > 0; }, {}});
    writer.submit({a, "2", [&] { return ++laterRan > 0; }, {}});
    disk.release();
    EXPECT_TRUE(writer.flush(a));
    EXPECT_EQ(firstRan, 1);
    EXPECT_EQ(laterRan, 0);
    EXPECT_EQ(fileBytes(a), QByteArray("2"));
}

// A large record's bytes are made by the writer, not by the thread that saves it: of a burst
// only the newest is encoded, a reader of what is on its way gets it made on its own thread, and
// bytes that cannot be made fail the write without touching the file.
TEST_F(OrderedFileWriterTest, BytesMadeAtTheWriteOnlyForTheNewestOfABurst)
{
    OrderedFileWriter writer(disk.function());
    const QString a = path("a");
    std::mutex mutex;
    std::vector<std::pair<QByteArray, bool>> encoded; // what was made, and on the saving thread
    const auto saver = std::this_thread::get_id();
    const auto encoder = [&](QByteArray bytes) -> OrderedFileWriter::Encode {
        return [&, bytes]() -> std::optional<QByteArray> {
            std::lock_guard lock(mutex);
            encoded.emplace_back(bytes, std::this_thread::get_id() == saver);
            return bytes;
        };
    };
    writer.submit({path("other"), "x", {}, {}});
    disk.waitForFirst(); // the writer is busy with another file
    for (const char *bytes : {"1", "2", "3"}) {
        OrderedFileWriter::Job job{a, {}, {}, {}, {}, encoder(bytes)};
        writer.submit(std::move(job));
    }
    EXPECT_TRUE(encoded.empty()); // nothing made while saving
    EXPECT_EQ(writer.pendingBytes(a), QByteArray("3"));
    EXPECT_EQ(encoded, (std::vector<std::pair<QByteArray, bool>>{{"3", true}})); // made for the reader

    disk.release();
    EXPECT_TRUE(writer.flush(a));
    EXPECT_EQ(fileBytes(a), QByteArray("3"));
    EXPECT_EQ(encoded, (std::vector<std::pair<QByteArray, bool>>{{"3", true}, {"3", false}}));

    std::optional<QString> reason;
    OrderedFileWriter::Job failing{
        a, {}, {}, {}, [&](const QString &why) { reason = why; }, [] { return std::optional<QByteArray>(); }};
    writer.submit(std::move(failing));
    EXPECT_FALSE(writer.flush(a));
    EXPECT_TRUE(reason.has_value());
    EXPECT_EQ(fileBytes(a), QByteArray("3"));
}

TEST_F(OrderedFileWriterTest, FlushingOneFileWaitsForItsWritesOnly)
{
    disk.release();
    OrderedFileWriter writer(disk.function());
    const QString a = path("a");
    writer.submit({a, "1", {}, {}});
    writer.submit({a, "2", {}, {}});
    EXPECT_TRUE(writer.flush(a));
    EXPECT_EQ(fileBytes(a), QByteArray("2"));
    EXPECT_FALSE(writer.pendingBytes(a).has_value());
    EXPECT_TRUE(writer.flush(path("never-written")));
}

TEST_F(OrderedFileWriterTest, AFailedWriteIsReportedUntilALaterWriteSucceeds)
{
    disk.release();
    OrderedFileWriter writer(disk.function());
    const QString a = path("a");
    disk.failing = a;
    std::atomic<int> failures = 0, successes = 0;
    const auto done = [&](bool written) { ++(written ? successes : failures); };
    writer.submit({a, "lost?", {}, done});
    EXPECT_FALSE(writer.flush(a));
    EXPECT_FALSE(writer.flushAll());
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(writer.writeNow({a, "again", {}, {}}));

    {
        std::lock_guard lock(disk.mutex);
        disk.failing.clear();
    }
    EXPECT_TRUE(writer.writeNow({a, "kept", {}, done}));
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(writer.flush(a));
    EXPECT_TRUE(writer.flushAll());
    EXPECT_EQ(fileBytes(a), QByteArray("kept"));

    // A refusing prepare step fails the write without writing.
    EXPECT_FALSE(writer.writeNow({a, "never", [] { return false; }, {}}));
    EXPECT_EQ(fileBytes(a), QByteArray("kept"));
}

TEST_F(OrderedFileWriterTest, TheDestructorWritesWhatStillWaits)
{
    const QString a = path("a");
    {
        OrderedFileWriter writer(disk.function());
        writer.submit({a, "1", {}, {}});
        disk.waitForFirst();
        writer.submit({a, "last", {}, {}});
        disk.release();
    }
    EXPECT_EQ(fileBytes(a), QByteArray("last"));
}

// The writer runs below the thread that saves: what a finished write held is let go without
// the lock that a save takes, however long letting it go takes.
TEST_F(OrderedFileWriterTest, LettingGoOfAFinishedWriteHoldsUpNoSave)
{
    // A record shared with the encoder whose release lasts until the test lets it end.
    struct SlowToRelease {
        SlowToRelease(std::promise<void> *releasing, std::shared_future<void> mayEnd)
            : releasing(releasing), mayEnd(std::move(mayEnd))
        {
        }
        SlowToRelease(const SlowToRelease &) = delete;
        std::promise<void> *releasing;
        std::shared_future<void> mayEnd;
        ~SlowToRelease()
        {
            releasing->set_value();
            mayEnd.wait();
        }
    };
    std::promise<void> releasing;
    std::promise<void> mayEnd;
    const std::shared_future<void> ended = mayEnd.get_future().share();
    OrderedFileWriter writer([](const QString &, const QByteArray &) { return true; });
    {
        auto record = std::make_shared<SlowToRelease>(&releasing, ended);
        OrderedFileWriter::Job job{path("a"), {}, {}, {}, {}, [record] { return QByteArray("a"); }};
        record.reset();
        writer.submit(std::move(job));
    }
    releasing.get_future().wait(); // the writer is letting go of the record

    auto save = std::async(std::launch::async, [&] { writer.submit({path("b"), "b", {}, {}}); });
    const bool returned = save.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    mayEnd.set_value();
    save.wait();
    EXPECT_TRUE(returned) << "a save waited for the writer to let go of an earlier write";
    EXPECT_TRUE(writer.flushAll());
}

} // namespace ordered_file_writer_test
