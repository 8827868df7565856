/*
 * Checks the per-event tag, custom-name and note stores, which share the fixture's defaults and
 * sidecar store. A read takes the event folder's sidecar field when it is present, even if empty,
 * and otherwise falls back to that event's entry in a defaults dictionary keyed by path text.
 * Writes go to the sidecar and drop the event's defaults entry. A malformed entry is left as it
 * was and costs only its own event. Moves carry entries and the sidecar cache to the new path.
 */
#include "model/ClipCustomNameStore.h"
#include "model/ClipModelFactory.h"
#include "model/EventNotesStore.h"
#include "model/EventSidecarStore.h"
#include "model/EventTagStore.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeLayout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/StoreFixture.h"

namespace per_event_stores_test
{

namespace
{

// The library's own per-event stores: tags, custom names and notes.
class PerEventStoresTest : public StoreFixture
{
  protected:
    // Events sit under "RecentClips", matching the paths the tests build with root.filePath.
    PerEventStoresTest() : StoreFixture("RecentClips") {}

    // Defaults dictionaries are keyed by the event path as a std::string.
    std::string key(const QString &path) const { return path.toStdString(); }

    // Members are initialised after the StoreFixture base, so defaults and sidecar already exist.
    // All three stores share one sidecar store and therefore one cache.
    EventTagStore tags{defaults, sidecar};
    ClipCustomNameStore names{defaults, sidecar};
    EventNotesStore notes{defaults, sidecar};
};

// Sidecar tags win over the defaults' "blue". The unknown "sparkly" is dropped, and the repeated
// "red" collapses in the set.
TEST_F(PerEventStoresTest, SidecarTagsComeFirstUnknownNamesAreSkipped)
{
    defaults.setValue("ClipEventTags", Json::object({{key(folder), {"blue"}}}));
    writeSidecar(R"({"version":1,"tags":["red","sparkly","red"]})");
    EXPECT_EQ(tags.tags(folder), QSet<EventTag>({EventTag::red}));
}

// An empty sidecar list still counts as present, so the defaults entry is never consulted.
TEST_F(PerEventStoresTest, AnEmptySidecarTagListHidesTheDefaultsEntry)
{
    defaults.setValue("ClipEventTags", Json::object({{key(folder), {"blue"}}}));
    writeSidecar(R"({"version":1,"tags":[]})");
    EXPECT_TRUE(tags.tags(folder).isEmpty());
}

// The sidecar holds only a note, so tags and the name come from the defaults while the note comes
// from the sidecar.
TEST_F(PerEventStoresTest, WithoutASidecarFieldTheDefaultsAnswer)
{
    defaults.setValue("ClipEventTags", Json::object({{key(folder), {"blue", "gray"}}}));
    defaults.setValue("ClipCustomNames", Json::object({{key(folder), "Crash"}}));
    defaults.setValue("EventNotes", Json::object({{key(folder), "Insurance"}}));
    writeSidecar(R"({"version":1,"note":"From the drive"})");
    EXPECT_EQ(tags.tags(folder), QSet<EventTag>({EventTag::blue, EventTag::gray}));
    EXPECT_EQ(names.customName(folder), QString("Crash"));
    EXPECT_EQ(notes.notes(folder), QString("From the drive"));
}

// The tags are passed as orange then red but stored as red then orange, so the written order does
// not follow the argument. Once the defaults entry is gone, setting the empty set touches only the
// sidecar.
TEST_F(PerEventStoresTest, SettingTheEmptyTagSetWritesAnEmptyListAndDropsTheOlderEntry)
{
    defaults.setValue("ClipEventTags", Json::object({{key(folder), {"blue"}}}));
    tags.setTags({EventTag::orange, EventTag::red}, folder);
    EXPECT_EQ(sidecarFile().at("tags"), Json({"red", "orange"}));
    EXPECT_FALSE(defaults.dictionary("ClipEventTags")->contains(key(folder)));
    writes.clear();
    tags.setTags({}, folder);
    EXPECT_TRUE(writes.isEmpty()) << "nothing mirrored into the settings";
    EXPECT_EQ(sidecarFile(), Json::parse(R"({"version":1,"tags":[]})"));
    EXPECT_TRUE(tags.tags(folder).isEmpty());
}

// An empty name is a real name and overrides the folder name in the clip model. An empty note
// instead removes the note from both the sidecar and the defaults.
TEST_F(PerEventStoresTest, EmptyNamesAreNamesEmptyNotesAreNone)
{
    names.setCustomName("", folder);
    EXPECT_EQ(sidecarFile().at("name"), "");
    EXPECT_EQ(names.customName(folder), QString(""));
    const ClipModel clip = makeClipModel(folder, false, false, names, VolumeLayout());
    EXPECT_EQ(clip.name, QString(""));

    defaults.setValue("EventNotes", Json::object({{key(folder), "Older"}}));
    notes.setNotes("Something", folder);
    notes.setNotes("", folder);
    EXPECT_FALSE(defaults.dictionary("EventNotes")->contains(key(folder)));
    EXPECT_EQ(notes.notes(folder), QString("")) << "a cleared note does not fall back to the older one";
    EXPECT_FALSE(sidecarFile().contains("note"));
}

// Without an entry, the clip model falls back to the folder's own name.
TEST_F(PerEventStoresTest, AnEventThatNeverHadOneHasNoNameAndAnEmptyNote)
{
    EXPECT_FALSE(names.customName(folder).has_value());
    EXPECT_TRUE(notes.notes(folder).isEmpty());
    EXPECT_EQ(makeClipModel(folder, false, false, names, VolumeLayout()).name,
              QString("2024-05-01_12-30-45"));
}

// Removing still writes ClipCustomNames once, leaving an empty object, and strips the name from
// the sidecar while keeping its version.
TEST_F(PerEventStoresTest, RemovingAMissingNameStillWritesAndClearsTheSidecar)
{
    writeSidecar(R"({"version":1,"name":"Old"})");
    names.removeCustomName(folder);
    EXPECT_EQ(writes, QStringList{"ClipCustomNames"});
    EXPECT_EQ(defaults.dictionary("ClipCustomNames"), Json::object());
    EXPECT_EQ(sidecarFile(), Json::parse(R"({"version":1})"));
    EXPECT_FALSE(names.customName(folder).has_value());
}

// With no defaults entries nothing is written, but the loaded sidecar's cache entry moves to the
// new path.
TEST_F(PerEventStoresTest, MovingWithoutEntriesWritesNothingButMovesTheSidecarCache)
{
    writeSidecar(R"({"version":1,"name":"Cached"})");
    ASSERT_TRUE(sidecar.load(folder).has_value());
    const QString renamed = root.filePath("RecentClips/Renamed");
    names.moveCustomName(folder, renamed);
    tags.moveTags(folder, renamed);
    notes.moveNotes(folder, renamed);
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_TRUE(sidecar.isCached(renamed));
    EXPECT_FALSE(sidecar.isCached(folder));
}

TEST_F(PerEventStoresTest, MovingCarriesEveryEntryToTheNewPath)
{
    tags.setTags({EventTag::green}, folder);
    names.setCustomName("Trip", folder);
    notes.setNotes("Long drive", folder);
    const QString renamed = root.filePath("RecentClips/Renamed");
    // The folder is renamed first because the sidecar lives inside it; the move calls then re-key
    // the defaults and the cache.
    ASSERT_TRUE(QDir().rename(folder, renamed)); // the sidecar travels inside the folder
    names.moveCustomName(folder, renamed);
    tags.moveTags(folder, renamed);
    notes.moveNotes(folder, renamed);
    EXPECT_EQ(tags.tags(renamed), QSet<EventTag>({EventTag::green}));
    EXPECT_EQ(names.customName(renamed), QString("Trip"));
    EXPECT_EQ(notes.notes(renamed), QString("Long drive"));
    EXPECT_FALSE(defaults.dictionary("ClipCustomNames")->contains(key(folder)));
    EXPECT_FALSE(names.customName(folder).has_value());
}

// The dotted path resolves to the same folder. dropCache forces the second read to come from the
// file on disk.
TEST_F(PerEventStoresTest, DotSegmentsAddressTheSameEntries)
{
    const QString dotted = root.filePath("RecentClips/./x/../2024-05-01_12-30-45");
    notes.setNotes("Same", dotted);
    EXPECT_EQ(sidecarFile().at("note"), "Same");
    sidecar.dropCache(folder);
    EXPECT_EQ(notes.notes(folder), QString("Same"));
}

// One malformed entry costs only its own event; a write goes to the sidecar and leaves the
// others' older entries alone.
TEST_F(PerEventStoresTest, AWrongTypedEntryIsAbsentAloneAndWritesKeepTheOthers)
{
    // Each store gets a good value, a malformed value and three checks: the good entry reads, the
    // bad one reads as absent, and a write to a third event.
    struct Case {
        const char *defaultsKey;
        Json good;
        Json bad;
        std::function<bool()> goodReads;
        std::function<bool()> badIsAbsent;
        std::function<void()> writeThird;
    };
    const QString third = root.filePath("RecentClips/third");
    QDir().mkpath(third);
    const Case cases[] = {
        {"ClipEventTags", Json({"red"}), Json({"red", 1}),
         [&] { return tags.tags(folder) == QSet<EventTag>({EventTag::red}); },
         [&] { return tags.tags(other).isEmpty(); }, [&] { tags.setTags({EventTag::blue}, third); }},
        {"ClipCustomNames", "Named", 42, [&] { return names.customName(folder) == QString("Named"); },
         [&] { return !names.customName(other).has_value(); }, [&] { names.setCustomName("T", third); }},
        {"EventNotes", "Noted", Json::object({{"text", "x"}}), [&] { return notes.notes(folder) == "Noted"; },
         [&] { return notes.notes(other).isEmpty(); }, [&] { notes.setNotes("T", third); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.defaultsKey);
        defaults.setValue(c.defaultsKey, Json::object({{key(folder), c.good}, {key(other), c.bad}}));
        EXPECT_TRUE(c.goodReads());
        EXPECT_TRUE(c.badIsAbsent());
        c.writeThird();
        // The write to the third event went to its sidecar, so the defaults keep the good entry
        // and gain no key for the third event.
        const Json stored = *defaults.dictionary(c.defaultsKey);
        EXPECT_EQ(stored.at(key(folder)), c.good);
        EXPECT_FALSE(stored.contains(key(third)));
    }
}

// A remove or a move of another event's entry writes the dictionary back with the malformed
// entry as it was.
TEST_F(PerEventStoresTest, AMalformedEntryIsWrittenBackAsItWas)
{
    const QString third = root.filePath("RecentClips/third");
    const Json bad = Json::object({{"text", "x"}});
    // Both a remove and a move take the folder's entry out of the dictionary and rewrite it, which
    // must keep the other entry's object unchanged.
    const std::function<void()> changes[] = {[&] { names.removeCustomName(folder); },
                                             [&] { names.moveCustomName(folder, third); }};
    for (const auto &change : changes) {
        defaults.setValue("ClipCustomNames", Json::object({{key(folder), "Named"}, {key(other), bad}}));
        EXPECT_FALSE(names.customName(other).has_value());
        change();
        const Json stored = *defaults.dictionary("ClipCustomNames");
        EXPECT_EQ(stored.at(key(other)), bad) << stored.dump();
        EXPECT_FALSE(stored.contains(key(folder))) << stored.dump();
    }
}

// A string where a dictionary belongs reads as no entries. The write goes to the sidecar and
// leaves the string untouched.
TEST_F(PerEventStoresTest, ADictionaryOfTheWrongTypeReadsEmptyAndIsReplaced)
{
    defaults.setString("ClipCustomNames", "not a dictionary");
    EXPECT_FALSE(names.customName(folder).has_value());
    names.setCustomName("New", folder);
    EXPECT_EQ(names.customName(folder), QString("New"));
    EXPECT_EQ(defaults.string("ClipCustomNames"), QString("not a dictionary")) << "nothing written there";
}

// The value stays in memory for the next save.
TEST_F(PerEventStoresTest, WritesSurviveASidecarThatCannotBeWritten)
{
    // The "gone" folder is never created, so its sidecar cannot be written.
    const QString gone = root.filePath("RecentClips/gone");
    notes.setNotes("Still here", gone);
    EXPECT_EQ(notes.notes(gone), QString("Still here"));
}

} // namespace

} // namespace per_event_stores_test
