/*
 * Exercises the per-event edit stores over a StoreFixture. Each test drives a store's save, move
 * or remove, then reads the result back through load and also straight from the two backing
 * places: the defaults dictionary keyed by event folder, and the sidecar file. storeEntry and
 * entry go around the stores to plant or inspect raw defaults entries. That is how tests stage
 * older entries and check that the first sidecar save drops them. The fixture's writes list is
 * cleared before a step and checked afterwards, to show whether that step wrote any settings.
 */
#include "model/DefaultLUTStore.h"
#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"
#include "model/TrashUndoStore.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

#include "support/StoreFixture.h"

namespace edit_stores_test
{

namespace
{

// Builds a segment with a fresh random id and times on a 600 timescale, so segment(0, 600) spans
// the first second. Two calls with the same times still differ by id, so tests compare against the
// very vectors they saved.
EditSegment segment(int64_t start, int64_t end, const char *camera = "Front")
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = MediaTime(start, 600);
    s.endTime = MediaTime(end, 600);
    s.cameraLabel = camera;
    return s;
}

// Builds a track with a fresh random id and segment id, so a track equals only itself or its
// loaded copy. The keyframes are copied into PlateKeyframes in the order given.
PlateTrack track(std::vector<PlateKeyframe> keyframes)
{
    PlateTrack t;
    t.id = QUuid::createUuid();
    t.cameraLabel = "Rear";
    t.segmentID = QUuid::createUuid();
    t.keyframes = PlateKeyframes(keyframes.begin(), keyframes.end());
    return t;
}

// The per-event edit stores: segments, In and Out, blur tracks, LUT state, trash snapshot.
class EditStoresTest : public StoreFixture
{
  protected:
    EditStoresTest() : StoreFixture("SentryClips") {}

    // Stores raw JSON text as an event's data entry.
    void storeEntry(const char *defaultsKey, const QString &path, const QByteArray &jsonText)
    {
        // Reads the whole dictionary, or starts an empty one, replaces one event's key and writes
        // it all back, so other events' entries under the same defaults key are kept.
        Json dict = defaults.dictionary(defaultsKey).value_or(Json::object());
        // Wrapped as a data value, the form the stores read. OneBadEntryCostsOnlyItsOwnEvent
        // stores a plain string instead to get an entry that is not data.
        dict[path.toStdString()] = UserDefaults::dataValue(jsonText);
        defaults.setValue(defaultsKey, dict);
    }

    // Returns the parsed JSON of one event's entry, or nothing when the defaults key or the
    // event's path is absent. toData is dereferenced directly, so it expects entries written as
    // data, as storeEntry writes them.
    std::optional<Json> entry(const char *defaultsKey, const QString &path) const
    {
        const auto dict = defaults.dictionary(defaultsKey);
        if (!dict || !dict->contains(path.toStdString()))
            return std::nullopt;
        return json::parse(*UserDefaults::toData(dict->at(path.toStdString())));
    }

