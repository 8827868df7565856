// Display names and folder renames of events.

#include "LibraryOperationsBed.h"

#include "library/LibraryDefaults.h"
#include "platform/FolderAccess.h"
#include "platform/OrderedFileWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>

namespace library_rename_test
{

namespace
{

using Tags = QSet<EventTag>;

// One event is imported under lib/SavedClips. The folder access count taken after the import lets
// each test check that a rename gives back every folder it opened.
class LibraryRename : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        parent = bed.root + "/lib/SavedClips";
        event = LibraryTestBed::makeEvent(parent + "/2024-05-01_10-00-00");
        bed.makeModel().importFolders({bed.root + "/lib"});
        accessBefore = FolderAccess::openCount();
    }

    LibraryViewModel &model() { return *bed.model; }
    // The folder's new name is taken from clip.name, so tests rename by changing that field. The
    // result is std::nullopt on success, or the message shown to the user.
    std::optional<QString> renameFolder(const ClipModel &clip)
    {
        return bed.result([&](auto done) { model().renameEventFolder(clip, done); });
    }

    LibraryOperationsBed bed;
    QString parent;
    QString event;
    int accessBefore = 0;
};

} // namespace

TEST_F(LibraryRename, DisplayNamesAreTrimmedStoredAndUndoable)
{
    // The name is trimmed of spaces and the newline before it is listed and stored.
    model().renameEvent(bed.listed(event), "  Trip \n");
    EXPECT_EQ(bed.listed(event).name, QString("Trip"));
    EXPECT_EQ(bed.names().customName(event), QString("Trip"));
    EXPECT_EQ(model().undoManager().undoActionName(), QString("Rename Event"));

    // A blank name falls back to the folder name, and that name is stored explicitly rather than
    // the entry being removed.
    model().renameEvent(bed.listed(event), "   ");
    EXPECT_EQ(bed.listed(event).name, QString("2024-05-01_10-00-00"));
    EXPECT_EQ(bed.names().customName(event), QString("2024-05-01_10-00-00"));

    // Each undo steps back one rename: first to Trip, then to the folder name; redo applies Trip
    // again.
    model().undoManager().undo();
    EXPECT_EQ(bed.listed(event).name, QString("Trip"));
    EXPECT_EQ(bed.names().customName(event), QString("Trip"));
    model().undoManager().undo();
    EXPECT_EQ(bed.listed(event).name, QString("2024-05-01_10-00-00"));
    EXPECT_EQ(bed.names().customName(event), QString("2024-05-01_10-00-00")); // stored, not removed
    model().undoManager().redo();
    EXPECT_EQ(bed.listed(event).name, QString("Trip"));

    // An event the library does not list: nothing at all.
    ClipModel unlisted = bed.listed(event);
    // Both id and folderURL point at a path the library does not list, so the rename must record
    // no undo step and store no name.
    unlisted.id = bed.root + "/elsewhere/2024-05-01_10-00-00";
    unlisted.folderURL = unlisted.id;
    model().undoManager().removeAllActions();
    model().renameEvent(unlisted, "Other");
    EXPECT_FALSE(model().undoManager().canUndo());
    EXPECT_EQ(bed.names().customName(unlisted.folderURL), std::nullopt);
}

