// Sidecar saves handed to the background writer: what reads see meanwhile, bursts, failures and
// the wait when a store closes.

#include "model/EventNotesStore.h"
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sidecar_background_saves_test
{

namespace
{

using Saving = EventSidecarStore::Saving;
using Stored = EventSidecar::StoredTime;

// Writes wait until the test opens the gate; a closed "fail" switch makes them fail.
struct SidecarGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> fail = false;
    std::atomic<int> slowMs = 0;

    std::shared_ptr<OrderedFileWriter> writer()
    {
        return std::make_shared<OrderedFileWriter>([this](const QString &path, const QByteArray &bytes) {
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return open; });
            }
            if (slowMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(slowMs.load()));
            return !fail && OrderedFileWriter::writeAtomically(path, bytes);
        });
    }
    // Opens the gate after `bound` unless released before.
    std::thread openWithin(std::chrono::seconds bound)
    {
        return std::thread([this, bound] {
            std::unique_lock lock(mutex);
            cv.wait_for(lock, bound, [&] { return open; });
            open = true;
            cv.notify_all();
        });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

class SidecarBackgroundSavesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder = root.filePath("SavedClips/2024-05-01_12-30-45");
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    Json sidecarOnDisk() const
    {
        QFile f(folder + "/.vantorelpro");
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        return json::parse(f.readAll()).value_or(nullptr);
    }

    QTemporaryDir root;
    QString folder;
    UserDefaults defaults{root.filePath("defaults.json")};
    SidecarGate gate;
    std::shared_ptr<OrderedFileWriter> writer = gate.writer();
};

} // namespace

TEST_F(SidecarBackgroundSavesTest, ADragBurstReadsBackAtOnceAndCostsFewWrites)
{
    EventSidecarStore store(writer, Saving::background);
    InOutPointStore points(defaults, store);
    for (int step = 1; step <= 50; ++step)
        points.save(MediaTime(step * 60, 600), MediaTime(6000, 600), folder);

    // Nothing has reached the disk, yet every reader sees the last step: this store from its
    // cache, another store from the bytes on their way.
    EXPECT_TRUE(sidecarOnDisk().is_null());
    EXPECT_EQ(points.load(folder)->inPoint, MediaTime(3000, 600));
    EventSidecarStore other(writer, Saving::waited);
    EXPECT_EQ(other.load(folder)->inPoint, Stored(3000, 600));

    gate.release();
    EXPECT_TRUE(store.flush(folder));
    EXPECT_EQ(sidecarOnDisk().at("inPoint").at("value"), 3000);
    EXPECT_LE(writer->writeCount(), 2u);
}

TEST_F(SidecarBackgroundSavesTest, AFailedWriteIsReportedAndTheNextSaveWritesTheWholeRecord)
{
    gate.release();
    gate.fail = true;
    EventSidecarStore store(writer, Saving::background);
    QStringList failed;
    store.setWriteFailedHandler([&](const QString &f) { failed.append(f); });
    EventNotesStore notes(defaults, store);

    notes.setNotes("first", folder);
    EXPECT_FALSE(store.flush(folder));
    QCoreApplication::processEvents();
    EXPECT_EQ(failed, QStringList{folder});
    EXPECT_EQ(store.load(folder)->note, QString("first")); // kept in memory, not dropped

    gate.fail = false;
    store.saveName(folder, "Trip");
    EXPECT_TRUE(store.flush(folder));
    EXPECT_EQ(sidecarOnDisk().at("note"), "first");
    EXPECT_EQ(sidecarOnDisk().at("name"), "Trip");
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.size(), 1);
}

TEST_F(SidecarBackgroundSavesTest, ClosingTheStoreLeavesItsWritesToTheWriterAndLosesNone)
{
    // The drive holds every write. Should closing wait for it anyway, the gate opens by itself
    // after a while, so the test fails instead of hanging.
    std::thread opener = gate.openWithin(std::chrono::seconds(60));
    const QString file = EventSidecarStore::filePath(folder);
    {
        EventSidecarStore store(writer, Saving::background);
        EventNotesStore notes(defaults, store);
        for (const char *text : {"S", "Sn", "Sno", "Snow"})
            notes.setNotes(text, folder);
    }
    // Closed at once: the write still waits, and a store opened again at once reads it.
    EXPECT_TRUE(writer->pendingBytes(file).has_value());
    EventSidecarStore reopened(writer, Saving::background);
    EXPECT_EQ(EventNotesStore(defaults, reopened).notes(folder), QString("Snow"));

    gate.release();
    opener.join();
    EXPECT_TRUE(writer->flush(file));
    EXPECT_EQ(sidecarOnDisk().at("note"), "Snow");
    // The outcome of a write whose store has gone finds nobody and is dropped.
    QCoreApplication::processEvents();
}

TEST_F(SidecarBackgroundSavesTest, AWriterGoingAwayWritesWhatStillWaits)
{
    std::thread opener = gate.openWithin(std::chrono::seconds(60));
    {
        EventSidecarStore store(writer, Saving::background);
        EventNotesStore(defaults, store).setNotes("Snow", folder);
    }
    EXPECT_TRUE(sidecarOnDisk().is_null());
    gate.release();
    writer.reset(); // the last owner: its destructor writes, then joins
    opener.join();
    EXPECT_EQ(sidecarOnDisk().at("note"), "Snow");
}

// Work off the stores' thread reads a folder the store never read from the bytes still on their
// way, and leaves the store as it was.
TEST_F(SidecarBackgroundSavesTest, AnyThreadLoadersSeeASaveStillBeingWritten)
{
    EventSidecarStore saving(writer, Saving::background);
    LUTStoredState state;
    state.slots_.push_back(LUTStoredState::Slot{"Warm", "/luts/warm.cube", 33});
    state.activeIndex = 0;
    ASSERT_TRUE(saving.saveLUTState(folder, state));
    EXPECT_TRUE(sidecarOnDisk().is_null());

    EventSidecarStore reader(writer, Saving::waited);
    const auto loadLUT = LUTEventStore(defaults, reader).anyThreadLoader();
    const auto readRecord = reader.snapshotReader();
    std::optional<LUTStoredState> loaded;
    std::optional<EventSidecar> record;
    std::thread worker([&] {
        loaded = loadLUT(folder);
        record = readRecord(folder);
    });
    worker.join();
    EXPECT_EQ(loaded, state);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->lutState, state);
    EXPECT_FALSE(reader.isCached(folder));
    EXPECT_FALSE(reader.isKnownMissing(folder));
    gate.release();
    EXPECT_TRUE(saving.flush(folder));
}

} // namespace sidecar_background_saves_test
