/*
 * Checks how an event record is built from its folder. ClipModel::parseFolderDate reads strict
 * date-time folder names, optionally in a given zone. TeslaCamCategory::fromPath picks a category
 * from path components. EventMetadata reads, bounds and labels event.json, and EventTag maps tags
 * to raw texts, labels, colours and favourite names. ClipModel::make combines all of these with a
 * VolumeLayout to fill a record. Layouts are built over empty mount tables and a temporary sys
 * tree, so whether a path counts as external depends only on what a test writes there.
 */
#include "model/ClipModel.h"
#include "model/EventMetadata.h"
#include "model/EventTag.h"
#include "model/LibraryTab.h"
#include "model/TeslaCamCategory.h"
#include "platform/VolumeLayout.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace event_record_test
{

namespace
{

// Truncates and writes the file. Because the helper returns void, a failed ASSERT_TRUE here ends
// only the helper, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A layout whose only mount root is `root` and whose mount table and /sys are empty, so
// nothing outside the root is known to be removable.
VolumeLayout layoutWithRoot(const QString &root, const QString &emptySys)
{
    // The arguments are the mount roots, a function returning the mount table text, and the sys
    // directory.
    return VolumeLayout(
        {root}, [] { return QString(); }, emptySys);
}

} // namespace

// ---- folder dates ----

struct FolderDateCase {
    const char *name;
    bool parses;
    // The expected fields; they are ignored when parses is false.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
};

class FolderDate : public ::testing::TestWithParam<FolderDateCase>
{
};

TEST_P(FolderDate, ParsesOnlyExactDates)
{
    const FolderDateCase c = GetParam();
    const auto date = ClipModel::parseFolderDate(QString::fromUtf8(c.name));
    ASSERT_EQ(date.has_value(), c.parses) << c.name;
    if (c.parses) {
        // QDateTime equality compares instants, so the time spec is checked separately; a UTC
        // result for the same instant would otherwise pass.
        const QDateTime expected(QDate(c.y, c.mo, c.d), QTime(c.h, c.mi, c.s), Qt::LocalTime);
        EXPECT_EQ(*date, expected) << c.name;
        EXPECT_EQ(date->timeSpec(), Qt::LocalTime);
    }
}

// Accepted names start with an exact date-time and may carry any suffix. Rejections cover a
// missing or short field, out-of-range parts, a day that does not exist, a different separator, a
// sign, year zero, non-ASCII digits, a combining accent that joins with the last digit, and the
// empty string.
INSTANTIATE_TEST_SUITE_P(
    Names, FolderDate,
    ::testing::Values(FolderDateCase{"2024-05-01_12-30-45", true, 2024, 5, 1, 12, 30, 45},
                      FolderDateCase{"2024-05-01_12-30-45 crash", true, 2024, 5, 1, 12, 30, 45},
                      FolderDateCase{"2024-02-29_23-59-59_copy", true, 2024, 2, 29, 23, 59, 59},
                      FolderDateCase{"2024-05-01", false}, FolderDateCase{"2024-05-01_12-30-4", false},
                      FolderDateCase{"2023-02-29_10-00-00", false},     // no such day
                      FolderDateCase{"2024-13-01_10-00-00", false},     // month 13
                      FolderDateCase{"2024-05-01_24-00-00", false},     // hour 24
                      FolderDateCase{"2024-05-01_12-60-00", false},     // minute 60
                      FolderDateCase{"2024-05-01_12-30-60", false},     // second 60
                      FolderDateCase{"2024-05-01 12-30-45", false},     // wrong separator
                      FolderDateCase{"2024-5-01_12-30-45x", false},     // short field
                      FolderDateCase{"+024-05-01_12-30-45", false},     // sign is no digit
                      FolderDateCase{"0000-05-01_12-30-45", false},     // no year zero
                      FolderDateCase{"２０２４-05-01_12-30-45", false}, // full-width digits
                      FolderDateCase{"2024-05-01_12-30-4\xcc\x81"
                                     "5",
                                     false}, // accent makes one character
                      FolderDateCase{"", false}));

TEST(FolderDateZone, GapsAndRepeatsFollowTheClock)
{
    const QTimeZone berlin("Europe/Berlin");
    // Stops the test when the system's zone database lacks this zone.
    ASSERT_TRUE(berlin.isValid());
    struct Row {
        const char *name;
        QDateTime utc;
    };
    // In March, 01:30 local is 00:30 UTC. The skipped 02:30 maps like 03:30 (+02:00), so both give
    // 01:30 UTC. The repeated October 02:30 takes the +01:00 reading, 01:30 UTC, rather than
    // 00:30. Summer noon is 10:00 UTC.
    const Row rows[] = {
        {"2024-03-31_01-30-00", QDateTime(QDate(2024, 3, 31), QTime(0, 30), Qt::UTC)},
        // 02:30 does not exist that night: the clock still ran on +01:00.
        {"2024-03-31_02-30-00", QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC)},
        {"2024-03-31_03-30-00", QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC)},
        // 02:30 happens twice when clocks go back: the later one.
        {"2024-10-27_02-30-00", QDateTime(QDate(2024, 10, 27), QTime(1, 30), Qt::UTC)},
        {"2024-07-01_12-00-00", QDateTime(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC)},
    };
    // An ASSERT inside the loop ends the whole test at the first name that fails to parse.
    for (const Row &r : rows) {
        const auto date = ClipModel::parseFolderDate(r.name, berlin);
        ASSERT_TRUE(date) << r.name;
        EXPECT_EQ(date->toUTC(), r.utc) << r.name;
    }
}

