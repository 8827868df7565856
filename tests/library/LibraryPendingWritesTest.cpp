// Event records still on their way to a slow drive when the library renames or moves the event
// folder: they land in the folder before it goes, so they go with it.

#include "LibraryOperationsBed.h"

#include "platform/OrderedFileWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace library_pending_writes_test
{

namespace
{

struct PendingWriteCase {
    const char *label;
    // Runs the operation; returns the folder the event lives in afterwards.
    std::function<QString(LibraryOperationsBed &bed, const QString &event)> operate;
};

class LibraryPendingWrites : public ::testing::TestWithParam<PendingWriteCase>
{
  protected:
    void SetUp() override
    {
        event = LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-01_10-00-00");
        // Every write takes a while, as on a slow USB drive.
        auto slow = std::make_shared<OrderedFileWriter>([](const QString &path, const QByteArray &bytes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return OrderedFileWriter::writeAtomically(path, bytes);
        });
        bed.sidecar = std::make_unique<EventSidecarStore>(slow, EventSidecarStore::Saving::background);
        bed.LibraryTestBed::makeModel(false).setFileOperationExecutor(
            [](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
        bed.model->importFolders({bed.root + "/lib"});
    }

    LibraryOperationsBed bed;
    QString event;
};

} // namespace

TEST_P(LibraryPendingWrites, TheNoteGoesWithTheFolder)
{
    bed.model->setNote("Snow", bed.listed(event));
    const QString after = GetParam().operate(bed, event);
    ASSERT_FALSE(after.isEmpty());

    // Read by a store of its own, straight from the disk.
    EventSidecarStore fresh(std::make_shared<OrderedFileWriter>(), EventSidecarStore::Saving::waited);
    const auto record = fresh.load(after);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->note, QString("Snow"));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, LibraryPendingWrites,
    ::testing::Values(PendingWriteCase{"renameFolder",
                                       [](LibraryOperationsBed &bed, const QString &event) {
                                           bed.model->renameEvent(bed.listed(event), "Trip");
                                           const auto error = bed.result([&](auto done) {
                                               bed.model->renameEventFolder(bed.listed(event), done);
                                           });
                                           if (error)
                                               return QString();
                                           return bed.root + "/lib/SavedClips/Trip";
                                       }},
                      PendingWriteCase{"moveFolder",
                                       [](LibraryOperationsBed &bed, const QString &event) {
                                           const QString destination = bed.root + "/elsewhere";
                                           QDir().mkpath(destination);
                                           const auto error = bed.result([&](auto done) {
                                               bed.model->copyOrMoveEvent(bed.listed(event), destination,
                                                                          done, {});
                                           });
                                           if (error)
                                               return QString();
                                           return destination + "/2024-05-01_10-00-00";
                                       }}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace library_pending_writes_test
