#include "UsbTestBed.h"
#include "sample/SampleFootage.h"

#include <QMap>
#include <cerrno>

namespace usb_copy_run_test
{

namespace
{

class UsbCopyRun : public ::testing::Test, public UsbTestBed
{
  protected:
    // Runs the copy up to the end of the announcement pause.
    void startAndAnnounce(USBImportManager &m, const QStringList &sources)
    {
        m.startCopy(sources, destination, std::nullopt, *model);
        ASSERT_TRUE(pumpUntil([&] { return time.pending() > 0 || !m.isCopying(); }));
    }

    QStringList categories() const
    {
        return {drive() + "/TeslaCam/SavedClips", drive() + "/TeslaCam/SentryClips",
                drive() + "/TeslaCam/RecentClips"};
    }

    // The drive's event as imported before: its folder at the destination with its files.
    void importedBefore(const QString &category, const QString &name)
    {
        const QString event = drive() + "/TeslaCam/" + category + "/" + name;
        QDir().mkpath(destination + "/" + category + "/" + name);
        for (const QString &file : tree(event))
            ASSERT_TRUE(
                QFile::copy(event + "/" + file, destination + "/" + category + "/" + name + "/" + file));
    }

    QStringList existingCategories() const
    {
        QStringList list;
        for (const QString &c : categories())
            if (QFileInfo(c).isDir())
                list.append(c);
        return list;
    }
};

} // namespace

TEST_F(UsbCopyRun, statusSequenceWithEventsImportedBeforeThenCopiesOnlyNewOnes)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00"});
    makeDriveEvents("SentryClips", {"2024-05-03_10-00-00"}, 1);
    importedBefore("SavedClips", "2024-05-01_10-00-00");
    makeModel();
    USBImportManager &m = makeManager();

    startAndAnnounce(m, existingCategories());
    EXPECT_EQ(m.copyStatus(), "2 new events to copy");
    time.advance(0.8);
    ASSERT_TRUE(pumpUntil([&] { return time.pending() > 0; }));
    EXPECT_EQ(statuses, QStringList({"Scanning…", "Scanning SavedClips…", "Scanning SentryClips…",
                                     "Checking for new events…", "2 new events to copy", "0 of 3 files",
                                     "1 of 3 files", "2 of 3 files", "3 of 3 files", "Adding to library…",
                                     "Done — 2 imported, 1 skipped."}));
    EXPECT_DOUBLE_EQ(m.copyProgress(), 1.0);
    EXPECT_EQ(m.copyCurrentItem(), "2/2  Sentry  2024-05-03_10-00-00");
    EXPECT_TRUE(m.isCopying());
    time.advance(1.5);
    EXPECT_FALSE(m.isCopying());
    EXPECT_EQ(m.copyStatus(), "Done — 2 imported, 1 skipped.");

    EXPECT_EQ(tree(destination),
              QStringList({"SavedClips", "SavedClips/2024-05-01_10-00-00",
                           "SavedClips/2024-05-01_10-00-00/2024-05-01_10-00-00-back.mp4",
                           "SavedClips/2024-05-01_10-00-00/2024-05-01_10-00-00-front.mp4",
                           "SavedClips/2024-05-02_10-00-00",
                           "SavedClips/2024-05-02_10-00-00/2024-05-02_10-00-00-back.mp4",
                           "SavedClips/2024-05-02_10-00-00/2024-05-02_10-00-00-front.mp4", "SentryClips",
                           "SentryClips/2024-05-03_10-00-00",
                           "SentryClips/2024-05-03_10-00-00/2024-05-03_10-00-00-front.mp4"}));
    EXPECT_TRUE(findClip(*model, destination + "/SavedClips/2024-05-02_10-00-00"));
    EXPECT_TRUE(findClip(*model, destination + "/SentryClips/2024-05-03_10-00-00"));
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(UsbCopyRun, everythingImportedBeforeAndNothingToCopy)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00"});
    importedBefore("SavedClips", "2024-05-01_10-00-00");
    importedBefore("SavedClips", "2024-05-02_10-00-00");
    makeModel();
    USBImportManager &m = makeManager();
    startAndAnnounce(m, existingCategories());
    EXPECT_EQ(m.copyStatus(), "All 2 event(s) already imported.");
    time.advance(1.5);
    EXPECT_FALSE(m.isCopying());
    EXPECT_TRUE(model->clips().isEmpty()); // the library is not called
}

