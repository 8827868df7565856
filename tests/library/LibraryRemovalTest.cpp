// Removing events, undoing that, and moving event folders to the Trash.

#include "LibraryOperationsBed.h"

#include "library/LibraryDefaults.h"
#include "model/EventSidecarStore.h"
#include "model/PerEventDictionary.h"
#include "platform/OrderedFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace library_removal_test
{

namespace
{

using Tags = QSet<EventTag>;

// Reads the numeric map stored under key, or an empty map when the key is absent, so count() and
// size() checks need no has_value() test.
std::map<QString, double> marks(LibraryOperationsBed &bed, const char *key)
{
    return librarydefaults::numbers(*bed.defaults, key).value_or(std::map<QString, double>());
}

// Each test starts with two events under lib/SavedClips that differ only by date, imported into a
// fresh model whose tag and note caches are refreshed right after the import.
class LibraryRemoval : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        event = LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-01_10-00-00");
        other = LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-02_10-00-00");
        LibraryViewModel &model = bed.makeModel();
        model.importFolders({bed.root + "/lib"});
        model.refreshTagCache();
        model.refreshNoteCache();
    }

    // This is a function rather than a stored reference because bed.makeModel replaces bed.model;
    // after the restart in RemoveAndUndoBringBackNameTagsAndNote it reaches the new model, not the
    // destroyed one.
    LibraryViewModel &model() { return *bed.model; }

    // Gives the event a name, tags, a note, edits and both marks.
    void decorate()
    {
        const ClipModel clip = bed.listed(event);
        model().renameEvent(clip, "Trip");
        model().toggleTag(EventTag::red, bed.listed(event));
        model().toggleTag(EventTag::blue, bed.listed(event));
        model().setNote("Deer", bed.listed(event));
        model().markOpened(bed.listed(event));
        // Two edit segments give later checks a record to find intact (size 2) or gone (nullopt).
        bed.segmentStore().save(LibraryOperationsBed::twoSegments(), event);
        // Clearing the undo stack leaves only the step under test on it;
        // ATrashThatFailsKeepsTheEventAndEveryRecord relies on this when it expects canUndo() to
        // be false.
        model().undoManager().removeAllActions();
    }

    LibraryOperationsBed bed;
    QString event;
    QString other;
};

} // namespace

TEST_F(LibraryRemoval, RemoveAndUndoBringBackNameTagsAndNote)
{
    decorate();
    // An imported mark of the same folder name elsewhere goes with the event's own.
    auto imported = marks(bed, "ImportedEventPaths");
    // A mark for another folder with the same last component, 2024-05-01_10-00-00; after the
    // removal only the other event's mark is left, so this one is dropped along with the event's
    // own.
    imported[bed.root + "/elsewhere/2024-05-01_10-00-00"] = 5;
    librarydefaults::setNumbers(*bed.defaults, "ImportedEventPaths", imported);
    bed.makeModel().importFolders({bed.root + "/lib"}); // a restart; tags and note only in the stores
    ASSERT_NE(findClip(model(), event), nullptr);

    model().removeEvent(bed.listed(event));
    EXPECT_EQ(ids(model()), QStringList{other});
    EXPECT_EQ(model().clipFolders().size(), 1);
    // The exclusion is what keeps the reload below from listing the event again, since its folder
    // is still on disk.
    EXPECT_TRUE(model().excludedPaths().contains(event));
    EXPECT_EQ(marks(bed, "OpenedEventPaths").count(event), 0u);
    EXPECT_EQ(marks(bed, "ImportedEventPaths").size(), 1u); // only the other event's
    EXPECT_FALSE(model().tagCacheStorage().contains(event));
    EXPECT_EQ(model().undoManager().undoActionName(), QString("Remove Event"));
    EXPECT_TRUE(bed.undo.canUndo());
    EXPECT_TRUE(QFileInfo(event).isDir()); // the folder and its records stay
    EXPECT_EQ(bed.segmentStore().load(event)->size(), 2u);

    model().reloadLibrary(); // a reload does not bring it back
    EXPECT_EQ(findClip(model(), event), nullptr);

    // Undo lists the event again with the name, tags and note it had, and takes it off the
    // excluded paths.
    model().undoManager().undo();
    const ClipModel *restored = findClip(model(), event);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->name, QString("Trip"));
    EXPECT_EQ(model().tags(*restored), (Tags{EventTag::red, EventTag::blue}));
    EXPECT_EQ(model().note(*restored), QString("Deer"));
    EXPECT_FALSE(model().excludedPaths().contains(event));
    EXPECT_EQ(bed.names().customName(event), QString("Trip"));

    model().undoManager().redo(); // removes it again
    EXPECT_EQ(findClip(model(), event), nullptr);
    EXPECT_TRUE(model().excludedPaths().contains(event));
}