// ---- categories ----

struct CategoryCase {
    const char *path;
    TeslaCamCategory::Case expected;
};

class CategoryFromPath : public ::testing::TestWithParam<CategoryCase>
{
};

TEST_P(CategoryFromPath, FollowsPrecedence)
{
    // fromPath matches whole path components, ignoring case. Saved wins over recent whichever
    // comes first, and sentry wins over recent. Components that only contain a category word fall
    // back to all.
    EXPECT_EQ(TeslaCamCategory::fromPath(QString::fromUtf8(GetParam().path)), GetParam().expected)
        << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CategoryFromPath,
    ::testing::Values(CategoryCase{"/a/TeslaCam/SentryClips/2024-05-01_12-30-45", TeslaCamCategory::sentry},
                      CategoryCase{"/a/SavedClips/b/RecentClips/2024", TeslaCamCategory::saved},
                      CategoryCase{"/a/RecentClips/b/SavedClips/2024", TeslaCamCategory::saved},
                      CategoryCase{"/a/RecentClips/SentryClips/x", TeslaCamCategory::sentry},
                      CategoryCase{"/x/SAVEDCLIPS/e", TeslaCamCategory::saved},
                      CategoryCase{"/x/recentclips", TeslaCamCategory::recent},
                      CategoryCase{"/x/SavedClipsBackup/e", TeslaCamCategory::all},
                      CategoryCase{"/x/My SavedClips/e", TeslaCamCategory::all},
                      CategoryCase{"", TeslaCamCategory::all}));

TEST(EnumRawValues, MatchTheStoredTexts)
{
    // The raw texts are stored values, so their order and spelling are checked exactly. Both
    // fromRawValue functions are case-sensitive.
    QStringList categories;
    for (const TeslaCamCategory c : TeslaCamCategory::allCases())
        categories << c.rawValue();
    EXPECT_EQ(categories, QStringList({"All", "Saved", "Sentry", "Recent"}));

    QStringList tabs;
    for (const LibraryTab t : LibraryTab::allCases())
        tabs << t.rawValue();
    EXPECT_EQ(tabs, QStringList({"All", "Saved", "Sentry", "Recent", "Opened", "Imported"}));
    // The raw text Opened maps to recentlyOpened, not to a case named Opened.
    EXPECT_EQ(LibraryTab::fromRawValue("Opened"), LibraryTab(LibraryTab::recentlyOpened));
    EXPECT_FALSE(LibraryTab::fromRawValue("opened"));
    EXPECT_EQ(TeslaCamCategory::fromRawValue("Sentry"), TeslaCamCategory(TeslaCamCategory::sentry));
    EXPECT_FALSE(TeslaCamCategory::fromRawValue("sentry"));
}

