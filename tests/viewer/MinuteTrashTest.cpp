// The minute list of the trash dialog and the file moves behind it, on temporary folders with a
// temporary home Trash.
#include "viewer/MinuteTrash.h"
#include "platform/Trash.h"
#include "support/ReadOnlyFolder.h"
#include "viewer/MinuteTrashJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace minute_trash_test
{

using namespace minutetrash;

namespace
{

const QStringList kThreeMinutes{"2024-05-01_10-00", "2024-05-01_10-01", "2024-05-01_10-02"};

WorkInputs threeMinutesOfSixty()
{
    WorkInputs w;
    w.minuteKeys = kThreeMinutes;
    for (const QString &k : kThreeMinutes)
        w.durations[k] = MediaTime(60 * 600, 600);
    w.sourceDuration = MediaTime(180 * 600, 600);
    w.duration = w.sourceDuration;
    return w;
}

EditSegment minuteTrashSegment(double start, std::optional<double> end, const QString &camera,
                               float speed = 1.0f)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = MediaTime::fromSeconds(start, 600);
    if (end)
        s.endTime = MediaTime::fromSeconds(*end, 600);
    s.cameraLabel = camera;
    s.speed = speed;
    return s;
}

struct Flags {
    bool inOut, edit, plate;
};

std::vector<Flags> flagsOf(const WorkInputs &w)
{
    std::vector<Flags> out;
    for (const MinuteRow &r : buildRows(w, {}))
        out.push_back({r.hasInOut, r.hasEdit, r.hasPlate});
    return out;
}

bool writeMinuteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readMinuteFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Every flag compares in source time: an edit marks the minutes its own source range covers, In
// and Out and keyframes mark the minutes under them through the edit. A minute an edit uses is
// never preselected.
TEST(MinuteTrashRows, FlagsCompareInSourceTime)
{
    struct Case {
        const char *what;
        std::function<void(WorkInputs &)> set;
        std::vector<Flags> expected;
    } cases[] = {
        {"nothing: no flag (every minute is played)", [](WorkInputs &) {}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        // Source 60-120 on Front, then source 120-180 on Rear: the edited segment plays the third
        // minute, though it sits at 60-120 on the timeline.
        {"another camera's segment marks its own minute",
         [](WorkInputs &w) {
             w.segments = {minuteTrashSegment(60, 120, "Front"), minuteTrashSegment(120, 180, "Rear")};
             w.duration = MediaTime(120 * 600, 600);
         },
         {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
        // A replay of source 10-20 inserted after the first minute marks the first minute.
        {"a replay marks the minute it replays",
         [](WorkInputs &w) {
             EditSegment replay = minuteTrashSegment(10, 20, "Rear");
             replay.replaySourceStart = MediaTime::fromSeconds(10, 600);
             w.segments = {minuteTrashSegment(0, 60, "Front"), replay,
                           minuteTrashSegment(60, std::nullopt, "Front")};
         },
         {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}}},
        // The edit starts at source 60: timeline 10-20 is source 70-80, in the second minute.
        {"In and Out through the edit",
         [](WorkInputs &w) {
             w.segments = {minuteTrashSegment(60, std::nullopt, "Front")};
             w.inPoint = MediaTime::fromSeconds(10, 600);
             w.outPoint = MediaTime::fromSeconds(20, 600);
         },
         {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
        {"In and Out without segments read the timeline as source",
         [](WorkInputs &w) {
             w.inPoint = MediaTime::fromSeconds(70, 600);
             w.outPoint = MediaTime::fromSeconds(80, 600);
         },
         {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
        // At speed 2 from source 0, timeline 40-50 is source 80-100.
        {"In and Out at double speed",
         [](WorkInputs &w) {
             w.segments = {minuteTrashSegment(0, std::nullopt, "Front", 2.0f)};
             w.inPoint = MediaTime::fromSeconds(40, 600);
             w.outPoint = MediaTime::fromSeconds(50, 600);
         },
         {{0, 1, 0}, {1, 1, 0}, {0, 1, 0}}},
        // A keyframe at timeline 5 of an edit starting at source 125 lies in the third minute.
        {"keyframes through the edit",
         [](WorkInputs &w) {
             w.segments = {minuteTrashSegment(125, std::nullopt, "Front")};
             PlateTrack t;
             t.keyframes = {{QRectF(0, 0, 0.1, 0.1), MediaTime::fromSeconds(5, 600)}};
             w.plateTracks = {t};
         },
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
        {"a keyframe on a boundary marks both minutes",
         [](WorkInputs &w) {
             PlateTrack t;
             t.keyframes = {{QRectF(), MediaTime::fromSeconds(60, 600)}};
             w.plateTracks = {t};
         },
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 0}}},
        {"In and Out on one instant at a boundary mark none",
         [](WorkInputs &w) {
             w.inPoint = MediaTime::fromSeconds(60, 600);
             w.outPoint = MediaTime::fromSeconds(60, 600);
             w.segments = {minuteTrashSegment(0, std::nullopt, "Front")};
         },
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"an edited range touching a boundary marks only its minute",
         [](WorkInputs &w) {
             w.segments = {minuteTrashSegment(0, 60, "Front"), minuteTrashSegment(60, 120, "Front", 2)};
         },
         {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
    };
    for (const Case &c : cases) {
        WorkInputs w = threeMinutesOfSixty();
        c.set(w);
        const auto got = flagsOf(w);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].inOut, c.expected[i].inOut) << c.what << " minute " << i;
            EXPECT_EQ(got[i].edit, c.expected[i].edit) << c.what << " minute " << i;
            EXPECT_EQ(got[i].plate, c.expected[i].plate) << c.what << " minute " << i;
        }
        // Used minutes are left out of the default selection.
        const auto rows = buildRows(w, {});
        const QSet<QString> chosen = defaultSelection(rows);
        for (const MinuteRow &r : rows)
            EXPECT_EQ(chosen.contains(r.id), !r.inUse()) << c.what;
    }
}

TEST(MinuteTrashRows, ListingNotesAndTheButton)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    for (const char *name :
         {"2024-05-01_10-00-front.mp4", "2024-05-01_10-00-back.MOV", "2024-05-01_10-01-front.mp4",
          "2024-05-01_10-00-front.txt", "short-front.mp4", ".2024-05-01_10-00-left.mp4"})
        ASSERT_TRUE(writeMinuteFile(f + "/" + name, "12345"));
    const auto files = listMinuteFiles(f);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("2024-05-01_10-00").paths.size(), 2);
    EXPECT_EQ(files.at("2024-05-01_10-00").size, 10);
    WorkInputs w = threeMinutesOfSixty();
    const auto rows = buildRows(w, files);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].segmentNumber, 1);
    EXPECT_EQ(rows[2].urls.size(), 0) << "a minute whose files are gone still has its row";
    EXPECT_EQ(rows[2].totalSize, 0);

    // In and Out over the first minute: the other two are unused.
    w.inPoint = MediaTime::fromSeconds(10, 600);
    w.outPoint = MediaTime::fromSeconds(20, 600);
    const auto unused = buildRows(w, files);
    QSet<QString> two = defaultSelection(unused);
    EXPECT_EQ(two, (QSet<QString>{kThreeMinutes[1], kThreeMinutes[2]}));
    EXPECT_TRUE(canMoveToTrash(unused, two, false));
    EXPECT_FALSE(canMoveToTrash(unused, two, true));
    EXPECT_FALSE(canMoveToTrash(unused, {}, false));
    EXPECT_EQ(footerNote(unused, two), "Files go to the system Trash and can be restored from there.");
    EXPECT_EQ(selectedTotalSize(unused, two), 5);
    std::vector<MinuteRow> used = unused;
    used[1].hasEdit = true;
    EXPECT_EQ(footerNote(used, two), "Some selected minutes contain work that will be lost.");
    const std::vector<MinuteRow> one{rows[0]};
    EXPECT_EQ(footerNote(one, {}), "At least one minute-block must stay in the event folder.");
    EXPECT_FALSE(canMoveToTrash(one, {rows[0].id}, false));
}

// An event whose camera files lie in a sub-folder: the viewer plays them, so the rows list them
// (with their sizes) and the dialog can move them.
TEST(MinuteTrashRows, FilesInASubFolderAreTheMinutesFiles)
{
    QTemporaryDir dir;
    const QString event = dir.filePath("2024-05-01_10-00-00");
    const QString clips = event + "/clips";
    ASSERT_TRUE(QDir().mkpath(clips));
    for (const char *name :
         {"2024-05-01_10-00-front.mp4", "2024-05-01_10-00-back.mp4", "2024-05-01_10-01-front.mp4"})
        ASSERT_TRUE(writeMinuteFile(clips + "/" + name, "1234"));
    const CameraSources sources = CameraSources::resolve(event);
    ASSERT_EQ(sources.availableMinuteKeys, (QStringList{"2024-05-01_10-00", "2024-05-01_10-01"}));

    const std::map<QString, QStringList> named = minuteFilesOf(sources);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named.at("2024-05-01_10-00"),
              (QStringList{clips + "/2024-05-01_10-00-back.mp4", clips + "/2024-05-01_10-00-front.mp4"}));
    for (const auto &files : {statMinuteFiles(named), listMinuteFiles(event)}) {
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files.at("2024-05-01_10-00").paths.size(), 2);
        EXPECT_EQ(files.at("2024-05-01_10-00").size, 8);
        EXPECT_EQ(files.at("2024-05-01_10-01").size, 4);
    }
    WorkInputs w = threeMinutesOfSixty();
    w.minuteKeys = sources.availableMinuteKeys;
    const auto rows = buildRows(w, statMinuteFiles(named));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].urls.size(), 2);
    EXPECT_EQ(rows[1].urls, QStringList{clips + "/2024-05-01_10-01-front.mp4"});
}