    // The edit stores all share the fixture's defaults and sidecar. The trash store takes only the
    // defaults.
    EditSegmentStore segments{defaults, sidecar};
    InOutPointStore inOut{defaults, sidecar};
    PlateTrackStore plates{defaults, sidecar};
    LUTEventStore luts{defaults, sidecar};
    TrashUndoStore trash{defaults};
};

// The sidecar holds the event's edit; the settings are not written (an older entry there is read
// until the first save, which drops it).
TEST_F(EditStoresTest, SegmentsRoundTripThroughTheSidecarOnly)
{
    const std::vector<EditSegment> edit = {segment(0, 600), segment(600, 1800, "Left Pillar")};
    // Plant an older defaults entry for this event first, so the sidecar save has something to
    // drop.
    storeEntry("ClipEditSegments", folder, json::dump(EditSegment::toJson({segment(0, 1)})));
    writes.clear();
    segments.save(edit, folder);
    EXPECT_EQ(segments.load(folder), edit);
    EXPECT_FALSE(entry("ClipEditSegments", folder).has_value()) << "the older entry goes";
    // The raw sidecar is read to show the edit lands under editSegments, not only that load
    // returns it.
    EXPECT_EQ(EditSegment::listFromJson(sidecarFile().at("editSegments")), edit);
    // Second save of the same edit, after the older entry is gone: this one must cause no settings
    // write at all.
    writes.clear();
    segments.save(edit, folder);
    EXPECT_TRUE(writes.isEmpty()) << "nothing mirrored into the settings";

    segments.save({}, other); // an empty edit is stored, and loads as empty, not as nothing
    EXPECT_EQ(segments.load(other), std::vector<EditSegment>{});
}

TEST_F(EditStoresTest, AnEmptySidecarSegmentListHidesTheDefaultsEntry)
{
    storeEntry("ClipEditSegments", folder, json::dump(EditSegment::toJson({segment(0, 1), segment(1, 2)})));
    // Two segments sit in the defaults, but the sidecar holds an empty list. The sidecar's list
    // wins even when empty, so nothing from the defaults shows through.
    writeSidecar(R"({"version":1,"editSegments":[]})");
    EXPECT_EQ(segments.load(folder), std::vector<EditSegment>{});
}

TEST_F(EditStoresTest, OneBadEntryCostsOnlyItsOwnEvent)
{
    const QString third = root.filePath("SentryClips/third");
    QDir().mkpath(third);
    const std::vector<EditSegment> edit = {segment(0, 600)};
    storeEntry("ClipEditSegments", folder, json::dump(EditSegment::toJson(edit)));
    Json dict = *defaults.dictionary("ClipEditSegments");
    // A value that is not data, under another event's key, to show that one bad entry does not
    // spoil lookups for the rest of the dictionary.
    dict[other.toStdString()] = "a string, not data";
    defaults.setValue("ClipEditSegments", dict);

    EXPECT_EQ(segments.load(folder), edit);
    // The bad entry loads as nothing rather than failing the whole dictionary.
    EXPECT_FALSE(segments.load(other).has_value());
    // Saving a third event drops only that event's older entry; folder's entry is still there
    // afterwards.
    segments.save(edit, third);
    EXPECT_TRUE(entry("ClipEditSegments", folder).has_value()) << "another event's older entry stays";
    EXPECT_EQ(segments.load(third), edit);
    // Saving folder's own edit now drops its older entry, while other's bad value is left
    // untouched.
    segments.save(edit, folder);
    EXPECT_FALSE(entry("ClipEditSegments", folder).has_value());
    EXPECT_EQ(defaults.dictionary("ClipEditSegments")->at(other.toStdString()), "a string, not data")
        << "kept as it was";
}

TEST_F(EditStoresTest, UndecodableEntriesLoadAsNothing)
{
    // Each case plants one raw entry for folder and checks that the matching store's load yields
    // nothing. The lambdas reach the fixture's stores by reference.
    struct Case {
        const char *defaultsKey;
        QByteArray json;
        std::function<bool()> loadsNothing;
    };
    // The shapes are: text that is not JSON, a segment with only a camera label, an in value
    // without its timescale, a number given as text, a track with only an id, an activeIndex
    // without slots, an intensity of 1e999 (beyond the range of a double), and a trash entry
    // without trashedKeys.
    const Case cases[] = {
        {"ClipEditSegments", "not json", [&] { return !segments.load(folder); }},
        {"ClipEditSegments", R"([{"cameraLabel":"Front"}])", [&] { return !segments.load(folder); }},
        {"ClipInOutPoints", R"({"inValue":600})", [&] { return !inOut.load(folder); }},
        {"ClipInOutPoints", R"({"inValue":"600","inTimescale":600})", [&] { return !inOut.load(folder); }},
        {"ClipPlateTracks", R"([{"id":"x"}])", [&] { return !plates.load(folder); }},
        {"ClipLUTState", R"({"activeIndex":1})", [&] { return !luts.load(folder); }},
        {"ClipLUTState", R"({"slots":[],"intensity":1e999})", [&] { return !luts.load(folder); }},
        {"ClipTrashUndo", R"({"editSegments":[],"plateTracks":[]})", [&] { return !trash.load(folder); }},
    };
    for (const Case &c : cases) {
        // Labels any failure with the defaults key and JSON of the case that caused it.
        SCOPED_TRACE(std::string(c.defaultsKey) + " " + c.json.toStdString());
        // Every case writes the same folder key, replacing the previous case's entry; the cases do
        // not build on each other.
        storeEntry(c.defaultsKey, folder, c.json);
        EXPECT_TRUE(c.loadsNothing());
    }
}

TEST_F(EditStoresTest, InAndOutFromTheSidecarOrTheDefaults)
{
    storeEntry("ClipInOutPoints", folder,
               R"({"inValue":600,"inTimescale":600,"outValue":1200,"outTimescale":600})");
    // The sidecar holds only an out point, 3000 over 600, which is 5 s and equals MediaTime(5, 1).
    // Because a sidecar is present, the defaults' in point of 1 s is not merged in.
    writeSidecar(R"({"version":1,"outPoint":{"value":3000,"timescale":600}})");
    const auto fromSidecar = inOut.load(folder);
    ASSERT_TRUE(fromSidecar.has_value());
    EXPECT_FALSE(fromSidecar->inPoint.has_value());
    EXPECT_EQ(fromSidecar->outPoint, MediaTime(5, 1));

    // other has no sidecar points, so its defaults entry is read instead.
    storeEntry("ClipInOutPoints", other, R"({"outValue":10,"outTimescale":0})");
    const auto fromDefaults = inOut.load(other);
    ASSERT_TRUE(fromDefaults.has_value());
    EXPECT_FALSE(fromDefaults->inPoint.has_value());
    EXPECT_FALSE(fromDefaults->outPoint->isValid()); // timescale 0: invalid, no division
}

TEST_F(EditStoresTest, SavingNoPointsRemovesTheEntryAndClearsTheSidecar)
{
    storeEntry("ClipInOutPoints", folder, R"({"inValue":60,"inTimescale":600})");
    // Points of 600 and 1200 over 600 load back as 1 s and 2 s, and the older defaults entry is
    // dropped by this save.
    inOut.save(MediaTime(600, 600), MediaTime(1200, 600), folder);
    EXPECT_FALSE(entry("ClipInOutPoints", folder).has_value()) << "the older entry goes";
    EXPECT_EQ(inOut.load(folder), (InOutPointStore::Points{MediaTime(1, 1), MediaTime(2, 1)}));
    // Clearing both points leaves a sidecar holding only its version. The older defaults entry is
    // already gone, so load finds nothing.
    inOut.save(std::nullopt, std::nullopt, folder);
    EXPECT_EQ(sidecarFile(), Json::parse(R"({"version":1})"));
    EXPECT_FALSE(inOut.load(folder).has_value()) << "no older entry comes back";

    // A lone out point is still stored: 90 over 30 is 3 s, and it loads with no in point.
    inOut.save(std::nullopt, MediaTime(90, 30), folder);
    EXPECT_FALSE(entry("ClipInOutPoints", folder).has_value());
    EXPECT_EQ(inOut.load(folder), (InOutPointStore::Points{std::nullopt, MediaTime(3, 1)}));
}

TEST_F(EditStoresTest, PlateTracksLoadCleanedAndAnEmptySaveRemovesThem)
{
    const PlateKeyframe a{QRectF(0.1, 0.1, 0.2, 0.2), MediaTime(600, 600)};
    const PlateKeyframe b{QRectF(0.3, 0.3, 0.2, 0.2), MediaTime(609, 600)}; // 1.015 s
    plates.save({track({a, b})}, folder);
    // Load cleans the track. Of two keyframes at 1 s and 1.015 s, only the later one, b, remains.
    const auto loaded = plates.load(folder);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->at(0).keyframes.size(), 1u);
    EXPECT_EQ(loaded->at(0).keyframes[0], b);
    // The stored copy keeps what was saved; cleaning happens on load.
    EXPECT_EQ(sidecarFile().at("plateTracks").at(0).at("keyframes").size(), 2u);
    // Plate tracks, like segments, go only to the sidecar.
    EXPECT_FALSE(entry("ClipPlateTracks", folder).has_value());