// ---- event.json ----

struct MetadataCase {
    const char *json;
    bool hasRecord;
    EventMetadata expected;
};

class EventJson : public ::testing::TestWithParam<MetadataCase>
{
};

TEST_P(EventJson, FillsFieldsByType)
{
    const MetadataCase c = GetParam();
    // fromBytes gives a record for any JSON object, filling each field only when its value has the
    // expected type. Any other top-level value, and unparsable input, give nothing.
    const auto m = EventMetadata::fromBytes(QByteArray(c.json));
    ASSERT_EQ(m.has_value(), c.hasRecord) << c.json;
    if (c.hasRecord) {
        EXPECT_EQ(*m, c.expected) << c.json;
    }
}

// A record with only coordinates set, for the est_lat and est_lon cases.
EventMetadata meta(std::optional<double> lat, std::optional<double> lon = std::nullopt)
{
    EventMetadata m;
    m.latitude = lat;
    m.longitude = lon;
    return m;
}

EventMetadata fullMeta()
{
    EventMetadata m;
    m.timestamp = "2024-05-01T12:30:45";
    m.city = "Oslo";
    m.street = "Karl Johans gate";
    m.latitude = 59.9133;
    m.longitude = -10.75;
    m.reason = "sentry_aware_accel";
    m.camera = "0";
    return m;
}

// Coordinates are taken only from strings holding a whole finite decimal. A bare number,
// surrounding spaces, a comma, empty text, nan, inf and the overflowing 1e999 all leave the field
// empty, while -1e2 gives -100 and +.5 gives 0.5. Wrongly typed text fields are dropped one by
// one, and the record itself stays.
INSTANTIATE_TEST_SUITE_P(
    Files, EventJson,
    ::testing::Values(
        MetadataCase{R"({"timestamp":"2024-05-01T12:30:45","city":"Oslo","street":"Karl Johans gate",
                        "est_lat":"59.9133","est_lon":"-10.75","reason":"sentry_aware_accel","camera":"0"})",
                     true, fullMeta()},
        MetadataCase{"{}", true, EventMetadata{}}, MetadataCase{R"({"est_lat":"37.5"})", true, meta(37.5)},
        MetadataCase{R"({"est_lat":37.5})", true, meta(std::nullopt)},
        MetadataCase{R"({"est_lat":" 37.5"})", true, meta(std::nullopt)},
        MetadataCase{R"({"est_lat":"37.5 "})", true, meta(std::nullopt)},
        MetadataCase{R"({"est_lat":"37,5"})", true, meta(std::nullopt)},
        MetadataCase{R"({"est_lat":""})", true, meta(std::nullopt)},
        MetadataCase{R"({"est_lat":"nan","est_lon":"inf"})", true, meta(std::nullopt)},
        MetadataCase{R"({"est_lat":"1e999"})", true, meta(std::nullopt)},
        MetadataCase{R"({"est_lat":"-1e2","est_lon":"+.5"})", true, meta(-100.0, 0.5)},
        MetadataCase{R"({"city":7,"camera":null,"reason":["x"]})", true, EventMetadata{}},
        MetadataCase{"[]", false, {}}, MetadataCase{"null", false, {}}, MetadataCase{"\"text\"", false, {}},
        MetadataCase{"{", false, {}}, MetadataCase{"", false, {}}));