TEST(MinuteTrashRecovery, RestoredNamesAndCameraFiles)
{
    struct Name {
        const char *trash, *restored;
    } names[] = {
        {"2024-05-01_10-00-front 2.mp4", "2024-05-01_10-00-front.mp4"},
        {"2024-05-01_10-00-front.2.mp4", "2024-05-01_10-00-front.mp4"},
        {"2024-05-01_10-00-front 12.mp4", "2024-05-01_10-00-front.mp4"},
        {"clip12.mp4", "clip12.mp4"}, // digits without a blank stay
        {"a 1 2.mp4", "a 1.mp4"},     // only the last suffix goes
        {"notes 3", "notes"},         // no extension
        {"2024-05-01_10-00-front.mp4", "2024-05-01_10-00-front.mp4"},
    };
    for (const Name &n : names)
        EXPECT_EQ(restoredName(n.trash), n.restored) << n.trash;

    const QString key = "2024-05-01_10-00";
    struct File {
        const char *name;
        bool camera;
    } files[] = {{"2024-05-01_10-00-front.mp4", true},   {"2024-05-01_10-00-left_pillar.MOV", true},
                 {"2024-05-01_10-00-front.mkv", false},  {"2024-05-01_10-00-evil.mp4", false},
                 {"2024-05-01_10-01-front.mp4", false},  {"2024-05-01_10-00.mp4", false},
                 {"2024-05-01_10-00-front-x.mp4", false}};
    for (const File &f : files)
        EXPECT_EQ(isCameraFileOf(f.name, key), f.camera) << f.name;
    EXPECT_EQ(recoveryErrorText(1), "Could not recover 1 file(s). Check that they are still in the Trash.");
}