TEST_F(LibraryRename, TheFolderFollowsTheNameAndEveryKeyFollowsTheFolder)
{
    // The folder name is derived from this display name: each colon and slash becomes a hyphen, so
    // Trip: Day 1/2 becomes Trip- Day 1-2.
    model().renameEvent(bed.listed(event), "Trip: Day 1/2");
    model().toggleTag(EventTag::green, bed.listed(event));
    model().setNote("Snow", bed.listed(event));
    model().markOpened(bed.listed(event));
    bed.segmentStore().save(LibraryOperationsBed::twoSegments(), event);
    // The row's id is kept from before the rename; afterwards folderURL and cacheKey follow the
    // new folder while id stays the same.
    const QString id = bed.listed(event).id;

    EXPECT_EQ(renameFolder(bed.listed(event)), std::nullopt);
    const QString renamed = parent + "/Trip- Day 1-2";
    EXPECT_TRUE(QFileInfo(renamed).isDir());
    EXPECT_FALSE(QFileInfo::exists(event));
    const ClipModel *clip = nullptr;
    for (const ClipModel &c : model().clips())
        if (c.folderURL == renamed)
            clip = &c;
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->id, id); // the identity of the row stays
    EXPECT_EQ(clip->cacheKey, renamed);
    // Right after the move the row shows the folder name; reapplyCustomNames at the end of the
    // test restores the stored custom name.
    EXPECT_EQ(clip->name, QString("Trip- Day 1-2"));
    EXPECT_EQ(model().clipFolders().first().url, renamed);

    EXPECT_EQ(bed.names().customName(renamed), QString("Trip: Day 1/2"));
    EXPECT_EQ(bed.tagStore().tags(renamed), Tags{EventTag::green});
    EXPECT_EQ(model().tags(*clip), Tags{EventTag::green});
    EXPECT_EQ(bed.noteStore().notes(renamed), QString("Snow"));
    EXPECT_EQ(bed.segmentStore().load(renamed)->size(), 2u);
    EXPECT_GT(model().timestamp(*clip, LibraryViewModel::Mark::opened), 0.0);
    EXPECT_GT(model().timestamp(*clip, LibraryViewModel::Mark::imported), 0.0);
    // Every record moved to the new path, and none is left behind under the old one.
    EXPECT_EQ(bed.names().customName(event), std::nullopt);
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);

    model().reapplyCustomNames();
    EXPECT_EQ(model().clips().first().name, QString("Trip: Day 1/2"));
}