TEST(EventJsonFile, ReadsOnlyABoundedRegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // load takes the event folder and reads the event.json inside it.
    EXPECT_FALSE(EventMetadata::load(dir.path())) << "no file";

    writeFile(dir.filePath("event.json"), R"({"city":"Bergen"})");
    const auto m = EventMetadata::load(dir.path());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->city, QString("Bergen"));

    // An oversized file is outside input we refuse whole, even when its start is valid JSON.
    QByteArray big = R"({"city":"Bergen","pad":")";
    // The padding alone is 1 << 20, that is 1,048,576 bytes.
    big += QByteArray(1 << 20, 'x');
    big += "\"}";
    writeFile(dir.filePath("event.json"), big);
    EXPECT_FALSE(EventMetadata::load(dir.path()));

    QTemporaryDir other;
    // A directory with that name makes load give nothing, rather than being read as the file.
    ASSERT_TRUE(QDir(other.path()).mkdir("event.json"));
    EXPECT_FALSE(EventMetadata::load(other.path())) << "a folder named event.json";
}

// ---- reason labels and place text ----

struct ReasonCase {
    const char *reason;
    const char *label;
};

class ReasonLabel : public ::testing::TestWithParam<ReasonCase>
{
};

TEST_P(ReasonLabel, MapsKnownAndRewritesOthers)
{
    EventMetadata m;
    m.reason = QString::fromUtf8(GetParam().reason);
    // reasonDisplayName returns an optional. Comparing it with a label also checks that a value is
    // present.
    EXPECT_EQ(m.reasonDisplayName(), QString::fromUtf8(GetParam().label)) << GetParam().reason;
}

// Known reasons map to fixed labels. Other reasons starting with sentry_aware_ become Sentry: plus
// title-cased words, and a user_interaction_ prefix is dropped before title-casing. Anything else
// is title-cased whole, with underscores as spaces. Prefixes match case-sensitively, so the
// upper-case accel reason takes the generic path, and a bare prefix gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Reasons, ReasonLabel,
    ::testing::Values(ReasonCase{"sentry_aware_object_detection", "Sentry: Object Detected"},
                      ReasonCase{"sentry_aware_accel", "Sentry: Impact/Bump"},
                      ReasonCase{"sentry_aware_close_object", "Sentry: Close Object"},
                      ReasonCase{"sentry_aware_dog_mode", "Sentry: Dog Mode"},
                      ReasonCase{"sentry_aware_theft", "Sentry: Theft Attempt"},
                      ReasonCase{"user_interaction_dashcam_multifunction_selected", "Manually Saved"},
                      ReasonCase{"user_interaction_dashcam_panel_save", "Manually Saved"},
                      ReasonCase{"user_interaction_honk_save", "Saved via Honk"},
                      ReasonCase{"sentry_aware_foo_bar", "Sentry: Foo Bar"},
                      ReasonCase{"user_interaction_seat_belt", "Seat Belt"},
                      ReasonCase{"SENTRY_AWARE_ACCEL", "Sentry Aware Accel"},
                      ReasonCase{"vehicle_auto_EMERGENCY", "Vehicle Auto Emergency"}, ReasonCase{"", ""},
                      ReasonCase{"user_interaction_", ""}));

TEST(EventMetadataTexts, AbsentWithoutSource)
{
    // With no reason or place set, both texts are absent rather than empty. locationText joins
    // street and city with a comma, using whichever of the two is set.
    EventMetadata m;
    EXPECT_FALSE(m.reasonDisplayName());
    EXPECT_FALSE(m.locationText());
    m.city = "Oslo";
    EXPECT_EQ(m.locationText(), QString("Oslo"));
    m.street = "Storgata 1";
    EXPECT_EQ(m.locationText(), QString("Storgata 1, Oslo"));
    m.city.reset();
    EXPECT_EQ(m.locationText(), QString("Storgata 1"));
}

// ---- tags ----