// The files go to the home Trash with their .trashinfo and come back byte for byte under their
// own names; a minute that cannot go whole stays whole.
TEST(MinuteTrashFiles, RoundTripAndAMinuteThatCannotGoWhole)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    const QString event = dir.filePath("2024-05-01_10-00-00");
    ASSERT_TRUE(QDir().mkpath(event));
    const QString a1 = event + "/2024-05-01_10-00-front.mp4", a2 = event + "/2024-05-01_10-00-back.mp4";
    const QString b1 = event + "/2024-05-01_10-01-front.mp4", b2 = event + "/2024-05-01_10-01-back.mp4";
    for (const QString &p : {a1, a2, b1})
        ASSERT_TRUE(writeMinuteFile(p, p.toUtf8()));
    // Minute B lists a file that is not there: it cannot go whole, so its front file stays.
    const TrashOutcome out =
        trashMinuteFiles({{"2024-05-01_10-00", {a1, a2}}, {"2024-05-01_10-01", {b1, b2}}});
    EXPECT_EQ(out.trashedKeys, QStringList{"2024-05-01_10-00"});
    ASSERT_EQ(out.trashedPaths.size(), 2);
    ASSERT_EQ(out.failures.size(), 1);
    EXPECT_TRUE(out.failures[0].startsWith("2024-05-01_10-01-back.mp4: ")) << out.failures[0].toStdString();
    EXPECT_TRUE(QFile::exists(b1)) << "the part of the minute that went came back";
    EXPECT_FALSE(QFile::exists(a1));
    const QString trash = Trash::homeTrashPath();
    for (const QString &p : out.trashedPaths) {
        EXPECT_TRUE(p.startsWith(trash + "/files/")) << p.toStdString();
        EXPECT_EQ(Trash::originalPath(p).value_or(QString()), event + "/" + QFileInfo(p).fileName());
    }
    EXPECT_EQ(trashErrorMessage(QStringList(12, "x: y")).count('\n'), 2 + 7);

    // Recorded mode: both files back, byte for byte, and no .trashinfo left.
    TrashUndoSnapshot snapshot;
    snapshot.trashedKeys = out.trashedKeys;
    snapshot.trashedFilePaths = out.trashedPaths;
    RecoverOutcome back = recoverMinuteFiles(snapshot, event);
    EXPECT_TRUE(back.failedNames.isEmpty()) << back.failedNames.join(",").toStdString();
    EXPECT_EQ(readMinuteFile(a1), a1.toUtf8());
    EXPECT_EQ(readMinuteFile(a2), a2.toUtf8());
    EXPECT_TRUE(QDir(trash + "/info").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(back.stillInTrash.isEmpty());

    // Search mode (no recorded paths): only this folder's camera files of the trashed minutes.
    const TrashOutcome again = trashMinuteFiles({{"2024-05-01_10-00", {a1, a2}}});
    ASSERT_EQ(again.trashedPaths.size(), 2);
    const QString other = dir.filePath("other/2024-05-01_10-00-00");
    ASSERT_TRUE(QDir().mkpath(other));
    const QString stranger = other + "/2024-05-01_10-00-left_pillar.mp4";
    ASSERT_TRUE(writeMinuteFile(stranger, "other event"));
    ASSERT_TRUE(Trash::moveToTrash(stranger).ok());
    TrashUndoSnapshot search;
    search.trashedKeys = {"2024-05-01_10-00"};
    back = recoverMinuteFiles(search, event);
    EXPECT_TRUE(back.failedNames.isEmpty());
    EXPECT_EQ(back.recoveredFiles.size(), 2);
    EXPECT_TRUE(QFile::exists(a1) && QFile::exists(a2));
    EXPECT_FALSE(QFile::exists(event + "/2024-05-01_10-00-left_pillar.mp4")) << "another folder's file stays";
}

