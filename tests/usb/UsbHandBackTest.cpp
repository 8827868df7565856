#include "UsbTestBed.h"

#include <thread>

namespace usb_hand_back_test
{

// A manager destroyed while one of its jobs runs on a worker: the job's progress and result
// find no manager and are dropped (no call into the destroyed manager, nothing handed to the
// library), whichever step of the import the job belongs to.

namespace
{

class UsbHandBack : public ::testing::Test, public UsbTestBed
{
  protected:
    // Runs held jobs in order on this thread, pausing as the import does, until `stop` holds.
    template <typename Pred> bool stepUntil(Pred stop)
    {
        for (int i = 0; i < 500; ++i) {
            if (stop())
                return true;
            if (!deferred.empty()) {
                auto job = std::move(deferred.front());
                deferred.pop_front();
                job();
            } else if (time.pending() > 0) {
                time.advance(2.0);
            }
            QCoreApplication::processEvents();
        }
        return stop();
    }

    // Destroys the manager, then runs whatever jobs it left on a worker thread, and delivers
    // what they hand back.
    void destroyManagerWithJobsInFlight()
    {
        std::deque<std::function<void()>> jobsLeft;
        jobsLeft.swap(deferred);
        ASSERT_FALSE(jobsLeft.empty());
        std::atomic<bool> managerGone{false};
        std::thread worker([&] {
            while (!managerGone.load())
                std::this_thread::yield();
            for (auto &job : jobsLeft)
                job();
        });
        manager.reset();
        managerGone = true;
        worker.join();
        for (auto &job : deferred) // anything the destructor queued
            job();
        deferred.clear();
        pump();
    }
};

} // namespace

TEST_F(UsbHandBack, aManagerDestroyedDuringAnyStepOfACopyGetsNoCall)
{
    struct Case {
        const char *name;
        const char *statusBefore; // the step whose job is in flight
    };
    const Case cases[] = {
        {"finding events", "Scanning SavedClips…"},   {"planning", "Checking for new events…"},
        {"copying the first file", "0 of 5 files"},   {"copying a later file", "2 of 5 files"},
        {"finishing the last event", "5 of 5 files"},
    };
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00"});
    makeDriveEvents("SentryClips", {"2024-05-03_10-00-00"}, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        makeModel();
        USBImportManager &m = makeManager();
        deferJobs = true;
        statuses.clear();
        m.startCopy({drive() + "/TeslaCam/SavedClips", drive() + "/TeslaCam/SentryClips"}, destination,
                    std::nullopt, *model);
        ASSERT_TRUE(stepUntil([&] { return statuses.contains(c.statusBefore) && !deferred.empty(); }));
        const QStringList seen = statuses;
        destroyManagerWithJobsInFlight();
        EXPECT_EQ(statuses, seen) << "no status after the manager went";
        // The events the copy completed do reach the library: the manager hands them over as it goes
        // (see UsbCopyAbandonTest); what must not happen is a call into the manager itself.
        deferJobs = false;
    }
}

TEST_F(UsbHandBack, aManagerDestroyedWhileBrowsingOrCopyingSelectedEventsGetsNoCall)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00"});
    makeModel();
    for (const bool duringCopy : {false, true}) {
        SCOPED_TRACE(duringCopy ? "copying selected events" : "scanning the drive");
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        USBImportManager &m = makeManager();
        m.saveDestinationBookmark(destination);
        deferJobs = true;
        chooseNext(drive());
        m.browseDriveEvents();
        if (duringCopy) {
            ASSERT_TRUE(stepUntil([&] { return !m.isScanningDrive(); }));
            ASSERT_EQ(m.driveEvents().size(), 2);
            m.importSelectedEvents(m.driveEvents(), *model);
            ASSERT_TRUE(stepUntil([&] { return m.copyStatus() == "2 of 2 events" && !deferred.empty(); }));
        }
        const QStringList seen = statuses;
        destroyManagerWithJobsInFlight();
        EXPECT_EQ(statuses, seen) << "no status after the manager went";
        deferJobs = false;
    }
}

} // namespace usb_hand_back_test