TEST(EventTagTable, LabelsNamesAndFavouriteIndexes)
{
    struct Row {
        EventTag tag;
        const char *raw;
        int label;
        const char *name;
        int favorite;
    };
    // Per tag: its position in allCases, raw JSON text, label number, colour name and favourite
    // index. Label numbers do not follow tag order, so each is listed.
    const Row rows[] = {
        {EventTag::red, "red", 6, "Red", 1},          {EventTag::orange, "orange", 7, "Orange", 2},
        {EventTag::yellow, "yellow", 5, "Yellow", 3}, {EventTag::green, "green", 2, "Green", 4},
        {EventTag::blue, "blue", 4, "Blue", 5},       {EventTag::purple, "purple", 3, "Purple", 6},
        {EventTag::gray, "gray", 1, "Gray", 7}};
    ASSERT_EQ(EventTag::allCases().size(), std::size(rows));
    QSet<QRgb> colors;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &r = rows[i];
        EXPECT_EQ(EventTag::allCases()[i], r.tag);
        EXPECT_EQ(r.tag.rawValue(), QString(r.raw));
        EXPECT_EQ(r.tag.finderLabelNumber(), r.label);
        EXPECT_EQ(r.tag.finderColorName(), QString(r.name));
        EXPECT_EQ(r.tag.favoriteNameIndex(), r.favorite);
        EXPECT_TRUE(r.tag.color().isValid());
        colors.insert(r.tag.color().rgb());
        // toJson and fromJson round-trip each tag. fromJson rejects the display name and the label
        // number.
        EXPECT_EQ(EventTag::fromJson(r.tag.toJson()), r.tag);
    }
    EXPECT_EQ(colors.size(), 7) << "every tag has its own colour";
    EXPECT_FALSE(EventTag::fromJson(Json("Red")));
    EXPECT_FALSE(EventTag::fromJson(Json(6)));
}

TEST(EventTagFavourites, NamesOnlyFromAGivenList)
{
    // Names indexed by favourite index: index 0 is never used, and empty strings count as no name.
    const QStringList names = {"", "Urgent", "Orange", "", "Green", "Blue", "Purple", "Archive"};
    EXPECT_EQ(EventTag::finderFavoriteTagName(6, names), QString("Urgent"));  // red, index 1
    EXPECT_EQ(EventTag::finderFavoriteTagName(1, names), QString("Archive")); // gray, index 7
    EXPECT_FALSE(EventTag::finderFavoriteTagName(5, names)) << "empty name at index 3";
    // Label numbers 0 and 8 match no tag, so there is no index to look up.
    EXPECT_FALSE(EventTag::finderFavoriteTagName(0, names));
    EXPECT_FALSE(EventTag::finderFavoriteTagName(8, names));
    EXPECT_FALSE(EventTag::finderFavoriteTagName(1, QStringList{"", "Red", "Orange"})) << "list too short";
    EXPECT_FALSE(EventTag::finderFavoriteTagName(6)) << "this platform has no list of its own";
}

// ---- building a record ----

class ClipModelBuild : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(sys.isValid());
        // A dated folder under TeslaCam/SentryClips with an event.json, so make can derive date,
        // category and metadata from it.
        eventFolder = root.filePath("TeslaCam/SentryClips/2024-05-01_12-30-45");
        ASSERT_TRUE(QDir().mkpath(eventFolder));
        writeFile(eventFolder + "/event.json", R"({"city":"Oslo","reason":"sentry_aware_accel"})");
    }

    QTemporaryDir root;
    QTemporaryDir sys;
    QString eventFolder;
};