// Undoing the removal of an event that had no name stores its folder name as the custom name, but
// writes no tag or note entry for it.
TEST_F(LibraryRemoval, UndoStoresThePlainFolderNameAndWritesNoEmptyTagsOrNote)
{
    const ClipModel clip = bed.listed(event);
    model().removeEvent(clip);
    model().undoManager().undo();
    EXPECT_EQ(bed.names().customName(event), QString("2024-05-01_10-00-00"));
    // The check is on the raw dictionaries. The reload tests count an entry with an empty tag
    // array as user data, so an empty entry written here would turn a later missing event into a
    // placeholder.
    const Json stored =
        PerEventDictionary(*bed.defaults, "ClipEventTags", PerEventDictionary::Kind::StringArray).read();
    EXPECT_FALSE(stored.contains(event.toStdString()));
    const Json notes =
        PerEventDictionary(*bed.defaults, "EventNotes", PerEventDictionary::Kind::String).read();
    EXPECT_FALSE(notes.contains(event.toStdString()));
}

TEST_F(LibraryRemoval, TrashingMovesTheFolderThenForgetsItsRecords)
{
    decorate();
    // bed.result waits for the asynchronous callback: std::nullopt means the folder was trashed,
    // and a string is the message shown to the user.
    const auto result = bed.result([&](auto done) { model().trashEvent(bed.listed(event), done); });
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(bed.trashed(), QStringList{"2024-05-01_10-00-00"});
    // The Trash has a files folder for the moved folder and an info folder holding a .trashinfo
    // entry named after it.
    EXPECT_TRUE(QFileInfo::exists(bed.root + "/data/Trash/info/2024-05-01_10-00-00.trashinfo"));
    EXPECT_FALSE(QFileInfo::exists(event));
    EXPECT_EQ(findClip(model(), event), nullptr);
    EXPECT_EQ(bed.names().customName(event), std::nullopt);
    EXPECT_EQ(bed.segmentStore().load(event), std::nullopt);
    EXPECT_TRUE(bed.tagStore().tags(event).isEmpty());
    EXPECT_EQ(bed.noteStore().notes(event), QString());

    // The sidecar that went with the folder holds no edit records or name either.
    EventSidecarStore fresh;
    // The trashed folder may carry no sidecar at all; when it does, its name and edit segments
    // must have been cleared.
    const auto sidecar = fresh.load(bed.trashFiles() + "/2024-05-01_10-00-00");
    if (sidecar) {
        EXPECT_FALSE(sidecar->name.has_value());
        EXPECT_FALSE(sidecar->editSegments.has_value());
    }

    // Undo lists it again with its name, tags and note; the folder stays in the Trash.
    model().undoManager().undo();
    const ClipModel *back = findClip(model(), event);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, QString("Trip"));
    EXPECT_EQ(model().tags(*back), (Tags{EventTag::red, EventTag::blue}));
    EXPECT_EQ(model().note(*back), QString("Deer"));
    // Undo brings back only the listing and the stored name, tags and note: the folder stays in
    // the Trash and no edit segments return.
    EXPECT_FALSE(QFileInfo::exists(event));
    EXPECT_EQ(bed.segmentStore().load(event), std::nullopt);
}

// The folder goes to the Trash with its sidecar, so forgetting the event's records writes nothing
// where the folder was: no save fails, and the user is told of none.
TEST_F(LibraryRemoval, TrashingTellsOfNoFailedSave)
{
    // The program's store: saves are written in the background and a failed write is told.
    bed.sidecar = std::make_unique<EventSidecarStore>(OrderedFileWriter::shared(),
                                                      EventSidecarStore::Saving::background);
    // Passing false keeps the background-saving store set up just above instead of making a new
    // one; the import that follows is needed because makeModel gives a new model.
    bed.makeModel(/*freshSidecar=*/false);
    model().importFolders({bed.root + "/lib"});
    decorate();
    // Flushing before the listener is added keeps failures from decorate's own writes out of the
    // count.
    bed.sidecar->flushAll();
    QObject owner;
    QStringList failed;
    bed.sidecar->addWriteFailureListener(&owner, [&](const EventSidecarStore::WriteFailure &failure) {
        failed << failure.folder;
        return true;
    });
    const auto result = bed.result([&](auto done) { model().trashEvent(bed.listed(event), done); });
    ASSERT_EQ(result, std::nullopt);
    // Failures reported through the event loop arrive only once pending writes are flushed and
    // queued events are processed, so both are done before the check.
    bed.sidecar->flushAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(event));
    EXPECT_TRUE(bed.tagStore().tags(event).isEmpty());
    EXPECT_EQ(bed.noteStore().notes(event), QString());
}