// The drive's event meets a folder of its name already in the library. It counts as imported
// only when that folder holds every file of the drive's event at its size. A copy of the same
// recording that lacks files gets them, and nothing it holds is touched; any other folder stays
// exactly as it was, and the end of the import names it and says the event is still on the drive.
TEST_F(UsbCopyRun, anEventFolderAlreadyInTheLibraryCountsOnlyWithTheDrivesFiles)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 0.5;
    spec.cameras = QStringList{"front", "back"};
    QString error;
    const QString event = sample::writeEvent(drive() + "/TeslaCam/SavedClips", spec, &error);
    ASSERT_FALSE(event.isEmpty()) << error.toStdString();
    const QString name = QFileInfo(event).fileName();
    const QString front = name + "-front.mp4";
    const QString back = name + "-back.mp4";
    const QString folder = destination + "/SavedClips/" + name;
    const auto contents = [](const QString &dir) {
        QMap<QString, QByteArray> files;
        for (const QString &file : tree(dir)) {
            QFile f(dir + "/" + file);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
            files.insert(file, f.readAll());
        }
        return files;
    };
    const QMap<QString, QByteArray> onDrive = contents(event);
    ASSERT_EQ(onDrive.keys(), QStringList({back, front, "event.json"}));

    struct Case {
        const char *what;
        QStringList copiedBefore; // drive files in the library's folder, as on the drive
        bool backOfAnotherSize;   // the back camera's file there, with other bytes
        bool anotherRecording;    // another camera's recording of the same minute there
        QStringList added;        // what the import puts into the folder
        bool reported;
    } cases[] = {
        {"the drive's files at their sizes", {"event.json", front, back}, false, false, {}, false},
        {"a file missing", {"event.json", front}, false, false, {back}, false},
        {"the files missing", {}, false, false, {"event.json", front, back}, false},
        {"a file of another size", {"event.json", front}, true, false, {}, true},
        {"another recording of that name", {}, false, true, {}, true},
    };
    makeModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(destination + "/SavedClips").removeRecursively();
        QDir().mkpath(folder);
        for (const QString &file : c.copiedBefore)
            ASSERT_TRUE(QFile::copy(event + "/" + file, folder + "/" + file));
        if (c.backOfAnotherSize)
            writeFile(folder + "/" + back, int(onDrive.value(back).size()) - 1);
        if (c.anotherRecording) {
            QDir(folder).removeRecursively();
            sample::EventSpec other = spec;
            other.cameras = QStringList{"left_pillar"};
            other.seed = 7;
            ASSERT_FALSE(sample::writeEvent(destination + "/SavedClips", other, &error).isEmpty())
                << error.toStdString();
        }
        const QMap<QString, QByteArray> before = contents(folder);

        USBImportManager &m = makeManager();
        statuses.clear();
        m.startCopy(existingCategories(), destination, std::nullopt, *model);
        for (int i = 0; i < 10 && m.isCopying(); ++i) {
            ASSERT_TRUE(pumpUntil([&] { return time.pending() > 0 || !m.isCopying(); }));
            time.advance(1.5);
        }
        ASSERT_FALSE(m.isCopying());

        QMap<QString, QByteArray> expected = before;
        for (const QString &file : c.added)
            expected.insert(file, onDrive.value(file));
        EXPECT_EQ(contents(folder).keys(), expected.keys());
        EXPECT_TRUE(contents(folder) == expected);
        EXPECT_EQ(
            tree(destination + "/SavedClips"), QStringList({name}) + [&] {
                QStringList inside;
                for (const QString &file : expected.keys())
                    inside.append(name + "/" + file);
                return inside;
            }());
        EXPECT_EQ(m.showCopyError(), c.reported) << m.copyError().value_or(QString()).toStdString();
        if (c.reported) {
            const QString told = m.copyError().value_or(QString());
            EXPECT_EQ(told, "0 events imported. One was not copied, as a folder of its name with other "
                            "files is already there:\n" +
                                folder +
                                "\nNothing in that folder was changed; the event is still on the drive.");
            m.setShowCopyError(false);
        } else if (c.added.isEmpty()) {
            EXPECT_EQ(statuses.last(), "All 1 event(s) already imported.");
        } else {
            EXPECT_EQ(statuses.last(), "Done — 1 event imported.");
        }
    }
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(UsbCopyRun, noEventsFailsWithTheFixedText)
{
    QDir().mkpath(drive() + "/TeslaCam/SavedClips/empty");
    makeModel();
    USBImportManager &m = makeManager();
    m.startCopy(existingCategories(), destination, std::nullopt, *model);
    ASSERT_TRUE(pumpUntil([&] { return !m.isCopying(); }));
    EXPECT_TRUE(m.showCopyError());
    EXPECT_EQ(m.copyError(), USBImportManager::noEventsText);
    EXPECT_TRUE(m.copyError()->startsWith("No event folders found in the selected location."));
    EXPECT_TRUE(tree(destination).isEmpty());
}