TEST_F(ClipModelBuild, FillsEveryFieldFromTheFolder)
{
    // The only mount root does not exist, and the mount table is empty, so this folder does not
    // count as external.
    const VolumeLayout layout = layoutWithRoot("/nonexistent-mount-root", sys.path());
    // x must exist for the .. in the given path to resolve back to eventFolder.
    ASSERT_TRUE(QDir().mkpath(root.filePath("TeslaCam/SentryClips/x")));
    const QString given = root.filePath("TeslaCam/SentryClips/x/../2024-05-01_12-30-45");
    const ClipModel clip = ClipModel::make(given, false, false, std::nullopt, layout);
    // id and cacheKey come out resolved to eventFolder, while folderURL keeps the given text with
    // its x/.. step.
    EXPECT_EQ(clip.id, eventFolder);
    EXPECT_EQ(clip.cacheKey, eventFolder);
    EXPECT_EQ(clip.folderURL, given) << "kept as given";
    EXPECT_EQ(clip.name, "2024-05-01_12-30-45");
    EXPECT_EQ(clip.eventDate, QDateTime(QDate(2024, 5, 1), QTime(12, 30, 45), Qt::LocalTime));
    EXPECT_EQ(clip.category, TeslaCamCategory::sentry);
    ASSERT_TRUE(clip.eventMetadata);
    EXPECT_EQ(clip.eventMetadata->reasonDisplayName(), QString("Sentry: Impact/Bump"));
    EXPECT_FALSE(clip.isExternal);
    EXPECT_FALSE(clip.isOffline);
    EXPECT_FALSE(clip.isMoved);
}

TEST_F(ClipModelBuild, OfflineHasNoMetadataAndNamesDiffer)
{
    const VolumeLayout layout = layoutWithRoot("/nonexistent-mount-root", sys.path());
    const ClipModel online = ClipModel::make(eventFolder, false, false, std::nullopt, layout);
    // The second argument makes the record offline, and then event.json is not read.
    const ClipModel offline = ClipModel::make(eventFolder, true, false, std::nullopt, layout);
    EXPECT_FALSE(offline.eventMetadata);
    EXPECT_TRUE(offline.isOffline);
    // Records differ when the offline flag or the name differs. Built again from the same inputs
    // they are equal and hash alike.
    EXPECT_NE(online, offline);

    // A stored name replaces the folder name as the record's name.
    const ClipModel named = ClipModel::make(eventFolder, false, false, QString("Parking bump"), layout);
    EXPECT_EQ(named.name, "Parking bump");
    EXPECT_NE(named, online);
    EXPECT_EQ(ClipModel::make(eventFolder, false, false, QString(""), layout).name, "")
        << "an empty stored name is still a name";

    const ClipModel again = ClipModel::make(eventFolder, false, false, std::nullopt, layout);
    EXPECT_EQ(again, online);
    EXPECT_EQ(qHash(again), qHash(online));
}

// A folder named by the user keeps the recording's date: from "event.json", else from the clip
// files' names; the folder name's date wins when it has one.
struct RenamedDateCase {
    const char *label;
    const char *folder;
    const char *eventJson; // nullptr: none
    QStringList files;
    std::optional<QDateTime> expected;
};

class RenamedFolderDate : public ::testing::TestWithParam<RenamedDateCase>
{
};