TEST_F(LibraryRename, RefusalsChangeNothing)
{
    // An existing folder is never replaced, even an empty one, so renaming onto Taken fails with
    // File exists.
    QDir().mkpath(parent + "/Taken"); // an empty folder is not replaced either
    const QString longName(300, 'x');
    struct Case {
        const char *what;
        QString name;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"only spaces", "   ", QString("Event name is empty.")},
        {"parent folder", "..", QString("“..” can’t be used as a folder name.")},
        {"too long", longName, QString("“%1” can’t be used as a folder name.").arg(longName)},
        {"existing empty folder", "Taken", QString("Failed to rename folder: File exists")},
        {"the folder's own name", "2024-05-01_10-00-00", std::nullopt},
    };
    // After each case the parent must still hold exactly the event's folder and Taken, with Taken
    // still empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClipModel clip = bed.listed(event);
        clip.name = c.name;
        EXPECT_EQ(renameFolder(clip), c.expected);
        EXPECT_TRUE(QFileInfo(event).isDir());
        EXPECT_EQ(bed.listed(event).folderURL, event);
        EXPECT_TRUE(QDir(parent + "/Taken").isEmpty());
        EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  (QStringList{"2024-05-01_10-00-00", "Taken"}));
    }
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST_F(LibraryRename, WithoutABookmarkTheUserGrantsAccessToACoveringFolder)
{
    // With no stored bookmark and no resolved folders, the rename has to ask the user for access
    // through the chooser.
    bed.defaults->remove("ClipFolderBookmarks");
    model().clearResolvedBookmarkFolders();
    std::optional<QString> answer;
    int asked = 0;
    // The chooser is called on each attempt and returns the current answer; a std::nullopt answer
    // means the user declined.
    model().setFolderChooser([&](const LibraryViewModel::FolderRequest &request) {
        ++asked;
        EXPECT_EQ(request.prompt, QString("Grant Access"));
        EXPECT_EQ(request.startFolder, parent);
        return answer;
    });
    ClipModel clip = bed.listed(event);
    clip.name = "Trip";

    EXPECT_EQ(renameFolder(clip), QString("Access to the parent folder is required to rename."));
    answer = bed.root + "/lib/Sav"; // not a whole component of the parent path
    // A refused choice stores no bookmark and leaves the folder where it was.
    EXPECT_EQ(renameFolder(clip), QString("The selected folder doesn't cover the event location."));
    EXPECT_TRUE(model().storedBookmarks().empty());
    EXPECT_TRUE(QFileInfo(event).isDir());

    answer = bed.root + "/lib"; // an ancestor of the parent
    EXPECT_EQ(renameFolder(clip), std::nullopt);
    EXPECT_TRUE(QFileInfo(parent + "/Trip").isDir());
    ASSERT_EQ(model().storedBookmarks().size(), 1u);
    EXPECT_EQ(model().storedBookmarks().front().first, bed.root + "/lib");
    // Three asks for three attempts: the chooser is consulted again after each refusal.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST(LibraryRenameOffTheCaller, TheFolderMovesOnlyOnceItsPendingWritesLandedAndNotOnTheCallersThread)
{
    LibraryOperationsBed bed;
    const QString parent = bed.root + "/lib/SavedClips";
    const QString event = LibraryTestBed::makeEvent(parent + "/2024-05-01_10-00-00");
    // The drive holds every write until the test lets it go (bounded, so a caller that waits
    // cannot hang the test).
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Each write blocks for up to 60 seconds until released, then writes its file atomically.
    auto gated =
        std::make_shared<OrderedFileWriter>([released](const QString &path, const QByteArray &bytes) {
            released.wait_for(std::chrono::seconds(60));
            return OrderedFileWriter::writeAtomically(path, bytes);
        });
    bed.sidecar = std::make_unique<EventSidecarStore>(gated, EventSidecarStore::Saving::background);
    // Passing false keeps the gated store set just above.
    LibraryViewModel &model = bed.LibraryTestBed::makeModel(false);
    // File operations are kept in this queue until the test runs them on its own thread.
    std::deque<std::function<LibraryViewModel::BackgroundStep()>> held;
    model.setFileOperationExecutor(
        [&](std::function<LibraryViewModel::BackgroundStep()> work) { held.push_back(std::move(work)); });
    model.importFolders({bed.root + "/lib"});
    const int accessBefore = FolderAccess::openCount();

    // The name and note queue sidecar writes, which the gate holds back.
    model.renameEvent(bed.listed(event), "Trip");
    model.setNote("Snow", bed.listed(event));
    std::optional<std::optional<QString>> answer;
    model.renameEventFolder(bed.listed(event), [&](std::optional<QString> r) { answer = std::move(r); });

    // The call came back with the write still held and nothing moved.
    EXPECT_TRUE(gated->pendingBytes(EventSidecarStore::filePath(event)).has_value());
    EXPECT_TRUE(QFileInfo(event).isDir());
    EXPECT_FALSE(answer.has_value());
    ASSERT_EQ(held.size(), 1u);

    // Once the gate is released the held job can finish waiting for the writes and move the
    // folder. It returns a step that updates the records where the caller runs it.
    release.set_value();
    const LibraryViewModel::BackgroundStep step = held.front()();
    held.pop_front();
    const QString renamed = parent + "/Trip";
    EXPECT_TRUE(QFileInfo(renamed).isDir());
    EXPECT_FALSE(answer.has_value()); // the records follow on the caller's thread
    EXPECT_EQ(bed.listed(event).folderURL, event);

    // Running the step updates the listing to the new path and delivers the success answer.
    step();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(bed.listed(renamed).folderURL, renamed);
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
    // A new store with its own writer reads the sidecar from disk under the renamed folder;
    // finding the note there shows the held write landed before the move.
    EventSidecarStore fresh(std::make_shared<OrderedFileWriter>(), EventSidecarStore::Saving::waited);
    const auto record = fresh.load(renamed);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->note, QString("Snow"));
}

} // namespace library_rename_test