    // An empty list removes the plateTracks key instead of storing an empty array, unlike
    // segments, so load then gives nothing.
    plates.save({}, folder);
    EXPECT_FALSE(sidecarFile().contains("plateTracks"));
    EXPECT_FALSE(plates.load(folder).has_value());
}

TEST_F(EditStoresTest, AnUnencodableRecordWritesNothing)
{
    LUTEventStore::StoredState state;
    // Infinity cannot be written as JSON, and neither can the NaN rectangle below. Each save is
    // refused before anything is written: no settings write, and no sidecar file is even created.
    state.intensity = std::numeric_limits<double>::infinity();
    luts.save(state, folder);
    PlateTrack bad = track({PlateKeyframe{QRectF(std::nan(""), 0, 1, 1), MediaTime(1, 1)}});
    plates.save({bad}, folder);
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + "/.vantorelpro"));
}

TEST_F(EditStoresTest, LUTStateRoundTripsAndMoves)
{
    LUTEventStore::StoredState state;
    // One filled slot and one empty slot, so the round trip covers both kinds.
    state.slots_ = {LUTStoredState::Slot{"Teal", "/luts/teal.cube", 33}, std::nullopt};
    state.activeIndex = 0;
    state.intensity = 0.75;
    luts.save(state, folder);
    EXPECT_EQ(luts.load(folder), state);

    const QString moved = root.filePath("Moved");
    // The folder is renamed on disk before move re-keys the stored state. Afterwards the state
    // loads under the new path, and the old key's defaults entry is gone.
    ASSERT_TRUE(QDir().rename(folder, moved));
    luts.move(folder, moved);
    EXPECT_EQ(luts.load(moved), state);
    EXPECT_FALSE(entry("ClipLUTState", folder).has_value());
}