TEST_P(RenamedFolderDate, ComesFromTheFolderTheJsonOrTheFiles)
{
    // Each case builds its own folder, plus event.json and dummy files when listed. The offline
    // build must ignore both and use only the folder name, which gives no date for Test B or Trip.
    const RenamedDateCase &c = GetParam();
    QTemporaryDir root;
    QTemporaryDir sys;
    const QString folder = root.filePath(QString::fromUtf8(c.folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    if (c.eventJson)
        writeFile(folder + "/event.json", c.eventJson);
    for (const QString &file : c.files)
        writeFile(folder + "/" + file, "x");
    const VolumeLayout layout = layoutWithRoot("/nonexistent-mount-root", sys.path());
    EXPECT_EQ(ClipModel::make(folder, false, false, std::nullopt, layout).eventDate, c.expected);
    EXPECT_EQ(ClipModel::make(folder, true, false, std::nullopt, layout).eventDate,
              ClipModel::parseFolderDate(QString::fromUtf8(c.folder)))
        << "offline: the folder name only";
}

// kRecorded matches the JSON timestamp and the dated folder name; kFirstMinute matches the
// 15-38-10 clip file name.
const QDateTime kRecorded(QDate(2024, 5, 1), QTime(15, 47, 58), Qt::LocalTime);
const QDateTime kFirstMinute(QDate(2024, 5, 1), QTime(15, 38, 10), Qt::LocalTime);

INSTANTIATE_TEST_SUITE_P(
    Cases, RenamedFolderDate,
    ::testing::Values(RenamedDateCase{"jsonFirst",
                                      "Test B",
                                      R"({"timestamp":"2024-05-01T15:47:58"})",
                                      {"2024-05-01_15-38-10-front.mp4"},
                                      kRecorded},
                      RenamedDateCase{"firstFileWithoutJson",
                                      "Test B",
                                      nullptr,
                                      {"notes.txt", "2024-05-01_15-39-10-front.MP4",
                                       "2024-05-01_15-38-10-back.mp4", "front.mp4"},
                                      kFirstMinute},
                      RenamedDateCase{"unusableJsonThenFiles",
                                      "Trip",
                                      R"({"timestamp":"yesterday"})",
                                      {"2024-05-01_15-38-10-front.mp4"},
                                      kFirstMinute},
                      RenamedDateCase{
                          "noDateAnywhere", "Trip", nullptr, {"front.mp4", "2024-05-01.txt"}, std::nullopt},
                      RenamedDateCase{"folderNameWins",
                                      "2024-05-01_15-47-58",
                                      R"({"timestamp":"2023-01-01T00:00:00"})",
                                      {},
                                      kRecorded}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(ClipModelBuild, ExternalBelowAMountRootOrOnRemovableMedia)
{
    // Below a mount root, with a volume name component: external without asking the disk.
    const VolumeLayout underRoot = layoutWithRoot(root.path(), sys.path());
    // A path one component below the mount root is external; the root itself is not.
    EXPECT_TRUE(ClipModel::isOnExternalVolume(root.filePath("Drive/x"), underRoot));
    EXPECT_FALSE(ClipModel::isOnExternalVolume(root.path(), underRoot)) << "the root itself";
    // make marks even an offline event external, from its path alone.
    EXPECT_TRUE(
        ClipModel::make(root.filePath("Gone/2024-05-01_12-30-45"), true, false, std::nullopt, underRoot)
            .isExternal)
        << "computed for offline events too";

    // Elsewhere, the removable flag of the volume's disk decides.
    ASSERT_TRUE(QDir().mkpath(sys.filePath("sdz")));
    // The fake sys tree gives disk sdz device number 8:240 and a removable flag of 1.
    writeFile(sys.filePath("sdz/dev"), "8:240\n");
    writeFile(sys.filePath("sdz/removable"), "1\n");
    // A line in the mountinfo layout that maps device 8:240 onto root, so eventFolder resolves to
    // disk sdz. The mount root listed does not exist, so only the disk's flag can decide.
    const QString mountInfo =
        QString("36 35 8:240 / %1 rw,relatime shared:1 - vfat /dev/sdz rw\n").arg(root.path());
    const VolumeLayout removable(
        {"/nonexistent-mount-root"}, [mountInfo] { return mountInfo; }, sys.path());
    EXPECT_TRUE(ClipModel::isOnExternalVolume(eventFolder, removable));

    // With the flag set to 0, the same path is no longer external.
    writeFile(sys.filePath("sdz/removable"), "0\n");
    EXPECT_FALSE(ClipModel::isOnExternalVolume(eventFolder, removable));
    EXPECT_FALSE(ClipModel::isOnExternalVolume(root.filePath("missing"), removable))
        << "unknown is not external";
}

} // namespace event_record_test
