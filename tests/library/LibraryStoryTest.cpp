// One library through its life: import, restart, tags, vanished folders, a drive that comes and
// goes, and an event folder moved in the file manager and relinked.

#include "LibraryTestBed.h"

#include "library/LibraryDefaults.h"
#include "model/ClipCustomNameStore.h"
#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventTagStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"

#include <gtest/gtest.h>

namespace library_story_test
{

class LibraryStory : public ::testing::Test
{
  protected:
    LibraryTestBed bed;
    QString lib = bed.root + "/Footage/TeslaCam";
    QString saved = lib + "/SavedClips/2024-05-01_10-00-00";
    QString sentry = lib + "/SentryClips/2024-05-02_11-00-00";
    QString recent = lib + "/RecentClips/2024-05-03_12-00-00";
    QString driveCam = bed.drive() + "/TeslaCam";
    QString driveSaved = driveCam + "/SavedClips/2024-06-01_09-00-00";
    QString driveSentry = driveCam + "/SentryClips/2024-06-02_09-30-00";

    void SetUp() override
    {
        for (const QString &folder : {saved, sentry, recent, driveSaved, driveSentry})
            LibraryTestBed::makeEvent(folder);
    }
};

TEST_F(LibraryStory, LivesThroughRestartsDrivesAndMoves)
{
    // Import: every event listed once, with its category, marked imported and fresh.
    LibraryViewModel &first = bed.makeModel();
    first.importFolders({lib, driveCam});
    ASSERT_EQ(first.clips().size(), 5);
    EXPECT_EQ(findClip(first, saved)->category, TeslaCamCategory::saved);
    EXPECT_EQ(findClip(first, sentry)->category, TeslaCamCategory::sentry);
    EXPECT_EQ(findClip(first, recent)->category, TeslaCamCategory::recent);
    EXPECT_TRUE(findClip(first, driveSaved)->isExternal);
    EXPECT_FALSE(findClip(first, saved)->isExternal);
    for (const ClipModel &clip : first.clips()) {
        EXPECT_GT(first.timestamp(clip, LibraryViewModel::Mark::imported), 0) << clip.id.toStdString();
        EXPECT_TRUE(first.freshlyImportedPaths().contains(clip.id));
    }
    const QStringList imported = ids(first);

    // Restart: the reload lists the same events, none of them fresh.
    LibraryViewModel &model = bed.makeModel();
    EXPECT_FALSE(model.isLoaded());
    model.reloadLibrary();
    EXPECT_TRUE(model.isLoaded());
    EXPECT_EQ(ids(model), imported);
    EXPECT_TRUE(model.freshlyImportedPaths().isEmpty());
    EXPECT_TRUE(model.detachedVolumePaths().isEmpty());

    // Tag one, then delete it and another: the tagged one stays as a missing placeholder, the
    // untagged one goes; the stored tag survives the unreadable folder.
    model.toggleTag(EventTag::red, *findClip(model, saved));
    ASSERT_EQ(model.tags(*findClip(model, saved)), QSet<EventTag>{EventTag::red});
    QDir(saved).removeRecursively();
    QDir(recent).removeRecursively();
    model.reloadLibrary();
    ASSERT_NE(findClip(model, saved), nullptr);
    EXPECT_TRUE(findClip(model, saved)->isOffline);
    EXPECT_TRUE(findClip(model, saved)->isMoved);
    EXPECT_EQ(findClip(model, recent), nullptr);
    EXPECT_EQ(model.tags(*findClip(model, saved)), QSet<EventTag>{EventTag::red});
    EXPECT_EQ(EventTagStore(*bed.defaults, *bed.sidecar).tags(saved), QSet<EventTag>{EventTag::red});
    EXPECT_EQ(model.clips().size(), 4);

    // Detach the drive: its events stay listed, on a detached volume; after a restart they come
    // from the cache of external event folders.
    bed.detach();
    EXPECT_TRUE(model.detachedVolumePaths().contains(bed.drive()));
    EXPECT_TRUE(model.isOnDetachedVolume(*findClip(model, driveSaved)));
    EXPECT_FALSE(model.isOnDetachedVolume(*findClip(model, sentry)));
    LibraryViewModel &restarted = bed.makeModel();
    restarted.reloadLibrary();
    EXPECT_EQ(restarted.detachedVolumePaths(), QSet<QString>{bed.drive()});
    ASSERT_NE(findClip(restarted, driveSaved), nullptr);
    ASSERT_NE(findClip(restarted, driveSentry), nullptr);
    EXPECT_FALSE(findClip(restarted, driveSaved)->isOffline);
    // The deleted event's tag lived in its own sidecar, which went with the folder: after the
    // restart nothing of it is left to keep its place.
    EXPECT_EQ(findClip(restarted, saved), nullptr);
    EXPECT_EQ(restarted.clips().size(), 3);
    EXPECT_TRUE(bed.sidecar->isKnownMissing(driveSaved));

    // Hiding external events while detached hides exactly the drive's events.
    restarted.setHideExternalWhenDetached(true);
    EXPECT_EQ(findClip(restarted, driveSaved), nullptr);
    EXPECT_EQ(findClip(restarted, driveSentry), nullptr);
    EXPECT_NE(findClip(restarted, sentry), nullptr);
    EXPECT_EQ(restarted.clips().size(), 1);
    restarted.reloadLibrary();
    EXPECT_EQ(restarted.clips().size(), 1);

    // Meanwhile the drive was edited on another machine: its sidecar names an event.
    {
        const QString away = bed.root + "/away/DRIVE/TeslaCam/SavedClips/2024-06-01_09-00-00/.vantorelpro";
        QFile file(away);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"version":1,"name":"Parking lot"})");
    }

    // Reattach: the events come back and their records are read.
    bed.attach();
    EXPECT_TRUE(restarted.detachedVolumePaths().isEmpty());
    ASSERT_NE(findClip(restarted, driveSaved), nullptr);
    EXPECT_EQ(findClip(restarted, driveSaved)->name, "Parking lot");
    EXPECT_FALSE(findClip(restarted, driveSaved)->isOffline);
    EXPECT_EQ(restarted.clips().size(), 3);
    restarted.setHideExternalWhenDetached(false);

    // Give the Sentry event every kind of record, move its folder, and relink it.
    UserDefaults &d = *bed.defaults;
    EventSidecarStore &sc = *bed.sidecar;
    const ClipModel before = *findClip(restarted, sentry);
    ClipCustomNameStore(d, sc).setCustomName("Scratch", sentry);
    restarted.toggleTag(EventTag::blue, before);
    restarted.setNote("Left mirror", before);
    EditSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = MediaTime(0, 600);
    segment.cameraLabel = "Front";
    segment.speed = 2.0f;
    EditSegmentStore(d, sc).save({segment}, sentry);
    InOutPointStore(d, sc).save(MediaTime(600, 600), std::nullopt, sentry);
    PlateTrack track;
    track.id = QUuid::createUuid();
    track.cameraLabel = "Front";
    PlateTrackStore(d, sc).save({track}, sentry);
    LUTStoredState lut;
    lut.slots_.push_back(LUTStoredState::Slot{"Warm", "/x/warm.cube", 33});
    LUTEventStore(d, sc).save(lut, sentry);
    restarted.markOpened(before);
    const double openedAt = restarted.timestamp(before, LibraryViewModel::Mark::opened);
    const double importedAt = restarted.timestamp(before, LibraryViewModel::Mark::imported);

    const QString movedTo = bed.root + "/Elsewhere/2024-05-02_11-00-00";
    QDir().mkpath(bed.root + "/Elsewhere");
    ASSERT_TRUE(QDir().rename(sentry, movedTo));
    restarted.reloadLibrary();
    ASSERT_NE(findClip(restarted, sentry), nullptr);
    EXPECT_TRUE(findClip(restarted, sentry)->isOffline);

    restarted.relinkEvent(*findClip(restarted, sentry), movedTo);
    const ClipModel *relinked = findClip(restarted, movedTo);
    ASSERT_NE(relinked, nullptr);
    EXPECT_EQ(findClip(restarted, sentry), nullptr);
    EXPECT_FALSE(relinked->isOffline);
    EXPECT_EQ(relinked->name, "Scratch");
    EXPECT_EQ(ClipCustomNameStore(d, sc).customName(movedTo), "Scratch");
    EXPECT_EQ(EventTagStore(d, sc).tags(movedTo), QSet<EventTag>{EventTag::blue});
    EXPECT_EQ(EventNotesStore(d, sc).notes(movedTo), "Left mirror");
    EXPECT_EQ(EditSegmentStore(d, sc).load(movedTo), std::vector<EditSegment>{segment});
    EXPECT_TRUE(InOutPointStore(d, sc).load(movedTo).has_value());
    EXPECT_EQ(PlateTrackStore(d, sc).load(movedTo).value_or(std::vector<PlateTrack>{}).size(), 1u);
    EXPECT_EQ(LUTEventStore(d, sc).load(movedTo), lut);
    EXPECT_EQ(restarted.timestamp(*relinked, LibraryViewModel::Mark::opened), openedAt);
    EXPECT_EQ(restarted.timestamp(*relinked, LibraryViewModel::Mark::imported), importedAt);
    EXPECT_EQ(restarted.tags(*relinked), QSet<EventTag>{EventTag::blue});
    EXPECT_EQ(restarted.note(*relinked), "Left mirror");
    EXPECT_FALSE(restarted.tagCacheStorage().contains(sentry));
    EXPECT_FALSE(restarted.noteCacheStorage().contains(sentry));
    // Nothing stays under the old key, in the defaults or the caches; the event's own records
    // are in its sidecar only, the settings keep the library's marks.
    for (const char *key : {"ClipCustomNames", "ClipEventTags", "EventNotes", "ClipEditSegments",
                            "ClipInOutPoints", "ClipPlateTracks", "ClipLUTState"}) {
        const Json dictionary = d.dictionary(key).value_or(Json::object());
        EXPECT_FALSE(dictionary.contains(sentry.toStdString())) << key;
        EXPECT_FALSE(dictionary.contains(movedTo.toStdString())) << key;
    }
    for (const char *key : {"OpenedEventPaths", "ImportedEventPaths"}) {
        const auto dictionary = d.dictionary(key);
        ASSERT_TRUE(dictionary.has_value()) << key;
        EXPECT_FALSE(dictionary->contains(sentry.toStdString())) << key;
        EXPECT_TRUE(dictionary->contains(movedTo.toStdString())) << key;
    }
    // The new parent is a library folder now, and the event is found there after a restart.
    LibraryViewModel &last = bed.makeModel();
    last.reloadLibrary();
    ASSERT_NE(findClip(last, movedTo), nullptr);
    EXPECT_FALSE(findClip(last, movedTo)->isOffline);
    EXPECT_EQ(findClip(last, movedTo)->name, "Scratch");
    EXPECT_EQ(last.tags(*findClip(last, movedTo)), QSet<EventTag>{EventTag::blue});
}

} // namespace library_story_test