// A minute with no file to move has not gone: it is a failure, and no edit may be remapped for it.
TEST(MinuteTrashFiles, AMinuteWithoutFilesIsNotTrashed)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    const QString event = dir.filePath("2024-05-01_10-00-00");
    ASSERT_TRUE(QDir().mkpath(event));
    const QString a1 = event + "/2024-05-01_10-00-front.mp4";
    ASSERT_TRUE(writeMinuteFile(a1, "front"));
    const TrashOutcome out = trashMinuteFiles({{"2024-05-01_10-00", {a1}}, {"2024-05-01_10-01", {}}});
    EXPECT_EQ(out.trashedKeys, QStringList{"2024-05-01_10-00"});
    EXPECT_EQ(out.trashedPaths.size(), 1);
    ASSERT_EQ(out.failures.size(), 1);
    EXPECT_TRUE(out.failures[0].startsWith("2024-05-01_10-01: ")) << out.failures[0].toStdString();

    const TrashOutcome none = trashMinuteFiles({{"2024-05-01_10-02", {}}});
    EXPECT_TRUE(none.trashedKeys.isEmpty());
    EXPECT_EQ(none.failures.size(), 1);
}

// Recorded paths are only taken from a Trash's files folder, only regular files, and never
// replace a file in the event folder; a taken name comes back under its Trash name.
TEST(MinuteTrashFiles, RecoveryRefusesForeignPathsAndNeverReplaces)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    const QString event = dir.filePath("2024-05-01_10-00-00");
    ASSERT_TRUE(QDir().mkpath(event));
    const QString front = event + "/2024-05-01_10-00-front.mp4";
    ASSERT_TRUE(writeMinuteFile(front, "first"));
    const Trash::Result first = Trash::moveToTrash(front);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(writeMinuteFile(front, "second"));
    const Trash::Result second = Trash::moveToTrash(front);
    ASSERT_TRUE(second.ok());
    EXPECT_NE(first.trashedPath, second.trashedPath);
    // Something else now has the name in the event folder.
    ASSERT_TRUE(writeMinuteFile(front, "newer"));
    const QString outside = dir.filePath("elsewhere/2024-05-01_10-00-back.mp4");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).path()));
    ASSERT_TRUE(writeMinuteFile(outside, "not in a trash"));

    TrashUndoSnapshot snapshot;
    snapshot.trashedKeys = {"2024-05-01_10-00"};
    snapshot.trashedFilePaths = {outside, second.trashedPath, Trash::homeTrashPath() + "/files/gone.mp4"};
    const RecoverOutcome out = recoverMinuteFiles(snapshot, event);
    EXPECT_EQ(out.failedNames, (QStringList{"2024-05-01_10-00-back.mp4", "gone.mp4"}));
    EXPECT_TRUE(QFile::exists(outside)) << "a path outside the Trash is never moved";
    EXPECT_FALSE(QFile::exists(event + "/2024-05-01_10-00-back.mp4"));
    EXPECT_EQ(readMinuteFile(front), "newer") << "never replaced";
    // The restored name was taken: back under its name in the Trash.
    const QString asNamed = event + "/" + QFileInfo(second.trashedPath).fileName();
    EXPECT_EQ(readMinuteFile(asNamed), "second");
    EXPECT_TRUE(out.stillInTrash.isEmpty());
}

