// Moving event folders to other folders: copy, re-point, trash the source.

#include "LibraryOperationsBed.h"

#include "library/LibraryDefaults.h"
#include "platform/FolderAccess.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace library_copy_move_test
{

namespace
{

using Tags = QSet<EventTag>;

QStringList bookmarkKeys(const LibraryViewModel &model)
{
    QStringList keys;
    // Only whether a folder has a bookmark is checked, so the stored values are dropped.
    for (const auto &entry : model.storedBookmarks())
        keys.append(entry.first);
    keys.sort();
    return keys;
}

QStringList entries(const QString &folder)
{
    // Hidden entries are included, so dot-named items such as .vantorelpro show up in the
    // comparisons.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class LibraryCopyMove : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        event = LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-01_10-00-00");
        onDrive = LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-02_10-00-00");
        bed.makeModel().importFolders({bed.root + "/lib"});
        // Taken after the import, so later checks count only the accesses the moves open and
        // close.
        accessBefore = FolderAccess::openCount();
    }

    LibraryViewModel &model() { return *bed.model; }

    // The destination is created first. The result is what copyOrMoveEvent reports through its
    // completion callback: nullopt on success, otherwise the message.
    std::optional<QString> move(const QString &folder, const QString &destination,
                                LibraryViewModel::CopyProgress progress = {})
    {
        QDir().mkpath(destination);
        const ClipModel clip = bed.listed(folder);
        return bed.result([&](auto done) { model().copyOrMoveEvent(clip, destination, done, progress); });
    }

    LibraryOperationsBed bed;
    QString event;
    QString onDrive;
    int accessBefore = 0;
};

} // namespace

// After the move, the name, tag, note, segments and import mark follow the new path, and the old
// path's custom name is gone. The destination gains a bookmark and an open access. The attribute
// check runs only where setxattr succeeded.
TEST_F(LibraryCopyMove, AMovedEventKeepsItsRecordsAndItsFolderAttributes)
{
    model().renameEvent(bed.listed(event), "Trip");
    model().toggleTag(EventTag::purple, bed.listed(event));
    model().setNote("Rain", bed.listed(event));
    bed.segmentStore().save(LibraryOperationsBed::twoSegments(), event);
    const bool attributes =
        ::setxattr(QFile::encodeName(event).constData(), "user.vp-test", "kept", 4, 0) == 0;
    const QString destination = bed.root + "/archive";

    EXPECT_EQ(move(event, destination), std::nullopt);
    const QString target = destination + "/2024-05-01_10-00-00";
    EXPECT_EQ(bed.trashed(), QStringList{"2024-05-01_10-00-00"});
    EXPECT_FALSE(QFileInfo::exists(event));
    // Only the event is left; no working folder of the copy remains.
    EXPECT_EQ(entries(destination), QStringList{"2024-05-01_10-00-00"}); // no working folder left
    const ClipModel moved = bed.listed(target);
    EXPECT_EQ(moved.name, QString("Trip"));
    EXPECT_EQ(findClip(model(), event), nullptr);
    EXPECT_EQ(model().tags(moved), Tags{EventTag::purple});
    EXPECT_EQ(model().note(moved), QString("Rain"));
    EXPECT_EQ(bed.segmentStore().load(target)->size(), 2u);
    EXPECT_EQ(bed.names().customName(event), std::nullopt);
    EXPECT_GT(model().timestamp(moved, LibraryViewModel::Mark::imported), 0.0);
    EXPECT_TRUE(bookmarkKeys(model()).contains(destination));
    EXPECT_TRUE(model().activeScopedURLs().contains(destination));
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(QFile::encodeName(target).constData(), "user.vp-test", value, sizeof value), 4);
        EXPECT_EQ(QByteArray(value), QByteArray("kept"));
    }

    // On a drive, two levels down: the drive's top folder is remembered and the event is
    // recorded for the time the drive is away; a second move keeps one access open.
    const QString driveDestination = bed.drive() + "/Archive/Saved";
    EXPECT_EQ(move(onDrive, driveDestination), std::nullopt);
    // The bookmark goes to the drive's top folder, Archive, rather than Archive/Saved.
    EXPECT_TRUE(bookmarkKeys(model()).contains(bed.drive() + "/Archive"));
    const auto cache = librarydefaults::pathLists(*bed.defaults, "ExternalEventFolderCache")
                           .value_or(librarydefaults::PathLists());
    const auto entry =
        std::find_if(cache.begin(), cache.end(), [&](const auto &e) { return e.first == driveDestination; });
    ASSERT_NE(entry, cache.end());
    EXPECT_EQ(entry->second, QStringList{driveDestination + "/2024-05-02_10-00-00"});
    // The first destination is still held by exactly one access after the second move.
    EXPECT_EQ(model().activeScopedURLs().count(destination), 1);
    // Dropping the model must close every access it opened, back to the count before the moves.
    bed.model.reset();
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

