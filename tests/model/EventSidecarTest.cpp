/*
 * Tests the store that loads and saves each event folder's JSON record (EventSidecarStore), and
 * the record's own decode and encode checks (EventSidecar). The fixture gives every test a fresh
 * temporary event folder and a fresh store. A test writes raw bytes to the record file, drives the
 * store, and then compares exact file bytes and folder listings. The store caches each folder. A
 * load that finds no usable file marks the folder known-missing, and later loads answer from that
 * mark. A save merges one field into the whole record and moves an unusable file aside before
 * writing.
 */
#include "model/EventSidecar.h"
#include "model/AudioMixSettings.h"
#include "model/EventSidecarStore.h"
#include "platform/OrderedFileWriter.h"
#include "support/ReadOnlyFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace event_sidecar_test
{

namespace
{

// Per-test fixture: the temporary root is deleted with it, so no folder, file or cache entry
// carries over between tests.
class EventSidecarTest : public ::testing::Test
{
  protected:
    // The ASSERTs stop the test before it runs if the temporary root or the nested event folder
    // cannot be made; mkpath also creates the missing SavedClips parent.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        folder = root.filePath("SavedClips/2024-05-01_12-30-45");
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Path of the record file inside the event folder; every helper below falls back to it when
    // given an empty path.
    QString file() const { return folder + "/.vantorelpro"; }

    // Opening WriteOnly truncates whatever was there, so each call leaves exactly `bytes`; a
    // failed open ends only this helper, not the calling test.
    void writeFile(const QByteArray &bytes, const QString &path = {}) const
    {
        QFile f(path.isEmpty() ? file() : path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray readFile(const QString &path = {}) const
    {
        QFile f(path.isEmpty() ? file() : path);
        // The "<missing>" marker differs from every expected record, including an empty file, so a
        // vanished file fails comparisons visibly.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QStringList folderEntries() const
    {
        // Hidden and system entries are included so the dot-named record file and any leftover
        // temporary file both appear; "." and ".." are left out, so an untouched folder lists just
        // the record.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The copies set aside, by name.
    QStringList asideCopies() const
    {
        // Sorted by name, so index 0 is stable when tests pick the one copy.
        return QDir(folder).entryList({".vantorelpro.unreadable-*"},
                                      QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir root;
    QString folder;
    // A fresh store per test, so every cache starts empty.
    EventSidecarStore store;
};

// A failed load marks the folder missing. A save then writes a minimal record: version 1 plus only
// the saved field. It clears the mark, and the next load returns the saved value from the cache.
TEST_F(EventSidecarTest, MissingFileIsRememberedUntilASaveWritesOnlyThatField)
{
    EXPECT_FALSE(store.load(folder).has_value());
    EXPECT_TRUE(store.isKnownMissing(folder));

    ASSERT_TRUE(store.saveTags(folder, {"red", "blue"}));
    EXPECT_EQ(readFile(), QByteArray(R"({"version":1,"tags":["red","blue"]})"));
    EXPECT_FALSE(store.isKnownMissing(folder));
    const auto loaded = store.load(folder);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->tags, QStringList({"red", "blue"}));
    EXPECT_EQ(folderEntries(), QStringList{".vantorelpro"}); // no temporary file left
}

// Once a folder is marked missing, a file that appears later is not seen by load; the second load
// is answered from the mark, not the disk.
TEST_F(EventSidecarTest, AKnownMissingFolderIsNotReadAgainByLoads)
{
    EXPECT_FALSE(store.load(folder).has_value());
    writeFile(R"({"version":1,"name":"Arrived later"})");
    EXPECT_FALSE(store.load(folder).has_value());
}

// A save does read the disk even after a missing mark: the version 3, name and note from the late
// file survive, and tags are placed between name and note, so the output follows the encoder's key
// order, not the file's.
TEST_F(EventSidecarTest, ASaveAfterTheFileArrivedKeepsItsOtherFields)
{
    EXPECT_FALSE(store.load(folder).has_value()); // e.g. looked up while the drive was away
    writeFile(R"({"version":3,"name":"Trip","note":"keep me"})");

    ASSERT_TRUE(store.saveTags(folder, {"green"}));
    EXPECT_EQ(readFile(), QByteArray(R"({"version":3,"name":"Trip","tags":["green"],"note":"keep me"})"));
}

struct SaverCase {
    const char *label;
    QByteArray before; // empty: no file
    // Runs one store save on the folder and returns whether the store reported success.
    std::function<bool(EventSidecarStore &, const QString &)> save;
    // Exact bytes expected on disk after the save.
    QByteArray after;
};

class SaverTest : public EventSidecarTest, public ::testing::WithParamInterface<SaverCase>
{
};

// Checks that the bytes are exact, that they decode, and that the cached record a load returns
// equals that decode, so cache and disk agree after every kind of save.
TEST_P(SaverTest, RewritesTheWholeRecordWithOneFieldChanged)
{
    const SaverCase &c = GetParam();
    if (!c.before.isEmpty())
        writeFile(c.before);
    ASSERT_TRUE(c.save(store, folder));
    EXPECT_EQ(readFile(), c.after);
    const auto reread = EventSidecar::decode(readFile());
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(store.load(folder), reread); // the cache holds what was written
}

using T = EventSidecar::StoredTime;

// Together the cases fix each save's rules. Clearing, or saving an empty note, plate tracks or
// export cameras, removes the key. An empty name, edit-segment list or tag list is written as
// present. Saving only an in point drops an old out point. The version read from the file is kept.
// Unknown keys are dropped.
INSTANTIATE_TEST_SUITE_P(
    Savers, SaverTest,
    ::testing::Values(
        SaverCase{
            "clearNoteWithoutFile", {}, [](auto &s, auto &f) { return s.clearNote(f); }, R"({"version":1})"},
        SaverCase{"emptyNoteRemovesIt", R"({"version":1,"note":"x"})",
                  [](auto &s, auto &f) { return s.saveNote(f, ""); }, R"({"version":1})"},
        SaverCase{"emptyNameIsAName",
                  {},
                  [](auto &s, auto &f) { return s.saveName(f, ""); },
                  R"({"version":1,"name":""})"},
        SaverCase{
            "emptyTracksRemoveThem",
            R"({"version":1,"plateTracks":[{"id":"5A1D6E0C-4C3F-4E47-9B0B-2B4C2C9D6C11","cameraLabel":"Front","segmentID":"5A1D6E0C-4C3F-4E47-9B0B-2B4C2C9D6C12"}]})",
            [](auto &s, auto &f) { return s.savePlateTracks(f, {}); }, R"({"version":1})"},
        SaverCase{"emptySegmentsAreWritten",
                  {},
                  [](auto &s, auto &f) { return s.saveEditSegments(f, {}); },
                  R"({"version":1,"editSegments":[]})"},
        SaverCase{"emptyTagsAreWritten", R"({"version":1,"tags":["red"]})",
                  [](auto &s, auto &f) { return s.saveTags(f, {}); }, R"({"version":1,"tags":[]})"},
        SaverCase{"inWithoutOutRemovesTheOldOut", R"({"version":1,"outPoint":{"value":9,"timescale":600}})",
                  [](auto &s, auto &f) {
                      // In point of value 1200 at timescale 600, with no out point; the expected
                      // bytes show the old outPoint gone.
                      return s.saveInOut(f, T{1200, 600}, std::nullopt);
                  },
                  R"({"version":1,"inPoint":{"value":1200,"timescale":600}})"},
        SaverCase{
            "clearInOut",
            R"({"version":1,"inPoint":{"value":1,"timescale":600},"outPoint":{"value":9,"timescale":600}})",
            [](auto &s, auto &f) { return s.clearInOut(f); }, R"({"version":1})"},
        SaverCase{"versionReadIsKept", R"({"version":2,"note":"n"})",
                  [](auto &s, auto &f) { return s.clearName(f); }, R"({"version":2,"note":"n"})"},
        SaverCase{"unknownKeysAreDropped", R"({"extra":true,"version":1,"name":"a"})",
                  [](auto &s, auto &f) { return s.saveNote(f, "b"); },
                  R"({"version":1,"name":"a","note":"b"})"},
        SaverCase{"exportCameras", R"({"version":1,"note":"n","future":1})",
                  [](auto &s, auto &f) {
                      // Camera names are written in the order given, after the fields kept from
                      // the file; the unknown "future" key is dropped.
                      return s.saveExportCameras(f, {"Rear", "Left Pillar"});
                  },
                  R"({"version":1,"note":"n","exportCameras":["Rear","Left Pillar"]})"},
        SaverCase{"emptyExportCamerasRemoveThem", R"({"version":1,"exportCameras":["Front"],"note":"n"})",
                  [](auto &s, auto &f) { return s.saveExportCameras(f, {}); }, R"({"version":1,"note":"n"})"},
        SaverCase{
            "lutState",
            {},
            [](auto &s, auto &f) {
                LUTStoredState state;
                // The first slot is empty and is written as JSON null, keeping positions, so
                // activeIndex 1 still refers to the "Warm" slot.
                state.slots_ = {std::nullopt, LUTStoredState::Slot{"Warm", "/luts/warm.cube", 33}};
                state.activeIndex = 1;
                return s.saveLUTState(f, state);
            },
            R"({"version":1,"lutState":{"slots":[null,{"name":"Warm","filePath":"/luts/warm.cube","dimension":33}],"activeIndex":1}})"}),
    [](const auto &info) { return std::string(info.param.label); });

// A record with an unknown member holding `depth` nested arrays; the object is left open.
QByteArray nested(int depth)
{
    // For example, nested(2) gives {"version":1,"deep":[[]] with the outer brace still open for
    // the caller to finish.
    return R"({"version":1,"deep":)" + QByteArray(depth, '[') + QByteArray(depth, ']');
}

struct DecodeCase {
    const char *label;
    QByteArray bytes;
    // Whether the store should accept the file: load returns a record and the folder is not marked
    // missing.
    bool usable;
};

class DecodeTest : public EventSidecarTest, public ::testing::WithParamInterface<DecodeCase>
{
};

// A file that exists but fails to decode counts as missing, the same as no file at all.
TEST_P(DecodeTest, LoadsOnlyWellFormedFiles)
{
    writeFile(GetParam().bytes);
    EXPECT_EQ(store.load(folder).has_value(), GetParam().usable);
    EXPECT_EQ(store.isKnownMissing(folder), !GetParam().usable);
}

// A file is rejected if the version is not an integer number, if any known field has the wrong
// type or is missing a required key, if a timescale needs more than 32 bits, or if a number
// overflows a double. Null members count as absent, unknown members are ignored, and export camera
// names are not checked against any list.
INSTANTIATE_TEST_SUITE_P(
    Files, DecodeTest,
    ::testing::Values(
        DecodeCase{"minimal", R"({"version":1})", true},
        DecodeCase{"unknownKey", R"({"version":1,"future":{"x":1}})", true},
        DecodeCase{"nullsAreAbsent", R"({"version":1,"name":null,"audioMix":null})", true},
        DecodeCase{"noVersion", R"({"name":"a"})", false},
        DecodeCase{"versionAsString", R"({"version":"1"})", false},
        DecodeCase{"versionAsFraction", R"({"version":1.5})", false},
        DecodeCase{"tagNotAString", R"({"version":1,"tags":["red",3]})", false},
        DecodeCase{"noteNotAString", R"({"version":1,"note":7})", false},
        DecodeCase{"segmentWithoutId", R"({"version":1,"editSegments":[{"cameraLabel":"Front"}]})", false},
        DecodeCase{"timescaleBeyond32Bits", R"({"version":1,"inPoint":{"value":1,"timescale":4294967296}})",
                   false},
        DecodeCase{"exportCamerasOfAnotherCar", R"({"version":1,"exportCameras":["Front","Roof"]})", true},
        DecodeCase{"exportCamerasNotStrings", R"({"version":1,"exportCameras":["Front",2]})", false},
        DecodeCase{"exportCamerasNotAList", R"({"version":1,"exportCameras":"Front"})", false},
        DecodeCase{"mixMissingRequiredKey", R"({"version":1,"audioMix":{"musicVolume":1}})", false},
        DecodeCase{"overflowingNumber", R"({"version":1,"lutState":{"slots":[],"intensity":1e999}})", false},
        DecodeCase{"notAnObject", R"([{"version":1}])", false},
        DecodeCase{"truncated", R"({"version":1,"na)", false}, DecodeCase{"empty", "", false},
        // Unknown members may nest, and brackets inside strings are text; but a file nested far
        // deeper than any record is refused instead of exhausting the stack.
        DecodeCase{"nestedUnknownKey", nested(40) + R"(,"s":"[[[{{{\"[["})", true},
        DecodeCase{"nestedAMillionDeep", nested(1000000) + "}", false}),
    [](const auto &info) { return std::string(info.param.label); });

// Zero and negative timescales still decode, so the load succeeds; only converting them to media
// times yields invalid values.
TEST_F(EventSidecarTest, ATimeWithoutPositiveTimescaleIsInvalid)
{
    writeFile(R"({"version":1,"inPoint":{"value":600,"timescale":0},"outPoint":{"value":5,"timescale":-1}})");
    const auto record = store.load(folder);
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->inPoint->toMediaTime().isValid());
    EXPECT_FALSE(record->outPoint->toMediaTime().isValid());
}

// Every way a file can exist and yet be unusable: a save keeps it aside, never overwrites it.
struct UnusableCase {
    const char *label;
    // Turns the record path into one unusable state; `outside` is a file beyond the event folder
    // that must stay unchanged.
    std::function<void(const QString &file, const QString &outside)> make;
};

class UnusableTest : public EventSidecarTest, public ::testing::WithParamInterface<UnusableCase>
{
};

// The fresh record holds only the new name, because nothing is taken from the unusable file. The
// record path becomes a regular file rather than a link. Exactly one aside copy exists, the
// outside file keeps its bytes, and the folder holds just those two entries.
TEST_P(UnusableTest, IsMovedAsideBeforeANewRecordIsWritten)
{
    const QString outside = root.filePath("outside.txt");
    writeFile("precious", outside);
    GetParam().make(file(), outside);
    EXPECT_FALSE(store.load(folder).has_value());

    ASSERT_TRUE(store.saveName(folder, "Fresh"));
    EXPECT_EQ(readFile(), QByteArray(R"({"version":1,"name":"Fresh"})"));
    EXPECT_TRUE(QFileInfo(file()).isFile() && !QFileInfo(file()).isSymLink());
    const QStringList aside = asideCopies();
    ASSERT_EQ(aside.size(), 1);
    // The aside copy may be a moved symlink, so existence is checked either through the link or as
    // the link itself.
    EXPECT_TRUE(QFileInfo::exists(folder + "/" + aside[0]) || QFileInfo(folder + "/" + aside[0]).isSymLink());
    EXPECT_EQ(readFile(outside), QByteArray("precious")); // never written through a link
    EXPECT_EQ(folderEntries(), QStringList({".vantorelpro", aside[0]}));
}

// Three unusable states: truncated JSON, a symlink to a file outside the folder, and a file one
// byte over 32 MiB.
INSTANTIATE_TEST_SUITE_P(Files, UnusableTest,
                         ::testing::Values(UnusableCase{"garbage",
                                                        [](const QString &f, const QString &) {
                                                            QFile file(f);
                                                            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                                            file.write("{\"version\":1,\"name\":\"half");
                                                        }},
                                           UnusableCase{"symlinkToOutsideFile",
                                                        [](const QString &f, const QString &outside) {
                                                            ASSERT_TRUE(QFile::link(outside, f));
                                                        }},
                                           UnusableCase{"larger than 32 MiB",
                                                        [](const QString &f, const QString &) {
                                                            QFile file(f);
                                                            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                                            // (32 << 20) + 1 = 33554433 bytes; resize extends
                                                            // the file with a hole, so the test needs no real
                                                            // write of that size.
                                                            ASSERT_TRUE(file.resize((qint64(32) << 20) +
                                                                                    1)); // sparse: cheap
                                                        }}),
                         [](const auto &info) {
                             // Parameter names may hold only letters, digits and underscores, so
                             // "larger than 32 MiB" becomes "larger_than_32_MiB".
                             std::string name = info.param.label;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST_F(EventSidecarTest, AnOlderUnreadableCopyIsKeptAndAFailedMoveWritesNothing)
{
    // This name has no dash suffix, so it falls outside the aside pattern; the save must pick
    // another name and leave this older copy as it is.
    writeFile("old garbage", file() + ".unreadable");
    writeFile("new garbage");
    ASSERT_TRUE(store.saveNote(folder, "n"));
    EXPECT_EQ(readFile(file() + ".unreadable"), QByteArray("old garbage"));
    ASSERT_EQ(asideCopies().size(), 1);
    EXPECT_EQ(readFile(folder + "/" + asideCopies()[0]), QByteArray("new garbage"));

    // A folder that takes no rename: the unusable file stays untouched and nothing is written.
    writeFile("more garbage");
    // The earlier save left a cached record, so the cache is dropped; otherwise the store would
    // not read the new unusable file.
    store.dropCache(folder);
    // With renames refused, the unusable file cannot be moved aside, and the save must fail rather
    // than overwrite it; platforms that cannot lock the folder skip this half.
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.active())
        GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_FALSE(store.saveNote(folder, "m"));
    readOnly.release();
    EXPECT_EQ(readFile(), QByteArray("more garbage"));
    EXPECT_EQ(asideCopies().size(), 1);
}

// A path with "x/.." and a trailing "." reaches the same cache entry and the same file as the
// plain folder path.
TEST_F(EventSidecarTest, DotSegmentsShareOneEntryAndOneFile)
{
    const QString dotted = root.filePath("SavedClips/x/../2024-05-01_12-30-45/.");
    // The x directory is created so that the dotted path also resolves on disk.
    ASSERT_TRUE(QDir().mkpath(root.filePath("SavedClips/x")));
    ASSERT_TRUE(store.saveName(dotted, "Same"));
    EXPECT_TRUE(store.isCached(folder));
    EXPECT_EQ(store.load(folder)->name, QString("Same"));
    EXPECT_EQ(readFile(), QByteArray(R"({"version":1,"name":"Same"})"));
}

TEST_F(EventSidecarTest, MovingTheCacheFollowsTheFolderWithoutTouchingFiles)
{
    const QString moved = root.filePath("Renamed");
    // A folder that was never loaded has no entry to move, so the destination gains neither a
    // record nor a missing mark.
    store.moveCache(folder, moved); // never loaded: nothing to move
    EXPECT_FALSE(store.isCached(moved));
    EXPECT_FALSE(store.isKnownMissing(moved));

    writeFile(R"({"version":1,"name":"Cached"})");
    ASSERT_TRUE(store.load(folder).has_value());
    // The entry leaves the old path, so the next load of the old path reads the disk again, while
    // the new path is answered from the cache although no file exists there.
    store.moveCache(folder, moved);
    EXPECT_EQ(store.load(moved)->name, QString("Cached")); // from the cache: no file there
    writeFile(R"({"version":1,"name":"On disk"})");
    EXPECT_EQ(store.load(folder)->name, QString("On disk")); // the old path reads again

    const QString missing = root.filePath("Missing");
    EXPECT_FALSE(store.load(missing).has_value());
    // A missing mark moves the same way: the destination becomes known-missing and the source
    // loses its mark.
    store.moveCache(missing, moved);
    EXPECT_TRUE(store.isKnownMissing(moved));
    EXPECT_FALSE(store.isKnownMissing(missing));
}

// A cached record hides later changes on disk until dropCache removes the entry.
TEST_F(EventSidecarTest, DroppingTheCacheMakesTheNextLoadReadTheDisk)
{
    writeFile(R"({"version":1,"note":"a"})");
    ASSERT_EQ(store.load(folder)->note, QString("a"));
    writeFile(R"({"version":1,"note":"b"})");
    EXPECT_EQ(store.load(folder)->note, QString("a"));
    store.dropCache(folder);
    EXPECT_EQ(store.load(folder)->note, QString("b"));
}

TEST_F(EventSidecarTest, AFailedWriteKeepsTheValueAnUnencodableOneChangesNothing)
{
    // The write fails, the value stays in memory for the folder's next save.
    const QString gone = root.filePath("NoSuchFolder");
    // The folder does not exist, so the write fails, yet the name stays cached, and load returns
    // it without a file.
    EXPECT_FALSE(store.saveName(gone, "x"));
    EXPECT_EQ(store.load(gone)->name, QString("x"));
    ASSERT_TRUE(QDir().mkpath(gone));
    // Once the folder exists, saving another field writes the whole cached record, so the name
    // from the failed save lands on disk too.
    EXPECT_TRUE(store.saveNote(gone, "later"));
    EXPECT_EQ(EventSidecarStore::readCurrentFile(*OrderedFileWriter::shared(), gone)->name, QString("x"));

    // A number JSON cannot hold makes the record unencodable: file and cache stay as they were.
    ASSERT_TRUE(store.saveName(folder, "Before"));
    AudioMixSettings source;
    // NaN cannot be written as a JSON number, so the whole save is refused before writing: the
    // file bytes, the cached record and the folder listing all stay as they were.
    source.musicVolume = std::nan("");
    EXPECT_FALSE(store.saveAudioMix(source, folder));
    EXPECT_EQ(readFile(), QByteArray(R"({"version":1,"name":"Before"})"));
    EXPECT_FALSE(store.load(folder)->audioMix.has_value());
    EXPECT_EQ(folderEntries(), QStringList{".vantorelpro"});
}

// The mix is built from the settings object alone. Every key is written, including defaults the
// source never set. Values from the old file are replaced: voiceFilePath disappears, and the voice
// offset and align mode return to 0 and "start".
TEST_F(EventSidecarTest, TheAudioMixIsWrittenWholeFromTheOpenEvent)
{
    writeFile(
        R"({"version":1,"audioMix":{"musicVolume":0.8,"musicFadeIn":2,"musicFadeOut":3,"musicStartOffset":0,)"
        R"("musicAlignMode":"end","voiceSegments":[],"voiceVolume":1,"voiceFadeIn":0.5,"voiceFadeOut":1,)"
        R"("voiceFilePath":"old.m4a","voiceStartOffset":12.5,"voiceAlignMode":"end"}})");
    AudioMixSettings source;
    source.musicURL = QUrl::fromLocalFile("/music/My Song.mp3");
    source.musicVolume = 0.5;
    source.musicAlignMode = AudioAlignMode::end;
    source.musicDuckingEnabled = true;
    source.sfxVolume = 0.25;
    ASSERT_TRUE(store.saveAudioMix(source, folder));

    const auto doc = json::parse(readFile());
    ASSERT_TRUE(doc.has_value());
    const Json &mix = doc->at("audioMix");
    EXPECT_EQ(mix.at("musicFilePath"), "/music/My Song.mp3");
    EXPECT_EQ(mix.at("musicVolume"), 0.5);
    EXPECT_EQ(mix.at("musicAlignMode"), "end");
    EXPECT_EQ(mix.at("musicDuckingEnabled"), true);
    EXPECT_EQ(mix.at("sfxVolume"), 0.25);
    for (const char *key : {"musicTrimEnd", "musicTrimFront", "musicDuckReduction", "musicDuckFade",
                            "musicKeyframes", "sfxSegments", "sfxFadeIn", "sfxFadeOut"})
        EXPECT_TRUE(mix.contains(key)) << key;
    // The source has no voice file, so the key is left out rather than kept from the old file.
    EXPECT_FALSE(mix.contains("voiceFilePath"));
    EXPECT_EQ(mix.at("voiceStartOffset"), 0);
    EXPECT_EQ(mix.at("voiceAlignMode"), "start");

    // An empty URL produces no musicFilePath at all.
    source.musicURL = QUrl();
    ASSERT_TRUE(store.saveAudioMix(source, folder));
    EXPECT_FALSE(store.load(folder)->audioMix->musicFilePath.has_value());
}

} // namespace

// The store checks a record before it hands it to the writer (which encodes it later, off the
// saving thread): the check says exactly what encoding says, for every kind of number.
TEST(EventSidecarEncodable, TheCheckAgreesWithTheEncoding)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    // Builds a record with one plate track of two keyframes: the first always finite, the second
    // using `rect` at time 600 over 600.
    const auto withTrack = [](QRectF rect) {
        EventSidecar record;
        PlateTrack track;
        track.keyframes = {PlateKeyframe{QRectF(0.1, 0.1, 0.2, 0.1), MediaTime(0, 600)},
                           PlateKeyframe{rect, MediaTime(600, 600)}};
        record.plateTracks = std::vector<PlateTrack>{track};
        return record;
    };
    struct Case {
        const char *name;
        EventSidecar record;
        bool encodable;
    };
    EventSidecar nanSpeed;
    nanSpeed.editSegments = std::vector<EditSegment>{EditSegment{}};
    // A single default edit segment whose speed is NaN; the infinite case below copies this record
    // and only changes the sign and value.
    nanSpeed.editSegments->front().speed = float(nan);
    EventSidecar infiniteSpeed = nanSpeed;
    infiniteSpeed.editSegments->front().speed = float(-inf);
    EventSidecar infiniteIntensity;
    infiniteIntensity.lutState = LUTStoredState{};
    infiniteIntensity.lutState->intensity = inf;
    EventSidecar named;
    named.name = QStringLiteral("Trip");
    // Each non-finite value is placed in one spot: each rectangle coordinate, the segment speed,
    // and the LUT intensity, using NaN and both signs of infinity.
    const Case cases[] = {
        {"plain", named, true},
        {"finite track", withTrack(QRectF(0.5, 0.5, 0.1, 0.1)), true},
        {"track x not a number", withTrack(QRectF(nan, 0.5, 0.1, 0.1)), false},
        {"track y infinite", withTrack(QRectF(0.5, inf, 0.1, 0.1)), false},
        {"track width not a number", withTrack(QRectF(0.5, 0.5, nan, 0.1)), false},
        {"track height infinite", withTrack(QRectF(0.5, 0.5, 0.1, -inf)), false},
        {"segment speed not a number", nanSpeed, false},
        {"segment speed infinite", infiniteSpeed, false},
        {"LUT intensity infinite", infiniteIntensity, false},
    };
    // SCOPED_TRACE names the failing case; isEncodable and encode must both match the expectation,
    // so the early check and the real encoding never disagree.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.record.isEncodable(), c.encodable);
        EXPECT_EQ(c.record.encode().has_value(), c.encodable);
    }
}

} // namespace event_sidecar_test