TEST_F(EditStoresTest, MovingWithoutAnEntryKeepsTheNewOneAndWritesNothing)
{
    // other already has an edit, and folder has none. Moving from folder must neither overwrite
    // other's edit nor write anything.
    segments.save({segment(0, 600)}, other);
    writes.clear();
    segments.move(folder, other);
    inOut.move(folder, other);
    plates.move(folder, other);
    luts.move(folder, other);
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(segments.load(other)->size(), 1u);
}

TEST_F(EditStoresTest, RemovingFromAStoreThatNeverExistedCreatesItEmpty)
{
    // Removing from stores that hold nothing still leaves an empty dictionary under each defaults
    // key and a sidecar holding only its version.
    segments.remove(folder);
    plates.remove(folder);
    trash.remove(folder);
    EXPECT_EQ(defaults.dictionary("ClipEditSegments"), Json::object());
    EXPECT_EQ(defaults.dictionary("ClipPlateTracks"), Json::object());
    EXPECT_EQ(defaults.dictionary("ClipTrashUndo"), Json::object());
    EXPECT_EQ(sidecarFile(), Json::parse(R"({"version":1})"));
}

TEST_F(EditStoresTest, TrashSnapshotsRoundTripAndOlderFormsStillLoad)
{
    TrashUndoSnapshot snapshot;
    snapshot.editSegments = {segment(0, 600)};
    snapshot.plateTracks = {track({})};
    snapshot.trashedKeys = {"2024-05-01_12-31"};
    snapshot.trashedFilePaths = {folder + "/2024-05-01_12-31-front.mp4"};
    // StoredTime keeps the raw value and timescale pair, here 1200 over 600.
    snapshot.outPointStored = TrashUndoSnapshot::StoredTime{1200, 600};
    trash.save(snapshot, folder);
    EXPECT_EQ(trash.load(folder), snapshot);
    // With what a trash cut short needs, and how the edit stood.
    snapshot.editWithoutKeys = {"2024-05-01_12-30"};
    snapshot.liveEditDigest = "0a1b";
    snapshot.liveEditWithout = {"2024-05-01_12-30", "2024-05-01_12-31"};
    // The journal is optional. Each added part is saved and loaded again, so every form of the
    // snapshot is checked to round-trip.
    TrashUndoSnapshot::Journal journal;
    journal.minuteKeys = {"2024-05-01_12-31", "2024-05-01_12-32"};
    journal.durations = {{"2024-05-01_12-31", MediaTime(1201, 20)},
                         {"2024-05-01_12-32", MediaTime(600, 600)}};
    journal.editBefore = "ffee";
    journal.moving = {{"2024-05-01_12-31", {folder + "/2024-05-01_12-31-front.mp4"}}};
    journal.owner = "boot/12/34";
    snapshot.journal = journal;
    trash.save(snapshot, folder);
    EXPECT_EQ(trash.load(folder), snapshot);
    // An ended journal, with moved keys in place of pending moves, also round-trips.
    snapshot.journal->ended = true;
    snapshot.journal->moving.clear();
    snapshot.journal->movedKeys = {"2024-05-01_12-31"};
    trash.save(snapshot, folder);
    EXPECT_EQ(trash.load(folder), snapshot);
    // A recovery under way names the files it brings back.
    snapshot.recovery = TrashUndoSnapshot::Recovery{
        {{"/trash/files/2024-05-01_12-31-front.mp4", folder + "/2024-05-01_12-31-front.mp4"}},
        false,
        "boot/12/56"};
    trash.save(snapshot, folder);
    EXPECT_EQ(trash.load(folder), snapshot);
    EXPECT_FALSE(sidecarFile().is_object()); // no sidecar copy

    // An older entry with no file paths, an in point given as text, and an out point without a
    // timescale. The snapshot still loads, with those times unset and the fields it lacks left
    // empty.
    storeEntry("ClipTrashUndo", other,
               R"({"editSegments":[],"plateTracks":[],"trashedKeys":["k"],"inPointStored":"soon",)"
               R"("outPointStored":{"value":1}})");
    const auto older = trash.load(other);
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(older->trashedFilePaths.isEmpty());
    EXPECT_FALSE(older->inPointStored.has_value());
    EXPECT_FALSE(older->outPointStored.has_value());
    EXPECT_EQ(older->trashedKeys, QStringList{"k"});
    EXPECT_FALSE(older->journal.has_value());
    EXPECT_TRUE(older->liveEditDigest.isEmpty());
    // A damaged journal is left out; the snapshot still brings its minutes back.
    storeEntry("ClipTrashUndo", other,
               R"({"editSegments":[],"plateTracks":[],"trashedKeys":["k"],"journal":{"ended":"yes"}})");
    const auto damaged = trash.load(other);
    ASSERT_TRUE(damaged.has_value());
    EXPECT_FALSE(damaged->journal.has_value());
    EXPECT_EQ(damaged->trashedKeys, QStringList{"k"});
    // A recovery whose return names only the trashed side is dropped, and the rest of the snapshot
    // loads.
    storeEntry("ClipTrashUndo", other,
               R"({"editSegments":[],"plateTracks":[],"trashedKeys":["k"],)"
               R"("recovery":{"ended":false,"returns":[{"trashed":"/t/a.mp4"}]}})");
    const auto damagedRecovery = trash.load(other);
    ASSERT_TRUE(damagedRecovery.has_value());
    EXPECT_FALSE(damagedRecovery->recovery.has_value());
}