TEST(MinuteTrashSnapshot, PendingFinalAndRecoveredRules)
{
    const std::vector<EditSegment> edit{minuteTrashSegment(0, std::nullopt, "Front")};
    const std::vector<EditSegment> later{minuteTrashSegment(0, 30, "Rear")};
    // First trash: the current edit, the selected keys, no paths yet.
    TrashUndoSnapshot pending =
        pendingSnapshot(std::nullopt, false, kThreeMinutes, edit, {}, MediaTime(600, 600), std::nullopt,
                        {"2024-05-01_10-02", "2024-05-01_10-00"});
    EXPECT_EQ(pending.trashedKeys, (QStringList{"2024-05-01_10-00", "2024-05-01_10-02"}));
    EXPECT_TRUE(pending.trashedFilePaths.isEmpty());
    ASSERT_TRUE(pending.inPointStored);
    EXPECT_FALSE(pending.outPointStored);
    // Only the minutes that went are kept, with their paths; nothing went: no snapshot.
    TrashOutcome outcome;
    outcome.trashedKeys = {"2024-05-01_10-02"};
    outcome.trashedPaths = {"/t/files/a.mp4"};
    const auto stored = finalSnapshot(pending, std::nullopt, false, outcome);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->trashedKeys, QStringList{"2024-05-01_10-02"});
    EXPECT_EQ(stored->trashedFilePaths, QStringList{"/t/files/a.mp4"});
    EXPECT_FALSE(finalSnapshot(pending, std::nullopt, false, TrashOutcome{}));

    // A second trash while the first minutes are still gone keeps the first snapshot in it: its
    // edit and its recorded paths, so nothing trashed earlier becomes unrecoverable.
    const QStringList afterFirst{"2024-05-01_10-00", "2024-05-01_10-01"};
    const TrashUndoSnapshot second = pendingSnapshot(stored, true, afterFirst, later, {}, std::nullopt,
                                                     std::nullopt, {"2024-05-01_10-01"});
    EXPECT_EQ(second.editSegments, edit);
    TrashOutcome secondOutcome;
    secondOutcome.trashedKeys = {"2024-05-01_10-01"};
    secondOutcome.trashedPaths = {"/t/files/b.mp4"};
    const auto merged = finalSnapshot(second, stored, true, secondOutcome);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->trashedKeys, (QStringList{"2024-05-01_10-01", "2024-05-01_10-02"}));
    EXPECT_EQ(merged->trashedFilePaths, (QStringList{"/t/files/a.mp4", "/t/files/b.mp4"}));
    EXPECT_EQ(merged->editSegments, edit);
    // Nothing went the second time: the first snapshot stays as it was.
    EXPECT_EQ(finalSnapshot(second, stored, true, TrashOutcome{}), stored);

    // The first trash's files were emptied from the Trash: the second trash starts afresh (its
    // own edit, only its own minutes and paths), so its recovery can work.
    const TrashUndoSnapshot afresh = pendingSnapshot(stored, false, afterFirst, later, {}, std::nullopt,
                                                     std::nullopt, {"2024-05-01_10-01"});
    EXPECT_EQ(afresh.editSegments, later);
    EXPECT_EQ(afresh.trashedKeys, QStringList{"2024-05-01_10-01"});
    const auto alone = finalSnapshot(afresh, stored, false, secondOutcome);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->trashedKeys, QStringList{"2024-05-01_10-01"});
    EXPECT_EQ(alone->trashedFilePaths, QStringList{"/t/files/b.mp4"});
    EXPECT_EQ(alone->editSegments, later);

    // Recovered: every key back and none of the snapshot's files still in the Trash.
    EXPECT_TRUE(snapshotRecovered(*merged, kThreeMinutes, false));
    EXPECT_FALSE(snapshotRecovered(*merged, afterFirst, false));
    EXPECT_FALSE(snapshotRecovered(*merged, kThreeMinutes, true));
}