TEST_F(UsbCopyRun, cancelMidRunKeepsCompleteEventsAndRemovesOnlyTheOneInProgress)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00", "2024-05-03_10-00-00"});
    // An event folder that existed before, a copy of the drive's event that lacks a file: the
    // file is added to it, and a cancel must not delete it.
    makeDriveEvents("SentryClips", {"keep"});
    QDir().mkpath(destination + "/SentryClips/keep");
    writeFile(destination + "/SentryClips/keep/2024-01-01_00-00-00-front.mp4", 1000);
    makeModel();
    USBImportManager &m = makeManager();
    startAndAnnounce(m, existingCategories());
    time.advance(0.8);
    // Plan order: Saved events as found, then the Sentry one. Jobs run at once here, so when
    // the third file's count shows, the fourth (the second event's last) is being copied; that
    // event is complete but counts only once the next begins, so the cancel removes it.
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus() == "3 of 7 files"; }));
    m.cancelCopy();
    EXPECT_EQ(m.copyStatus(), "Cancelling…");
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus().startsWith("Cancelled"); }));
    EXPECT_EQ(m.copyStatus(), "Cancelled — 1 event imported");
    EXPECT_EQ(m.copyCurrentItem(), "");
    EXPECT_TRUE(m.isCopying());
    time.advance(1.4);
    EXPECT_TRUE(m.isCopying());
    time.advance(0.1);
    EXPECT_FALSE(m.isCopying());

    QStringList left = tree(destination + "/SavedClips");
    ASSERT_EQ(left.size(), 3); // one complete event with its two files, nothing hidden
    EXPECT_FALSE(left.join(",").contains("/."));
    EXPECT_FALSE(left.first().startsWith("."));
    EXPECT_EQ(tree(destination + "/SentryClips"),
              QStringList({"keep", "keep/2024-01-01_00-00-00-front.mp4"}));
    EXPECT_EQ(model->clips().size(), 1); // the complete event was handed over
}

TEST_F(UsbCopyRun, cancelInAPreExistingFolderRemovesOnlyTheFilesItAdded)
{
    makeDriveEvents("SentryClips", {"keep"}, 4);
    QDir().mkpath(destination + "/SentryClips/keep");
    // There before, as on the drive: the copy adds the three files it lacks.
    writeFile(destination + "/SentryClips/keep/2024-01-01_00-00-00-front.mp4", 1000);
    makeModel();
    USBImportManager &m = makeManager();
    startAndAnnounce(m, existingCategories());
    time.advance(0.8);
    // Jobs run at once here: the second file is being copied when the first one's count shows.
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus() == "1 of 3 files"; }));
    m.cancelCopy();
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus() == "Cancelled"; }));
    EXPECT_EQ(tree(destination), QStringList({"SentryClips", "SentryClips/keep",
                                              "SentryClips/keep/2024-01-01_00-00-00-front.mp4"}));
    EXPECT_EQ(QFileInfo(destination + "/SentryClips/keep/2024-01-01_00-00-00-front.mp4").size(), 1000);
}

TEST_F(UsbCopyRun, theSameEventNameInTwoCategoriesIsTwoEvents)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00"}, 1);
    makeDriveEvents("SentryClips", {"2024-05-01_10-00-00"}, 1);
    makeModel();
    USBImportManager &m = makeManager();
    startAndAnnounce(m, existingCategories());
    EXPECT_EQ(m.copyStatus(), "2 new events to copy");
    time.advance(0.8);
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus() == "2 of 2 files"; }));
    EXPECT_EQ(m.copyCurrentItem(), "2/2  Sentry  2024-05-01_10-00-00");
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus().startsWith("Done"); }));
    EXPECT_EQ(m.completedEventCount(), 2);
    // The library lists one event per dated folder name: the second copy stays out of it, and
    // the library window is told which folder and why (a reload would drop it without a word).
    ASSERT_EQ(model->clips().size(), 1);
    ASSERT_EQ(model->leftOutEvents().size(), 1);
    EXPECT_EQ(model->leftOutEvents().first().listedFolder, model->clips().first().id);
    EXPECT_NE(model->leftOutEvents().first().folder, model->clips().first().id);
    EXPECT_TRUE(model->leftOutEvents().first().folder.endsWith("/2024-05-01_10-00-00"));
}