TEST_F(EditStoresTest, ATrashSnapshotThatCannotBeEncodedIsRefusedAndLeavesTheOlderOne)
{
    TrashUndoSnapshot older;
    older.editSegments = {segment(0, 600)};
    older.trashedKeys = {"2024-05-01_12-30"};
    ASSERT_TRUE(trash.save(older, folder));

    // A NaN speed cannot be encoded. save returns false, and the earlier snapshot, with its own
    // trashed keys, is still what loads.
    TrashUndoSnapshot unencodable = older;
    unencodable.editSegments.front().speed = std::numeric_limits<float>::quiet_NaN();
    unencodable.trashedKeys = {"2024-05-01_12-31"};
    EXPECT_FALSE(trash.save(unencodable, folder));
    EXPECT_EQ(trash.load(folder), older);
}

TEST_F(EditStoresTest, TheDefaultLUTIsOneDataValue)
{
    // The default LUT is one data value under GlobalDefaultLUT, not keyed by event. No entry, or a
    // value that is not a slot, both load as nothing.
    DefaultLUTStore store(defaults);
    EXPECT_FALSE(store.load().has_value());
    defaults.setData("GlobalDefaultLUT", "not a slot");
    EXPECT_FALSE(store.load().has_value());
    const DefaultLUTStore::Slot slot{"Warm", "/luts/warm.cube", 17};
    store.save(slot);
    EXPECT_EQ(store.load(), slot);
    EXPECT_TRUE(defaults.data("GlobalDefaultLUT").has_value());
}

} // namespace

} // namespace edit_stores_test
