// Tags, notes, Finder colour tags and edit badges of the library model, on temporary folders.

#include "LibraryTestBed.h"

#include "library/FinderTags.h"
#include "library/LibraryDefaults.h"
#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventTagStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FinderTagsAttribute.h"
#include "platform/FolderAccess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <sys/xattr.h>
#include <thread>

namespace library_tags_test
{

namespace
{

using Tags = QSet<EventTag>;

// Writes and then removes a throwaway user attribute on the folder. A failed write means the
// folder's file system refuses user attributes, and SetUp then skips the whole fixture. The probe
// is removed only when the write succeeded.
bool hasUserAttributes(const QString &folder)
{
    // QFile::encodeName gives the bytes that the system calls expect for the path.
    const QByteArray path = QFile::encodeName(folder);
    if (::setxattr(path.constData(), "user.vp-probe", "1", 1, 0) != 0)
        return false;
    ::removexattr(path.constData(), "user.vp-probe");
    return true;
}

// The folder's tag entries as stored; nullopt when the attribute is absent.
std::optional<QStringList> storedEntries(const QString &folder)
{
    const ExtendedAttributes::Value value =
        ExtendedAttributes::system().get(folder, FinderTagsAttribute::tagsAttribute);
    // Any error, not only absence, reads as nullopt, so a failed read and a removed attribute look
    // the same to the tests.
    if (value.error != 0)
        return std::nullopt;
    return FinderTagsAttribute::decode(value.bytes);
}

// The raw bytes of the folder's names attribute, kept beside the entries. Any failed read, absence
// included, gives nullopt.
std::optional<QByteArray> storedNames(const QString &folder)
{
    const ExtendedAttributes::Value value =
        ExtendedAttributes::system().get(folder, FinderTagsAttribute::namesAttribute);
    if (value.error != 0)
        return std::nullopt;
    return value.bytes;
}

// Sets the folder's entries as another program would; nullopt removes the attribute.
void putEntries(const QString &folder, const std::optional<QStringList> &entries)
{
    // nullopt stands for "no attribute", so removing it lets a case start from a folder that never
    // had tags. The remove's result goes unchecked, since the attribute may already be absent.
    if (!entries) {
        ExtendedAttributes::system().remove(folder, FinderTagsAttribute::tagsAttribute);
        return;
    }
    // The write goes straight through the system attributes and not through the model's
    // TestAttributes. It is therefore not counted, and it does not fail while a test injects an
    // error.
    ASSERT_EQ(ExtendedAttributes::system().set(folder, FinderTagsAttribute::tagsAttribute,
                                               *FinderTagsAttribute::encode(*entries)),
              0);
}

// The machine's attributes, or a file system that fails every call with one error; counts the
// calls that would change something.
class TestAttributes : public ExtendedAttributes
{
  public:
    // When nonzero, every get, set and remove returns this errno value without touching the
    // folder. The tests set ENOTSUP or EACCES here.
    int error = 0;
    // Mutable because get is const. Tests compare it before and after a step to show whether any
    // folder was read.
    mutable int reads = 0;
    // Counts set and remove calls, failed ones included, so a zero proves the model did not even
    // try to write.
    int writes = 0;
    mutable std::atomic<int> guiThreadCalls{0}; // calls made on the GUI thread

    Value get(const QString &path, const QByteArray &name) const override
    {
        countThread();
        ++reads;
        // An error result carries empty bytes together with the error number.
        if (error)
            return {{}, error};
        return system().get(path, name);
    }
    int set(const QString &directory, const QByteArray &name, const QByteArray &value) override
    {
        countThread();
        ++writes;
        return error ? error : system().set(directory, name, value);
    }
    int remove(const QString &directory, const QByteArray &name) override
    {
        countThread();
        ++writes;
        return error ? error : system().remove(directory, name);
    }

  private:
    // Called before the counters and the error check, so every call, failed or not, is checked for
    // the thread it came from.
    void countThread() const
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++guiThreadCalls;
    }
};

// The colour check as the context menu asks for it; the test bed's tag executor answers at once.
bool needsSync(LibraryViewModel &model, const ClipModel &event)
{
    // Stays empty if the callback never runs, which the next check reports.
    std::optional<bool> answer;
    model.checkFinderColors(event, [&](bool needs) { answer = needs; });
    EXPECT_TRUE(answer.has_value());
    // finderColorNeedsSync must return the answer the check just delivered, so the model keeps the
    // last result for the event.
    EXPECT_EQ(answer.value_or(false), model.finderColorNeedsSync(event)); // the same, remembered
    return answer.value_or(false);
}

// "Color Folder to Match Tags": nullopt on success, else the message.
std::optional<QString> syncToFinder(LibraryViewModel &model, const ClipModel &event)
{
    // Nested optional: the outer one says whether the callback ran, and the inner one is the
    // callback's error, where nullopt means success.
    std::optional<std::optional<QString>> answer;
    model.syncTagsToFinder(event, [&](std::optional<QString> error) { answer = error; });
    EXPECT_TRUE(answer.has_value());
    // A missing answer becomes a message, so a caller that expects success (nullopt) fails instead
    // of passing.
    return answer.value_or(QStringLiteral("no answer"));
}

// Each test starts with two event folders whose file systems take user attributes, and it must end
// with every folder access given back.
class LibraryTags : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // One event sits under the library folder and one on the test bed's drive, so tests can
        // set local folders apart from folders on a volume that can be detached.
        local = LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-01_10-00-00");
        onDrive = LibraryTestBed::makeEvent(bed.drive() + "/TeslaCam/SentryClips/2024-05-02_11-00-00");
        // Both folders are probed, because the drive folder may sit on another file system.
        if (!hasUserAttributes(local) || !hasUserAttributes(onDrive))
            GTEST_SKIP() << "the temporary folder's file system has no user attributes";
        // Taken after the events exist, so TearDown compares only the accesses the test itself
        // opened and closed.
        accessBefore = FolderAccess::openCount();
    }

    void TearDown() override
    {
        bed.model.reset(); // gives back the accesses its last reload held
        EXPECT_EQ(FolderAccess::openCount(), accessBefore) << "unbalanced folder access";
    }

    LibraryViewModel &importLibrary()
    {
        // Each call makes a new model through the test bed. Stored tags, notes and pending marks
        // in the defaults carry over from earlier models in the same test.
        LibraryViewModel &model = bed.makeModel();
        // Set before the import, so the import's first folder reads already go through the
        // counting, error-injecting attributes.
        model.setExtendedAttributes(attributes);
        // Imports the library folder and the whole drive, which brings in both events made in
        // SetUp.
        model.importFolders({bed.root + "/lib", bed.drive()});
        return model;
    }

    // Returns the event as the test bed lists it now, so calls after a move, reload or relink see
    // the new state.
    ClipModel clip(const QString &folder) const { return bed.listed(folder); }

    Tags storedTags(const QString &folder) const
    {
        // Reads through a new store on the shared defaults and sidecar. This shows what the model
        // persisted, not what it holds in memory.
        return EventTagStore(*bed.defaults, *bed.sidecar).tags(folder);
    }

    QStringList pendingKeys() const
    {
        // A missing or malformed list reads as empty, so both compare equal to an empty list.
        return librarydefaults::stringArray(*bed.defaults, "PendingFinderTagSync").value_or(QStringList());
    }

    LibraryTestBed bed;
    TestAttributes attributes;
    QString local;
    QString onDrive;
    int accessBefore = 0;
};

} // namespace