// Minutes of 2 s; the edit's In point marks 0.5 s into the last minute throughout.
TEST(MinuteTrashSnapshot, TheLatestEditIsWhatComesBackAndAnUnlandedRemapIsMade)
{
    MinuteDurations durations;
    for (const QString &k : kThreeMinutes)
        durations[k] = MediaTime(2 * 600, 600);
    const auto edit = [](double start, double in) {
        EditState e;
        e.segments = {minuteTrashSegment(start, std::nullopt, "Front")};
        e.inPoint = MediaTime::fromSeconds(in, 600);
        return e;
    };
    const EditState whole = edit(0, 4.5);
    TrashUndoSnapshot older;
    older.editSegments = whole.segments;
    older.inPointStored = StoredTime::from(*whole.inPoint);
    older.trashedKeys = {kThreeMinutes[0]};
    older.liveEditDigest = "left by the first trash";
    const QStringList afterFirst = kThreeMinutes.mid(1);
    const EditState between = edit(0, 2.5); // made on the event without the first minute

    // A second trash: the older edit stays while the edit is the one the first trash left; an
    // edit made since replaces it, with the minutes it was made without.
    const TrashUndoSnapshot same =
        pendingSnapshot(older, true, afterFirst, between.segments, {}, between.inPoint, std::nullopt,
                        {kThreeMinutes[1]}, "left by the first trash");
    EXPECT_EQ(same.editSegments, whole.segments);
    EXPECT_TRUE(same.editWithoutKeys.isEmpty());
    const TrashUndoSnapshot edited =
        pendingSnapshot(older, true, afterFirst, between.segments, {}, between.inPoint, std::nullopt,
                        {kThreeMinutes[1]}, "changed since");
    EXPECT_EQ(edited.editSegments, between.segments);
    EXPECT_EQ(edited.inPointStored, StoredTime::from(*between.inPoint));
    EXPECT_EQ(edited.editWithoutKeys, QStringList{kThreeMinutes[0]});
    EXPECT_EQ(edited.trashedKeys, (QStringList{kThreeMinutes[0], kThreeMinutes[1]}));

    // A whole recovery: the snapshot's edit while the stored one is as the trash left it, carried
    // over the minute it was made without; the stored one once the user changed it, carried over
    // every minute it lacks. Either way the In point stays on its frame.
    TrashUndoSnapshot recorded = edited;
    recorded.liveEditDigest = "left by the second trash";
    recorded.liveEditWithout = {kThreeMinutes[0], kThreeMinutes[1]};
    const EditState kept =
        recoveredEdit(recorded, "left by the second trash", edit(0, 0.5), kThreeMinutes, durations, "Front");
    EXPECT_NEAR(kept.segments.front().startTime.seconds(), 2, 1e-6);
    EXPECT_NEAR(kept.sourceTime(*kept.inPoint).seconds(), 4.5, 1e-6);
    const EditState latest =
        recoveredEdit(recorded, "changed since", edit(0, 0.2), kThreeMinutes, durations, "Front");
    EXPECT_NEAR(latest.segments.front().startTime.seconds(), 4, 1e-6);
    EXPECT_NEAR(latest.sourceTime(*latest.inPoint).seconds(), 4.2, 1e-6);
    recorded.liveEditDigest.clear(); // a record from before digests: its own edit
    EXPECT_EQ(recoveredEdit(recorded, "changed since", edit(0, 0.2), kThreeMinutes, durations, "Front"),
              kept);

    // A trash that stopped half way: the minutes it moved whole count, the others are its no more.
    TrashUndoSnapshot pending = older;
    pending.trashedKeys = kThreeMinutes.mid(0, 2);
    std::vector<MinuteFilesToTrash> moving{{kThreeMinutes[1], {"/e/b.mp4"}}};
    pending.journal = startJournal(kThreeMinutes, durations, "before", moving);
    TrashOutcome went;
    went.trashedKeys = {kThreeMinutes[1]};
    went.trashedPaths = {"/t/files/b.mp4"};
    const auto settled = settledSnapshot(pending, went);
    ASSERT_TRUE(settled && settled->journal);
    EXPECT_EQ(settled->trashedKeys, (QStringList{kThreeMinutes[0], kThreeMinutes[1]}));
    EXPECT_EQ(settled->trashedFilePaths, QStringList{"/t/files/b.mp4"});
    EXPECT_TRUE(settled->journal->ended);
    EXPECT_EQ(settled->journal->movedKeys, QStringList{kThreeMinutes[1]});
    const auto none = settledSnapshot(pending, TrashOutcome{});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->trashedKeys, QStringList{kThreeMinutes[0]}) << "the older minutes keep their record";
    pending.trashedKeys = {kThreeMinutes[1]};
    EXPECT_FALSE(settledSnapshot(pending, TrashOutcome{})) << "nothing trashed: no record";

    // Its remap of the stored edit, when that never reached the disk: made once, and only on the
    // edit it was meant for, while its minute is gone.
    TrashUndoSnapshot ended = *settled;
    ended.journal->movedKeys = {kThreeMinutes[0]};
    const auto remapped = unlandedRemap(ended, "before", whole, afterFirst, "Front");
    ASSERT_TRUE(remapped && remapped->inPoint);
    EXPECT_NEAR(remapped->inPoint->seconds(), 2.5, 1e-6);
    EXPECT_FALSE(unlandedRemap(ended, "another edit", whole, afterFirst, "Front"));
    EXPECT_FALSE(unlandedRemap(ended, "before", whole, kThreeMinutes, "Front")) << "its minute is back";
    ended.liveEditDigest = "before"; // the remap changed nothing
    EXPECT_FALSE(unlandedRemap(ended, "before", whole, afterFirst, "Front"));
}

TEST(MinuteTrashSnapshot, OneOperationPerFolder)
{
    const quint64 first = FolderOperations::tryBegin("/events/a");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(FolderOperations::tryBegin("/events/a/"), 0u) << "the same folder, spelled another way";
    const quint64 other = FolderOperations::tryBegin("/events/b");
    EXPECT_NE(other, 0u);
    FolderOperations::end("/events/a", first + 1000); // a stale ticket frees nothing
    EXPECT_TRUE(FolderOperations::isBusy("/events/a"));
    FolderOperations::end("/events/a", first);
    EXPECT_FALSE(FolderOperations::isBusy("/events/a"));
    FolderOperations::end("/events/b", other);
}

} // namespace minute_trash_test