TEST_F(LibraryRemoval, ATrashThatFailsKeepsTheEventAndEveryRecord)
{
    decorate();
    // One round makes the event's parent folder read-only, the other makes the Trash unusable;
    // every record must survive either failure.
    enum Failure { readOnlyParent, noTrash };
    for (const Failure failure : {readOnlyParent, noTrash}) {
        SCOPED_TRACE(failure == readOnlyParent ? "read-only parent" : "no usable Trash");
        std::optional<ReadOnlyFolder> readOnly;
        std::optional<TrashHome> unusable;
        if (failure == readOnlyParent) {
            readOnly.emplace(bed.root + "/lib/SavedClips");
            // When the folder cannot be made read-only in this environment, only that round is
            // skipped.
            if (!readOnly->active()) {
                SUCCEED() << "cannot make a read-only folder here; case left out";
                continue;
            }
        } else {
            // A plain file at blocker means blocker/data can never be a folder, so no Trash can be
            // made under that home.
            QFile blocker(bed.root + "/blocker");
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            unusable.emplace(bed.root + "/blocker/data");
        }
        const ClipModel clip = bed.listed(event);
        const auto result = bed.result([&](auto done) { model().trashEvent(clip, done); });
        ASSERT_TRUE(result.has_value());
        // The message uses the display name set by decorate, not the folder name.
        EXPECT_TRUE(result->startsWith("Couldn’t move “Trip” to the Trash")) << result->toStdString();
        EXPECT_TRUE(QFileInfo(event).isDir());
        EXPECT_NE(findClip(model(), event), nullptr);
        EXPECT_FALSE(model().excludedPaths().contains(event));
        EXPECT_EQ(bed.names().customName(event), QString("Trip"));
        EXPECT_EQ(bed.segmentStore().load(event)->size(), 2u);
        EXPECT_EQ(bed.tagStore().tags(event), (Tags{EventTag::red, EventTag::blue}));
        EXPECT_EQ(model().tags(clip), (Tags{EventTag::red, EventTag::blue}));
        EXPECT_EQ(bed.noteStore().notes(event), QString("Deer"));
        EXPECT_EQ(marks(bed, "OpenedEventPaths").count(event), 1u);
        // The undo stack was cleared in decorate, so this shows that a failed trash records no
        // undo step.
        EXPECT_FALSE(model().undoManager().canUndo());
    }
    // Neither round may leave anything in the Trash.
    EXPECT_TRUE(bed.trashed().isEmpty());
}

TEST_F(LibraryRemoval, MarkUnopenedAlwaysWritesTheMarks)
{
    bed.defaults->remove("OpenedEventPaths");
    // The event has no opened mark and the key was just removed, yet the map is still written.
    model().markUnopened(event);
    EXPECT_TRUE(librarydefaults::numbers(*bed.defaults, "OpenedEventPaths").has_value());
}

TEST(LibraryFileOperations, ResultsComeBackThroughTheEventLoopAndNeverToAModelThatIsGone)
{
    LibraryOperationsBed bed;
    const QString first = LibraryTestBed::makeEvent(bed.root + "/lib/2024-05-01_10-00-00");
    const QString second = LibraryTestBed::makeEvent(bed.root + "/lib/2024-05-02_10-00-00");
    // Calling the base makeModel gives the model its own pool, so results come back through the Qt
    // event loop rather than through the operations bed.
    LibraryViewModel &model = bed.LibraryTestBed::makeModel(); // the model's own pool
    model.importFolders({bed.root + "/lib"});

    // The outer optional tells whether the callback ran at all; the inner one holds its result,
    // with std::nullopt meaning success.
    std::optional<std::optional<QString>> result;
    model.trashEvent(bed.listed(first), [&](std::optional<QString> r) { result = r; });
    EXPECT_FALSE(result.has_value()); // never inline
    QElapsedTimer timer;
    timer.start();
    // The event loop runs in 20 ms slices for at most 60 seconds while waiting for the result.
    while (!result && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(findClip(model, first), nullptr);

    bool called = false;
    model.trashEvent(bed.listed(second), [&](std::optional<QString>) { called = true; });
    // The model is destroyed while the second trash is under way; half a second of event
    // processing must not call its callback.
    bed.model.reset();
    timer.restart();
    while (timer.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(called);
}

} // namespace library_removal_test