// Each case starts from its own folder entries and a newly imported model, runs the operations in
// order on one event, then checks the folder, the names attribute, the model and the store.
TEST_F(LibraryTags, TogglingAndClearingWriteExactEntries)
{
    enum Op { toggleRed, toggleBlue, toggleGreen, toggleGray, clear };
    struct Case {
        const char *name;
        std::optional<QStringList> before;
        std::vector<Op> ops;
        Tags tags;
        std::optional<QStringList> after; // nullopt: attribute removed
    };
    // An entry is a name, optionally followed by a newline and a label number. In these cases
    // label 6 goes with red, 4 with blue, 2 with green and 1 with gray, and colour entries are
    // written in label order after the other entries.
    const Case cases[] = {
        {"other entry kept, colour appended",
         QStringList{"Work"},
         {toggleRed},
         {EventTag::red},
         QStringList{"Work", "Red\n6"}},
        {"colours in label order",
         std::nullopt,
         {toggleBlue, toggleGreen},
         {EventTag::green, EventTag::blue},
         QStringList{"Green\n2", "Blue\n4"}},
        {"colour entries rebuilt, others kept in order",
         QStringList{"Rot\n6", "Custom\n9", "Work", "Blue\n4"},
         {toggleGray},
         {EventTag::gray, EventTag::blue, EventTag::red},
         QStringList{"Custom\n9", "Work", "Gray\n1", "Blue\n4", "Red\n6"}},
        {"toggling off",
         QStringList{"Red\n6", "Blue\n4"},
         {toggleRed},
         {EventTag::blue},
         QStringList{"Blue\n4"}},
        {"clear keeps other entries", QStringList{"Work", "Red\n6"}, {clear}, {}, QStringList{"Work"}},
        {"clear of colours only removes the attribute",
         QStringList{"Red\n6", " green"},
         {clear},
         {},
         std::nullopt},
        {"entries that read as colours are colour entries",
         QStringList{"red", "Work", "BLUE"},
         {toggleRed},
         {EventTag::blue},
         QStringList{"Work", "Blue\n4"}},
    };
    // Trace of the third case. "Rot\n6" counts as red by its label and is rewritten as "Red\n6".
    // "Custom\n9" carries a label of no colour, so it stays in place with "Work". Toggling gray
    // gives {gray, blue, red}, written as labels 1, 4, 6 after the kept entries.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is set before the import, so the import takes these entries as the event's
        // starting tags.
        putEntries(local, c.before);
        LibraryViewModel &model = importLibrary();
        const ClipModel event = clip(local);
        for (Op op : c.ops) {
            switch (op) {
            case toggleRed:
                model.toggleTag(EventTag::red, event);
                break;
            case toggleBlue:
                model.toggleTag(EventTag::blue, event);
                break;
            case toggleGreen:
                model.toggleTag(EventTag::green, event);
                break;
            case toggleGray:
                model.toggleTag(EventTag::gray, event);
                break;
            case clear:
                model.clearTags(event);
                break;
            }
        }
        // The folder's entries are compared exactly, order included.
        EXPECT_EQ(storedEntries(local), c.after);
        // The names attribute must mirror the entries: their names joined by commas, and removed
        // together with the entries.
        if (c.after) {
            QStringList names;
            for (const QString &entry : *c.after)
                names.append(FinderTagsAttribute::entryName(entry));
            EXPECT_EQ(storedNames(local), names.join(',').toUtf8());
        } else {
            EXPECT_EQ(storedNames(local), std::nullopt);
        }
        // Model, store and folder must agree after every case, so no sync is offered afterwards.
        EXPECT_EQ(model.tags(event), c.tags);
        EXPECT_EQ(storedTags(local), c.tags);
        EXPECT_FALSE(needsSync(model, event));
    }
}