// A destination already holding an entry of the event's name, whether file or folder, is a clash.
// The event folder or anything below it is refused as a move into itself. No case trashes or
// unlists the event.
TEST_F(LibraryCopyMove, ClashesAndMovesIntoItselfAreRefused)
{
    QFile plain(bed.root + "/files/2024-05-01_10-00-00");
    QDir().mkpath(bed.root + "/files");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString clash = "An event folder with the same name already exists at the destination.";
    const QString itself = "An event folder can’t be moved into itself.";
    struct Case {
        const char *what;
        QString destination;
        QString expected;
    };
    const Case cases[] = {
        {"the folder that holds it", bed.root + "/lib/SavedClips", clash},
        {"a plain file of that name", bed.root + "/files", clash},
        {"the event folder itself", event, itself},
        {"a folder inside it", event + "/sub", itself},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(move(event, c.destination), c.expected);
        EXPECT_NE(findClip(model(), event), nullptr);
        EXPECT_TRUE(bed.trashed().isEmpty());
    }
    // The "folder inside it" case left a sub folder, created by move(); it is removed so only the
    // original video is checked.
    QDir(event + "/sub").removeRecursively();
    EXPECT_EQ(entries(event), QStringList{"2024-05-01_10-00-front.mp4"});
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryCopyMove, ACopyInterruptedPartWayLeavesNothingAtTheFinalName)
{
    for (const char *name : {"2024-05-01_10-01-back.mp4", "2024-05-01_10-02-front.mp4"}) {
        QFile file(event + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100000, 'x'));
    }
    model().toggleTag(EventTag::red, bed.listed(event));
    const QString destination = bed.root + "/archive";
    bool sabotaged = false;
    // On the first call with bytes already done, a directory is made in the working folder for
    // each source name, so every later item collides. The failed move must leave the destination
    // empty and the source with its files, listing and tag.
    const auto result = move(event, destination, [&](int64_t done, int64_t) {
        if (done == 0 || sabotaged)
            return;
        sabotaged = true;
        // Every item still to come finds its name taken in the working folder.
        for (const QString &working : entries(destination))
            for (const QString &name : entries(event))
                QDir().mkdir(destination + "/" + working + "/" + name);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->startsWith("Failed to copy event: ")) << result->toStdString();
    EXPECT_TRUE(entries(destination).isEmpty());
    EXPECT_EQ(entries(event), (QStringList{".vantorelpro", "2024-05-01_10-00-front.mp4",
                                           "2024-05-01_10-01-back.mp4", "2024-05-01_10-02-front.mp4"}));
    EXPECT_NE(findClip(model(), event), nullptr);
    EXPECT_EQ(bed.tagStore().tags(event), Tags{EventTag::red});
    EXPECT_TRUE(bed.trashed().isEmpty());
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryCopyMove, AMoveWhoseSourceCannotBeTrashedKeepsTheSource)
{
    model().setNote("Keep", bed.listed(event));
    // Making the parent read-only keeps the source from being trashed; the test skips where that
    // cannot be set up.
    ReadOnlyFolder readOnly(bed.root + "/lib/SavedClips");
    if (!readOnly.active())
        GTEST_SKIP() << "cannot make a read-only folder here";
    const QString destination = bed.root + "/archive";
    // The copy finishes but the result is a warning. The source stays in place, the target holds
    // the video and the note, and only the target is listed.
    EXPECT_EQ(move(event, destination), QString("WARN:source not trashed"));
    readOnly.release();
    EXPECT_TRUE(QFileInfo(event + "/2024-05-01_10-00-front.mp4").isFile()); // never deleted instead
    const QString target = destination + "/2024-05-01_10-00-00";
    EXPECT_TRUE(QFileInfo(target + "/2024-05-01_10-00-front.mp4").isFile());
    EXPECT_EQ(model().note(bed.listed(target)), QString("Keep"));
    EXPECT_EQ(findClip(model(), event), nullptr);
    EXPECT_TRUE(bed.trashed().isEmpty());
}

} // namespace library_copy_move_test