TEST_F(UsbCopyRun, aDrivePulledMidCopyEndsWithAMessageAndLeavesTheLibraryAsItWas)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00", "2024-05-02_10-00-00"}, 2);
    makeModel();
    USBImportManager &m = makeManager();
    // Reads fail from the third file on, as on a drive that is gone.
    int files = 0;
    QString lastSource;
    readHook = [&](const QString &source, int64_t offset) {
        if (offset == 0 && source != lastSource) {
            lastSource = source;
            ++files;
        }
        return files >= 3 ? EIO : 0;
    };
    startAndAnnounce(m, existingCategories());
    time.advance(0.8);
    ASSERT_TRUE(pumpUntil([&] { return !m.isCopying(); }));
    EXPECT_TRUE(m.showCopyError());
    ASSERT_TRUE(m.copyError().has_value());
    EXPECT_TRUE(m.copyError()->contains("Input/output error")) << m.copyError()->toStdString();
    EXPECT_EQ(m.copyStatus(), "2 of 4 files"); // the last progress text stays
    EXPECT_TRUE(model->clips().isEmpty());
    // The first event was complete and stays; the second leaves nothing, not even hidden parts.
    const QStringList left = tree(destination + "/SavedClips");
    ASSERT_EQ(left.size(), 3) << left.join(",").toStdString();
    EXPECT_FALSE(left.join(",").contains("/.") || left.first().startsWith("."));
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(UsbCopyRun, aSecondCopyCannotStartWhileOneRunsAndNestedFoldersAreRefused)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00"});
    makeModel();
    USBImportManager &m = makeManager();
    m.startCopy({drive() + "/TeslaCam/SavedClips"}, drive() + "/TeslaCam/SavedClips/inside", std::nullopt,
                *model);
    EXPECT_FALSE(m.isCopying());
    EXPECT_EQ(m.copyError(), USBImportManager::nestedFoldersText);
    m.setShowCopyError(false);
    m.startCopy({drive() + "/TeslaCam/SavedClips"}, drive() + "/TeslaCam", std::nullopt, *model);
    EXPECT_FALSE(m.isCopying());
    EXPECT_TRUE(m.showCopyError());
    m.setShowCopyError(false);

    startAndAnnounce(m, existingCategories());
    const int jobsBefore = jobs;
    m.startCopy(existingCategories(), root + "/elsewhere", std::nullopt, *model);
    EXPECT_EQ(m.copyError(), USBImportManager::copyRunningText);
    EXPECT_EQ(jobs, jobsBefore);
    EXPECT_EQ(m.copyStatus(), "1 new event to copy");
    EXPECT_FALSE(QFileInfo::exists(root + "/elsewhere"));
}

TEST_F(UsbCopyRun, aDelayedResetOfAnEarlierCopyNeverEndsALaterOne)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00"});
    makeModel();
    USBImportManager &m = makeManager();
    startAndAnnounce(m, existingCategories());
    m.cancelCopy(); // during the announcement pause
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus() == "Cancelled"; }));
    ASSERT_TRUE(m.isCopying()); // shown for 1.5 s more
    time.advance(0.5);

    // The cancelled copy has ended, so a new one may start at once.
    QDir().mkpath(root + "/second");
    m.startCopy(existingCategories(), root + "/second", std::nullopt, *model);
    // The announcement pause and the old copy's delayed reset are both waiting.
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus() == "1 new event to copy" && time.pending() == 2; }));
    time.advance(1.0); // the announcement ends, then the old reset falls due
    EXPECT_TRUE(m.isCopying());
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus().startsWith("Done"); })) << m.copyStatus().toStdString();
    EXPECT_TRUE(m.isCopying());
}

TEST_F(UsbCopyRun, cancelDuringTheFinalPauseOnlyChangesTheStatus)
{
    makeDriveEvents("SavedClips", {"2024-05-01_10-00-00"});
    makeModel();
    USBImportManager &m = makeManager();
    startAndAnnounce(m, existingCategories());
    time.advance(0.8);
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus().startsWith("Done"); }));
    m.cancelCopy();
    ASSERT_TRUE(pumpUntil([&] { return m.copyStatus() == "Cancelled"; }));
    EXPECT_EQ(model->clips().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(destination + "/SavedClips/2024-05-01_10-00-00"));
    time.advance(1.5);
    EXPECT_FALSE(m.isCopying());
}

} // namespace usb_copy_run_test