TEST_F(LibraryTags, RefreshTakesFolderColoursByLabelAndByName)
{
    struct Case {
        const char *name;
        std::optional<QStringList> entries;
        Tags tags;
    };
    // "Foo\n6" is red by its label despite its name. "Green\n9" and "Gray\n0" have labels that
    // name no colour, so their names decide.
    const Case cases[] = {
        {"names without label, any case and blanks",
         QStringList{"  red\t", "BLUE"},
         {EventTag::red, EventTag::blue}},
        {"label decides before the name", QStringList{"Foo\n6", "Rot\n6"}, {EventTag::red}},
        {"name when the label names no colour",
         QStringList{"Green\n9", "Gray\n0"},
         {EventTag::green, EventTag::gray}},
        {"other entries add nothing", QStringList{"Work", "Custom\n9"}, {}},
        {"no attribute: the user removed every colour", std::nullopt, {}},
    };
    // One model serves all the cases, so each refresh must replace what the previous case left.
    LibraryViewModel &model = importLibrary();
    const ClipModel event = clip(local);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Yellow reaches the store and the folder, and then putEntries overwrites the folder. The
        // refresh must therefore replace the stored tags with the folder's colours, not merge the
        // two.
        model.toggleTag(EventTag::yellow, event); // a stored tag the folder does not carry
        putEntries(local, c.entries);
        model.refreshTagCache();
        EXPECT_EQ(model.tags(event), c.tags);
        EXPECT_EQ(storedTags(local), c.tags);
        // The cache holds an entry only for events with tags; an empty set is kept as no entry at
        // all.
        EXPECT_EQ(model.tagCacheStorage().contains(event.cacheKey), !c.tags.isEmpty());
    }
}

TEST_F(LibraryTags, UnreadableFoldersKeepTheirStoredTagsAndCatchUpWhenReadableAgain)
{
    // The first two conditions make every attribute call fail through TestAttributes. The last two
    // leave the attributes working, so the model itself must see that the folder or its volume is
    // unavailable.
    enum Condition { noUserAttributes, accessRefused, folderGone, volumeDetached };
    struct Case {
        const char *name;
        Condition condition;
        bool onDriveEvent;
    };
    const Case cases[] = {
        {"file system without user attributes", noUserAttributes, false},
        {"access refused", accessRefused, false},
        {"folder gone while listed", folderGone, false},
        {"volume detached, folder still readable", volumeDetached, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, because the previous case may have left an injected error.
        attributes.error = 0;
        const QString folder = c.onDriveEvent ? onDrive : local;
        putEntries(folder, QStringList{"Work"});
        LibraryViewModel &model = importLibrary();
        const ClipModel event = clip(folder);
        // Red is toggled before blue, yet the written entries list blue first: colours are ordered
        // by label, 4 before 6.
        model.toggleTag(EventTag::red, event);
        model.toggleTag(EventTag::blue, event);
        const QStringList written{"Work", "Blue\n4", "Red\n6"};
        ASSERT_EQ(storedEntries(folder), written);

        // A place outside the library to move the folder to, so the listed path no longer exists.
        const QString away = bed.root + "/away/event";
        switch (c.condition) {
        case noUserAttributes:
            attributes.error = ENOTSUP;
            break;
        case accessRefused:
            attributes.error = EACCES;
            break;
        case folderGone:
            ASSERT_TRUE(QDir().rename(folder, away));
            break;
        case volumeDetached:
            model.volumeDidUnmount(bed.drive());
            break;
        }
        // Reset after the condition is set, so only the writes attempted by the steps below are
        // counted.
        attributes.writes = 0;

        // No folder answer comes back, and the refresh must not read that as "no colours" and wipe
        // the stored tags.
        model.refreshTagCache();
        EXPECT_EQ(model.tags(event), (Tags{EventTag::red, EventTag::blue}));
        EXPECT_EQ(storedTags(folder), (Tags{EventTag::red, EventTag::blue}));

        model.toggleTag(EventTag::green, event);
        EXPECT_EQ(model.tags(event), (Tags{EventTag::red, EventTag::blue, EventTag::green}));
        if (c.condition != folderGone) { // the store's sidecar cannot be written without its folder
            EXPECT_EQ(storedTags(folder), (Tags{EventTag::red, EventTag::blue, EventTag::green}));
        }
        // While the folder is unreadable the model makes no attempt on it, not even a failing one.
        EXPECT_EQ(attributes.writes, 0);
        // The sync reports failure as a message without touching the attributes.
        EXPECT_TRUE(syncToFinder(model, event).has_value());
        EXPECT_EQ(attributes.writes, 0);

        if (c.condition == folderGone) {
            // Moved back before the checks below read the folder directly.
            ASSERT_TRUE(QDir().rename(away, folder));
        }
        attributes.error = 0;
        EXPECT_EQ(storedEntries(folder), written); // nothing of the folder's changed
        EXPECT_EQ(storedNames(folder), QByteArray("Work,Blue,Red"));
        // The event is marked pending under its cache key. This mark lets the next refresh push
        // the stored tags instead of taking the folder's.
        EXPECT_EQ(pendingKeys(), QStringList{event.cacheKey});

        // Readable again: the next refresh (the remount's reload for the drive) gives the folder
        // the tags set meanwhile instead of taking its stale ones.
        if (c.condition == volumeDetached)
            model.volumeDidMount(bed.drive());
        else
            model.refreshTagCache();
        // Catching up adds green to the folder, rebuilds the colours in label order after "Work"
        // and clears the pending mark.
        const Tags all{EventTag::red, EventTag::blue, EventTag::green};
        EXPECT_EQ(model.tags(event), all);
        EXPECT_EQ(storedTags(folder), all);
        EXPECT_EQ(storedEntries(folder), (QStringList{"Work", "Green\n2", "Blue\n4", "Red\n6"}));
        EXPECT_EQ(storedNames(folder), QByteArray("Work,Green,Blue,Red"));
        EXPECT_TRUE(pendingKeys().isEmpty());
    }
}

TEST_F(LibraryTags, TagsSetWhileTheDriveIsDetachedReachItWhenItReturns)
{
    putEntries(onDrive, QStringList{"Work"});
    LibraryViewModel &model = importLibrary();
    model.reloadLibrary(); // records the drive's events for listing while it is away
    model.toggleTag(EventTag::blue, clip(onDrive));
    ASSERT_EQ(storedEntries(onDrive), (QStringList{"Work", "Blue\n4"}));

    // Away from the machine: the changes reach the stores only, undo included, and each one
    // reads the tags the one before left, not the folder's stale record.
    bed.detach();
    // The listing still holds the drive's event, now flagged as on a detached volume.
    ASSERT_TRUE(model.isOnDetachedVolume(clip(onDrive)));
    model.toggleTag(EventTag::red, clip(onDrive));
    model.toggleTag(EventTag::green, clip(onDrive));
    model.toggleTag(EventTag::gray, clip(onDrive));
    // Undoes the gray toggle, leaving blue from before the detach plus red and green.
    model.undoManager().undo();
    const Tags wanted{EventTag::blue, EventTag::red, EventTag::green};
    EXPECT_EQ(model.tags(clip(onDrive)), wanted);
    // The event has a single mark however many changes were made, keyed by its standardized folder
    // path.
    EXPECT_EQ(pendingKeys(), QStringList{paths::standardized(onDrive)});

    // The mark outlives a restart while the drive is away.
    LibraryViewModel &restarted = bed.makeModel();
    // Given the same attributes, so its folder calls are counted and can fail like the first
    // model's.
    restarted.setExtendedAttributes(attributes);
    restarted.reloadLibrary();
    EXPECT_EQ(restarted.tags(clip(onDrive)), wanted);
    EXPECT_EQ(pendingKeys(), QStringList{paths::standardized(onDrive)});

    // Back again: the mount's reload writes the stored tags to the folder, which still holds
    // the blue tag alone (and its sidecar too).
    bed.attach();
    // Attaching clears the detached flag, and by the checks below the mount's reload has already
    // written the folder.
    ASSERT_FALSE(restarted.isOnDetachedVolume(clip(onDrive)));
    EXPECT_EQ(restarted.tags(clip(onDrive)), wanted);
    EXPECT_EQ(storedTags(onDrive), wanted);
    // The folder held "Work" and "Blue\n4". The rewrite keeps "Work" and writes all three stored
    // colours in label order.
    EXPECT_EQ(storedEntries(onDrive), (QStringList{"Work", "Green\n2", "Blue\n4", "Red\n6"}));
    EXPECT_TRUE(pendingKeys().isEmpty());

    // In step again: colours set in the file manager win once more.
    putEntries(onDrive, QStringList{"Purple\n3"});
    // With no pending mark, the refresh takes the folder's purple and drops the three stored
    // colours.
    restarted.refreshTagCache();
    EXPECT_EQ(restarted.tags(clip(onDrive)), Tags{EventTag::purple});
    EXPECT_EQ(storedTags(onDrive), Tags{EventTag::purple});
}

TEST_F(LibraryTags, TagsSetWhileOfflineFollowTheRelinkToTheMovedFolder)
{
    putEntries(local, QStringList{"Work", "Blue\n4"});
    LibraryViewModel &model = importLibrary();
    // The import read blue from the folder.
    ASSERT_EQ(model.tags(clip(local)), Tags{EventTag::blue});

    const QString moved = bed.root + "/moved/2024-05-01_10-00-00";
    QDir().mkpath(bed.root + "/moved");
    // The folder moves while the library still lists the old path, so the event is offline after
    // the reload.
    ASSERT_TRUE(QDir().rename(local, moved));
    model.reloadLibrary();
    ASSERT_TRUE(clip(local).isOffline);
    // Clears blue and adds orange while the folder cannot be reached, which marks the old key
    // pending.
    model.clearTags(clip(local));
    model.toggleTag(EventTag::orange, clip(local));
    EXPECT_EQ(pendingKeys(), QStringList{paths::standardized(local)});

    // Relinking carries the event and its stored tags to the new path. The pending work is settled
    // by writing orange to the moved folder, which keeps "Work".
    model.relinkEvent(clip(local), moved);
    EXPECT_EQ(model.tags(clip(moved)), Tags{EventTag::orange});
    EXPECT_EQ(storedTags(moved), Tags{EventTag::orange});
    EXPECT_EQ(storedEntries(moved), (QStringList{"Work", "Orange\n7"}));
    EXPECT_TRUE(pendingKeys().isEmpty());
}

TEST_F(LibraryTags, PendingMarksMoveWithTheEventsKeys)
{
    LibraryViewModel &model = importLibrary();
    // Standardized, since the pending marks are kept under standardized paths.
    const QString key = paths::standardized(local);
    struct Case {
        const char *name;
        QStringList before;
        QString from;
        QString to;
        QStringList after;
    };
    // Migrating replaces the old key where it stood. When the new key is already present the old
    // one is dropped instead of duplicated, and when the old key is absent the list stays as it
    // was.
    const Case cases[] = {
        {"moved in place", {"/a/E", key, "/b/F"}, key, "/new/E", {"/a/E", "/new/E", "/b/F"}},
        {"new key already marked", {key, "/new/E"}, key, "/new/E", {"/new/E"}},
        {"old key not marked: nothing written", {"/new/E"}, key, "/elsewhere/E", {"/new/E"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded directly in the defaults, so each case starts from its own list whatever the
        // model holds.
        librarydefaults::setStringArray(*bed.defaults, "PendingFinderTagSync", c.before);
        model.migrateEventKeys(c.from, c.to);
        EXPECT_EQ(pendingKeys(), c.after);
    }
}

TEST_F(LibraryTags, MalformedPendingListsReadAsEmpty)
{
    const std::string key = paths::standardized(local).toStdString();
    // A bare string and an object keyed by the path: neither is a string array, so the key must
    // not count as pending.
    const Json values[] = {Json(key), Json::object({{key, true}})};
    for (const Json &value : values) {
        SCOPED_TRACE(value.dump());
        LibraryViewModel &model = importLibrary();
        // Puts yellow in the store and the folder before the folder is changed behind the model's
        // back.
        model.toggleTag(EventTag::yellow, clip(local));
        bed.defaults->setValue("PendingFinderTagSync", value);
        putEntries(local, QStringList{"Red\n6"});
        model.refreshTagCache(); // not pending: the folder's tags win
        EXPECT_EQ(model.tags(clip(local)), Tags{EventTag::red});
        model.toggleTag(EventTag::red, clip(local)); // written: nothing to forget
        // The malformed value is left exactly as it was, neither emptied nor repaired.
        EXPECT_EQ(bed.defaults->value("PendingFinderTagSync"), value);
    }
}

TEST_F(LibraryTags, SyncReportsTheSystemsErrorText)
{
    LibraryViewModel &model = importLibrary();
    const ClipModel event = clip(local);
    model.toggleTag(EventTag::red, event);
    // Injected after the toggle, so the folder already holds red and only the sync fails.
    attributes.error = ENOTSUP;
    // The message is the system's text for the error number, taken through strerror and the local
    // 8-bit encoding.
    EXPECT_EQ(syncToFinder(model, event), QString::fromLocal8Bit(std::strerror(ENOTSUP)));
    attributes.error = 0;
    // With the error cleared, the same request succeeds and returns no message.
    EXPECT_EQ(syncToFinder(model, event), std::nullopt);
}

TEST_F(LibraryTags, TagChangesUndoAndRedoThroughTheSameOperations)
{
    struct Case {
        const char *name;
        bool clear;
        const char *actionName;
        Tags after;
        QStringList afterEntries;
    };
    // Both cases start from red with "Work". Toggling blue puts "Blue\n4" ahead of "Red\n6" by
    // label order, and clearing leaves "Work" alone.
    const Case cases[] = {
        {"toggle", false, "Toggle Tag", {EventTag::red, EventTag::blue}, {"Work", "Blue\n4", "Red\n6"}},
        {"clear", true, "Clear Tags", {}, {"Work"}},
    };
    const Tags before{EventTag::red};
    const QStringList beforeEntries{"Work", "Red\n6"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        putEntries(local, beforeEntries);
        LibraryViewModel &model = importLibrary();
        const ClipModel event = clip(local);
        UndoManager &undo = model.undoManager();
        // Each check compares the model, the store and the folder, since undo and redo must reach
        // all three.
        auto check = [&](const Tags &tags, const QStringList &entries) {
            EXPECT_EQ(model.tags(event), tags);
            EXPECT_EQ(storedTags(local), tags);
            EXPECT_EQ(storedEntries(local), entries);
        };

        if (c.clear)
            model.clearTags(event);
        else
            model.toggleTag(EventTag::blue, event);
        check(c.after, c.afterEntries);
        // The action name is what the undo menu offers for the change.
        EXPECT_EQ(undo.undoActionName(), c.actionName);

        undo.undo();
        check(before, beforeEntries);
        EXPECT_EQ(undo.redoActionName(), c.actionName);

        undo.redo();
        check(c.after, c.afterEntries);
        EXPECT_EQ(undo.undoActionName(), c.actionName);

        undo.undo();
        check(before, beforeEntries);
        // The import registers no undo step, so one undo of the single change empties the stack.
        EXPECT_FALSE(undo.canUndo());
    }
}

TEST_F(LibraryTags, ColourTestAndSyncCompareLabelNumbersOnly)
{
    struct Case {
        const char *name;
        Tags tags;
        QStringList entries;
        bool needsSync;
        std::optional<QStringList> afterSync;
    };
    // "Red\n4" is blue by its label, so the folder lacks red. A duplicate entry and a colour name
    // without a label are also out of step. With no tags, a bare "Red" needs no sync, since it has
    // no label, yet the sync still drops it and removes the attribute.
    const Case cases[] = {
        {"same colour", {EventTag::red}, {"Red\n6"}, false, QStringList{"Red\n6"}},
        {"colour entry twice", {EventTag::red}, {"Red\n6", "Red\n6"}, true, QStringList{"Red\n6"}},
        {"name without label", {EventTag::red}, {"Red"}, true, QStringList{"Red\n6"}},
        {"folder label is another colour",
         {EventTag::red},
         {"Red\n4", "Work"},
         true,
         QStringList{"Work", "Red\n6"}},
        {"no tags, no colours", {}, {"Work"}, false, QStringList{"Work"}},
        {"no tags, colour name without label", {}, {"Red"}, false, std::nullopt},
    };
    LibraryViewModel &model = importLibrary();
    const ClipModel event = clip(local);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the event to its tags through the model, which also writes the folder
        // before putEntries replaces it.
        model.clearTags(event);
        for (const EventTag &tag : c.tags)
            model.toggleTag(tag, event);
        putEntries(local, c.entries);
        EXPECT_EQ(needsSync(model, event), c.needsSync);
        // The sync runs in every case, even when no difference was found, and must succeed.
        EXPECT_EQ(syncToFinder(model, event), std::nullopt);
        EXPECT_EQ(storedEntries(local), c.afterSync);
        // After a sync, the check must find nothing to fix.
        EXPECT_FALSE(needsSync(model, event));
    }
}

TEST_F(LibraryTags, ScopedAccessOpensOnlyCoveringLibraryFolders)
{
    const QString lib = bed.root + "/lib";
    // A second library folder whose name starts with "lib". It shows that matching works on whole
    // path components.
    QDir().mkpath(bed.root + "/library");
    LibraryViewModel &model = importLibrary();
    // Both folders are saved as bookmarks. startScopedAccess opens those that are the path itself
    // or one of its parents.
    model.saveFolderBookmarks({lib, bed.root + "/library"});
    struct Case {
        QString path;
        QStringList opened;
    };
    const Case cases[] = {
        {lib, {lib}},
        {lib + "/SavedClips/2024-05-01_10-00-00", {lib}},
        {bed.root + "/library/x", {bed.root + "/library"}}, // "lib" is a prefix of the name only
        {bed.root + "/libx", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const int before = FolderAccess::openCount();
        const QStringList opened = model.startScopedAccess(c.path);
        EXPECT_EQ(opened, c.opened);
        // Each returned folder adds one open access, so the count rises by exactly the list's
        // size.
        EXPECT_EQ(FolderAccess::openCount(), before + opened.size());
        // Each opened access is stopped so that TearDown's balance check holds.
        for (const QString &url : opened)
            FolderAccess::stop(url);
    }
}

TEST_F(LibraryTags, NotesReadTheCacheFirstAndStoreEmptyTextAsNone)
{
    LibraryViewModel &model = importLibrary();
    const ClipModel event = clip(local);
    // A store on the same defaults and sidecar, used to check what the model persisted.
    EventNotesStore notes(*bed.defaults, *bed.sidecar);

    // An event folder that the library does not list.
    const QString unlisted = LibraryTestBed::makeEvent(bed.root + "/other/2024-06-01_09-00-00");
    notes.setNotes("stored", unlisted);
    ClipModel outside = event;
    // A copy of the listed event pointed at the unlisted folder, so the model has no cached row
    // for it.
    outside.folderURL = outside.id = outside.cacheKey = paths::standardized(unlisted);
    // With nothing cached, the model falls back to the store's note, and it does not cache what it
    // read.
    EXPECT_EQ(model.note(outside), "stored");
    EXPECT_FALSE(model.noteCacheStorage().contains(outside.cacheKey));

    const int revision = model.rowCacheRevision();
    model.setNote("near the bridge", event);
    EXPECT_EQ(model.note(event), "near the bridge");
    EXPECT_EQ(notes.notes(local), "near the bridge");
    // Setting a note bumps the row cache revision by exactly one.
    EXPECT_EQ(model.rowCacheRevision(), revision + 1);

    model.setNote("", event);
    // The cache keeps an empty string for the event, not a missing entry; "absent" would come back
    // if the key were gone.
    EXPECT_EQ(model.noteCacheStorage().value(event.cacheKey, "absent"), "");
    EXPECT_EQ(notes.notes(local), "");
    // In the defaults, the note is removed entirely instead of stored as empty text.
    EXPECT_FALSE(bed.defaults->dictionary(EventNotesStore::defaultsKey)
                     .value_or(Json::object())
                     .contains(event.cacheKey.toStdString()));
    // Note changes register no undo step.
    EXPECT_FALSE(model.undoManager().canUndo());
}

TEST_F(LibraryTags, EditBadgesFollowTheStoredEdits)
{
    const MediaTime zero = MediaTime::zero();
    // 6000 over a timescale of 600 is ten seconds.
    const MediaTime tenSeconds(6000, 600);
    // Each segment gets a fresh id and the "Rear" camera; the replay start is optional.
    auto segment = [&](MediaTime start, std::optional<MediaTime> end, float speed,
                       std::optional<MediaTime> replay = std::nullopt) {
        return EditSegment{QUuid::createUuid(), start, end, "Rear", speed, replay};
    };
    LUTStoredState emptySlots;
    // Two empty slots make a LUT state that is present yet selects nothing.
    emptySlots.slots_ = {std::nullopt, std::nullopt};
    LUTStoredState filledSlot = emptySlots;
    // Only the second slot is filled.
    filledSlot.slots_[1] = LUTStoredState::Slot{"Warm", "/luts/warm.cube", 33};

    struct Case {
        const char *name;
        std::optional<std::vector<EditSegment>> segments;
        std::optional<MediaTime> inPoint;
        bool track;
        std::optional<LUTStoredState> lut;
        std::optional<LibraryViewModel::EditBadges> badges;
    };
    using B = LibraryViewModel::EditBadges;
    // The flags, in order: segment edit, In point, blur track, LUT, replay; the sixth stays false
    // here. A single segment from zero to an open end at speed 1 counts as unedited, as does an
    // empty list; another speed, an end, a later start or a replay makes an edit. No badges at all
    // gives nullopt, not all-false flags.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
        {"one plain segment on any camera", std::vector{segment(zero, std::nullopt, 1.0f)}, std::nullopt,
         false, std::nullopt, std::nullopt},
        {"empty segment list", std::vector<EditSegment>{}, std::nullopt, false, std::nullopt, std::nullopt},
        {"faster segment", std::vector{segment(zero, std::nullopt, 2.0f)}, std::nullopt, false, std::nullopt,
         B{true, false, false, false, false, false}},
        {"segment with an end", std::vector{segment(zero, tenSeconds, 1.0f)}, std::nullopt, false,
         std::nullopt, B{true, false, false, false, false, false}},
        {"later start", std::vector{segment(tenSeconds, std::nullopt, 1.0f)}, std::nullopt, false,
         std::nullopt, B{true, false, false, false, false, false}},
        {"replay", std::vector{segment(zero, tenSeconds, 1.0f), segment(zero, tenSeconds, 1.0f, zero)},
         std::nullopt, false, std::nullopt, B{true, false, false, false, true, false}},
        {"In point only", std::nullopt, tenSeconds, false, std::nullopt,
         B{false, true, false, false, false, false}},
        {"blur track", std::nullopt, std::nullopt, true, std::nullopt,
         B{false, false, true, false, false, false}},
        {"LUT state with empty slots", std::nullopt, std::nullopt, false, emptySlots, std::nullopt},
        {"LUT in a slot", std::nullopt, std::nullopt, false, filledSlot,
         B{false, false, false, true, false, false}},
    };
    LibraryViewModel &model = importLibrary();
    const ClipModel event = clip(local);
    EditSegmentStore segments(*bed.defaults, *bed.sidecar);
    InOutPointStore inOut(*bed.defaults, *bed.sidecar);
    PlateTrackStore tracks(*bed.defaults, *bed.sidecar);
    LUTEventStore luts(*bed.defaults, *bed.sidecar);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All four stores are cleared first, so each case sees only its own edits.
        segments.remove(local);
        inOut.remove(local);
        tracks.remove(local);
        luts.remove(local);
        if (c.segments)
            segments.save(*c.segments, local);
        if (c.inPoint)
            inOut.save(c.inPoint, std::nullopt, local);
        if (c.track) {
            PlateTrack track;
            track.id = QUuid::createUuid();
            track.cameraLabel = "Front";
            track.segmentID = QUuid::createUuid();
            // A single keyframe is enough for the track to count.
            track.keyframes = {PlateKeyframe{QRectF(0.1, 0.1, 0.2, 0.1), zero}};
            tracks.save({track}, local);
        }
        if (c.lut)
            luts.save(*c.lut, local);
        // Badges come from the stores only on refresh, so the refresh follows the saves.
        model.refreshEditBadges();
        EXPECT_EQ(model.editBadges(event), c.badges);
        // The cache holds an entry only for events with badges.
        EXPECT_EQ(model.editBadgeCacheStorage().contains(event.cacheKey), c.badges.has_value());
    }
}

TEST_F(LibraryTags, AReadableFolderTheListNoLongerHoldsStillGetsItsTags)
{
    LibraryViewModel &model = importLibrary();
    const ClipModel event = clip(local);
    model.removeEvent(event); // still on disk, as while a viewer holds it open
    ASSERT_EQ(findClip(model, local), nullptr);

    // The copy taken before removal still reaches its folder, and because the folder is readable
    // the write lands at once.
    model.toggleTag(EventTag::red, event);
    EXPECT_EQ(storedEntries(local), QStringList{"Red\n6"});
    // No pending mark is left for the folder.
    EXPECT_FALSE(librarydefaults::stringArray(*bed.defaults, "PendingFinderTagSync")
                     .value_or(QStringList())
                     .contains(local));
    EXPECT_FALSE(needsSync(model, event));
    EXPECT_EQ(syncToFinder(model, event), std::nullopt);
}

// The folders are read off the GUI thread (the statistics executor); the result is applied on
// the GUI thread, where a tag change the user made while the folders were read stands, and a
// result overtaken by a newer refresh is dropped.
TEST_F(LibraryTags, TheRefreshReadsFoldersOffTheGuiThreadAndKeepsChangesMadeMeanwhile)
{
    LibraryViewModel &model = importLibrary();
    const ClipModel event = clip(local);
    // Held work items, run by the test one at a time in the order they were queued.
    std::deque<std::function<LibraryViewModel::BackgroundStep()>> held;
    // The executor queues the work instead of running it, so the test decides when the folders are
    // read.
    model.setStatisticsExecutor(
        [&](std::function<LibraryViewModel::BackgroundStep()> work) { held.push_back(std::move(work)); });
    // Runs the oldest held work and returns the step that applies its result on the GUI thread.
    auto runWork = [&] {
        auto work = std::move(held.front());
        held.pop_front();
        return work();
    };

    putEntries(local, QStringList{"Red\n6"});
    const int readsBefore = attributes.reads;
    model.refreshTagCache();
    // Reads are counted on the shared TestAttributes, so an unchanged count shows that the refresh
    // only queued work.
    EXPECT_EQ(attributes.reads, readsBefore); // nothing read on the calling thread
    ASSERT_EQ(held.size(), 1u);
    LibraryViewModel::BackgroundStep step = runWork();
    EXPECT_GT(attributes.reads, readsBefore);
    // The background work alone leaves the model unchanged.
    EXPECT_TRUE(model.tags(event).isEmpty()); // applied only by the hand-back
    step();
    EXPECT_EQ(model.tags(event), Tags{EventTag::red});
    EXPECT_EQ(storedTags(local), Tags{EventTag::red});

    // Read while green, then the user adds blue before the result is applied.
    putEntries(local, QStringList{"Green\n2"});
    model.refreshTagCache();
    step = runWork();
    // Under the test bed's executor this toggle writes the store and the folder at once, between
    // the read of green and its application.
    model.toggleTag(EventTag::blue, event);
    step();
    // The change made meanwhile stands over the stale read: red is kept, blue is added and green
    // is dropped.
    EXPECT_EQ(model.tags(event), (Tags{EventTag::red, EventTag::blue}));
    EXPECT_EQ(storedTags(local), (Tags{EventTag::red, EventTag::blue}));
    // finderColorTagsOfEntries reads the folder's entries back as tags, showing that the folder
    // holds the same two colours.
    EXPECT_EQ(finderColorTagsOfEntries(storedEntries(local).value_or(QStringList()), std::nullopt),
              (Tags{EventTag::red, EventTag::blue}));

    // Of two refreshes, only the newer one's result counts.
    putEntries(local, QStringList{"Purple\n3"});
    model.refreshTagCache();
    const LibraryViewModel::BackgroundStep older = runWork();
    putEntries(local, QStringList{"Gray\n1"});
    model.refreshTagCache();
    const LibraryViewModel::BackgroundStep newer = runWork();
    // The newer result is applied first. The older one, applied after it, must be ignored even
    // though it comes last.
    newer();
    older();
    // Gray stands, even though purple's step ran last.
    EXPECT_EQ(model.tags(event), Tags{EventTag::gray});
}

// Work over every listed folder that nobody will see the result of stops before reading: a
// refresh overtaken by a newer one, and every refresh once the library is gone (a quitting
// program does not wait for them on the thread pool).
TEST_F(LibraryTags, RefreshesNobodyWaitsForReadNothing)
{
    LibraryViewModel &model = importLibrary();
    std::deque<std::function<LibraryViewModel::BackgroundStep()>> held;
    model.setStatisticsExecutor(
        [&](std::function<LibraryViewModel::BackgroundStep()> work) { held.push_back(std::move(work)); });
    // Two refreshes are queued, and the second overtakes the first.
    model.refreshTagCache();
    model.refreshTagCache();
    ASSERT_EQ(held.size(), 2u);
    int reads = attributes.reads;
    // The overtaken work returns without reading any folder.
    held.front()(); // the older one
    EXPECT_EQ(attributes.reads, reads);
    held.pop_front();

    // Left queued when the library goes (the program quits): nothing is read either.
    model.refreshTagCache();
    // The front of the queue is now the second refresh and the back is the third.
    ASSERT_EQ(held.size(), 2u);
    // Destroying the model leaves the third refresh queued with no library to hand its result to.
    bed.model.reset();
    reads = attributes.reads;
    // Running it afterwards must not read any folder.
    held.back()();
    EXPECT_EQ(attributes.reads, reads);
}

// Clicking tags neither reads nor writes the event folder on the GUI thread: the changes go to
// the writer thread one after another, and the folder ends with the newest tags.
TEST_F(LibraryTags, TagClicksWriteTheFolderOffTheGuiThreadInOrder)
{
    putEntries(local, QStringList{"Work"});
    LibraryViewModel &model = importLibrary();
    model.setFinderTagExecutor({}); // the real writer thread
    const ClipModel event = clip(local);
    // Reset after the import, so only the clicks are measured.
    attributes.guiThreadCalls = 0;
    // Taken before the clicks, because each write opens and gives back a folder access.
    const int accessesBeforeClicks = FolderAccess::openCount();
    model.toggleTag(EventTag::red, event);
    model.toggleTag(EventTag::blue, event);
    model.clearTags(event);
    model.toggleTag(EventTag::green, event);
    model.toggleTag(EventTag::gray, event);
    EXPECT_EQ(model.tags(event), (Tags{EventTag::green, EventTag::gray})); // shown at once
    // The clear dropped red and blue, so the folder ends with "Work" and then gray and green in
    // label order, 1 before 2.
    const std::optional<QStringList> wanted = QStringList{"Work", "Gray\n1", "Green\n2"};
    // Polls for at most a minute, running the event loop so that the writer's hand-backs reach the
    // GUI thread.
    QElapsedTimer waited;
    waited.start();
    // Every write has landed and given back the folder access it took.
    while ((storedEntries(local) != wanted || !pendingKeys().isEmpty() ||
            FolderAccess::openCount() != accessesBeforeClicks) &&
           waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents(); // the last hand-back
    EXPECT_EQ(storedEntries(local), wanted);
    EXPECT_TRUE(pendingKeys().isEmpty());
    // No attribute call, read or write, came from the GUI thread.
    EXPECT_EQ(attributes.guiThreadCalls.load(), 0);
}

// The context menu's look at the folder's colours and "Color Folder to Match Tags" read and write
// the folder on the tag writer thread too, after the tag writes asked for before them.
TEST_F(LibraryTags, ColourCheckAndSyncUseTheFolderOffTheGuiThread)
{
    putEntries(local, QStringList{"Work"});
    LibraryViewModel &model = importLibrary();
    model.setFinderTagExecutor({}); // the real writer thread
    const ClipModel event = clip(local);
    // Runs the event loop until done holds or a minute passes, then returns done's final value.
    const auto waitFor = [](const std::function<bool()> &done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    attributes.guiThreadCalls = 0;
    model.toggleTag(EventTag::red, event);
    std::optional<bool> differs;
    // Queued behind the red write, so the folder is read after that write lands.
    model.checkFinderColors(event, [&](bool needs) { differs = needs; });
    EXPECT_FALSE(differs.has_value()); // answered later, on the GUI thread
    ASSERT_TRUE(waitFor([&] { return differs.has_value(); }));
    EXPECT_FALSE(*differs); // read after the click's write
    EXPECT_EQ(storedEntries(local), (QStringList{"Work", "Red\n6"}));

    // Written behind the model's back through the system attributes.
    putEntries(local, QStringList{"Work", "Red\n6", "Blue\n4"}); // another program adds blue
    differs.reset();
    model.checkFinderColors(event, [&](bool needs) { differs = needs; });
    ASSERT_TRUE(waitFor([&] { return differs.has_value(); }));
    EXPECT_TRUE(*differs);
    // The answer is remembered, so finderColorNeedsSync agrees without another read.
    EXPECT_TRUE(model.finderColorNeedsSync(event));

    std::optional<std::optional<QString>> synced;
    model.syncTagsToFinder(event, [&](std::optional<QString> error) { synced = error; });
    ASSERT_TRUE(waitFor([&] { return synced.has_value(); }));
    EXPECT_EQ(*synced, std::nullopt);
    // The sync rewrites the folder to the stored tags, which drops the blue added from outside.
    EXPECT_EQ(storedEntries(local), (QStringList{"Work", "Red\n6"}));
    EXPECT_FALSE(model.finderColorNeedsSync(event)); // known from the write, nothing read
    EXPECT_EQ(attributes.guiThreadCalls.load(), 0);
}

} // namespace library_tags_test
