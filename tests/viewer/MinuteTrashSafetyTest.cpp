// What keeps trashed minutes recoverable: the minutes an edit plays stay out of the default
// choice, every file of a minute goes with it, a recorded Trash path is taken only when its
// .trashinfo names this event and file, files come back where they were (sub-folders too), and a
// library reached through a link uses the Trash of the disk its files are on.
#include "model/CameraSources.h"
#include "platform/Trash.h"
#include "support/ReadOnlyFolder.h"
#include "viewer/MinuteTrash.h"
#include "viewer/TrashRemap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace minute_trash_safety_test
{

using namespace minutetrash;

namespace
{

EditSegment playing(double from, std::optional<double> to, float speed = 1.0f)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = MediaTime::fromSeconds(from, 600);
    if (to)
        s.endTime = MediaTime::fromSeconds(*to, 600);
    s.cameraLabel = QStringLiteral("Front");
    s.speed = speed;
    return s;
}

WorkInputs twoMinutesOfTwenty(std::vector<EditSegment> segments)
{
    WorkInputs w;
    w.minuteKeys = {"2024-05-01_10-00", "2024-05-01_10-01"};
    for (const QString &k : w.minuteKeys)
        w.durations[k] = MediaTime(20 * 600, 600);
    w.sourceDuration = MediaTime(40 * 600, 600);
    w.segments = std::move(segments);
    w.duration = w.sourceDuration;
    return w;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Every minute with one file, as the dialog lists them.
std::map<QString, MinuteFiles> oneFileEach(const WorkInputs &w)
{
    std::map<QString, MinuteFiles> files;
    for (const QString &k : w.minuteKeys)
        files[k] = {{"/event/" + k + "-front.mp4"}, 1};
    return files;
}

// A minute some segment plays is in use, a trimmed single segment at 1x included. An event
// without an edit plays all its footage, so nothing of it is unused, unless In and Out mark the
// part it uses.
TEST(MinuteTrashSafety, AMinuteTheEditPlaysIsNotPreselected)
{
    struct Case {
        const char *what;
        std::vector<EditSegment> segments;
        std::optional<std::pair<double, double>> inOut;
        std::vector<bool> played;
        std::vector<bool> chosen;
    } cases[] = {
        {"one Front segment at 1x playing source 25-35", {playing(25, 35)}, {}, {false, true}, {true, false}},
        {"no segments", {}, {}, {true, true}, {false, false}},
        {"the untouched edit", {playing(0, std::nullopt)}, {}, {true, true}, {false, false}},
        {"the untouched edit with its end written out", {playing(0, 40)}, {}, {true, true}, {false, false}},
        {"the untouched edit, In and Out in the first minute",
         {playing(0, std::nullopt)},
         {{2, 8}},
         {false, false},
         {false, true}},
        {"a segment ending on the boundary", {playing(5, 20)}, {}, {true, false}, {false, true}},
        {"two segments, the second minute cut out",
         {playing(0, 10), playing(12, 18)},
         {},
         {true, false},
         {false, true}},
    };
    for (const Case &c : cases) {
        WorkInputs w = twoMinutesOfTwenty(c.segments);
        if (c.inOut) {
            w.inPoint = MediaTime::fromSeconds(c.inOut->first, 600);
            w.outPoint = MediaTime::fromSeconds(c.inOut->second, 600);
        }
        const auto rows = buildRows(w, oneFileEach(w));
        ASSERT_EQ(rows.size(), 2u) << c.what;
        const QSet<QString> chosen = defaultSelection(rows);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].isPlayed, c.played[i]) << c.what << " minute " << i;
            EXPECT_FALSE(rows[i].hasEdit) << c.what << ": the badge stays for edited segments only";
            EXPECT_EQ(chosen.contains(rows[i].id), c.chosen[i]) << c.what << " minute " << i;
        }
        EXPECT_EQ(canMoveToTrash(rows, chosen, false), !chosen.isEmpty()) << c.what;
    }
    const WorkInputs trimmed = twoMinutesOfTwenty({playing(25, 35)});
    const auto rows = buildRows(trimmed, oneFileEach(trimmed));
    EXPECT_EQ(footerNote(rows, {rows[1].id}), "Some selected minutes contain work that will be lost.");
}

// At least one minute with files stays in the folder, whatever the edit and the choice.
TEST(MinuteTrashSafety, AMinuteAlwaysStaysInTheFolder)
{
    const QString stays = "At least one minute-block must stay in the event folder.";
    WorkInputs w = twoMinutesOfTwenty({playing(0, std::nullopt)});
    w.minuteKeys.push_back("2024-05-01_10-02");
    w.durations["2024-05-01_10-02"] = MediaTime(20 * 600, 600);
    std::map<QString, MinuteFiles> files = oneFileEach(w);
    files.erase("2024-05-01_10-02"); // its files went meanwhile
    const auto rows = buildRows(w, files);
    ASSERT_EQ(rows.size(), 3u);
    const QString a = rows[0].id, b = rows[1].id, gone = rows[2].id;
    struct Case {
        const char *what;
        QSet<QString> selected;
        bool moves;
    } cases[] = {
        {"nothing", {}, false},
        {"one of two minutes with files", {a}, true},
        {"both minutes with files", {a, b}, false},
        {"every minute", {a, b, gone}, false},
        {"one with files and the one without", {b, gone}, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(canMoveToTrash(rows, c.selected, false), c.moves) << c.what;
        EXPECT_EQ(leavesAMinute(rows, c.selected), c.moves || c.selected.isEmpty()) << c.what;
        if (!c.selected.isEmpty()) {
            EXPECT_EQ(footerNote(rows, c.selected) == stays, !c.moves) << c.what;
        }
    }
}

// Every regular video file carrying the minute's prefix goes with the minute (an extra camera
// the viewer does not show); a link does not.
TEST(MinuteTrashSafety, EveryFileOfAMinuteGoesWithIt)
{
    QTemporaryDir dir;
    const QString event = dir.filePath("2024-05-01_10-00-00");
    ASSERT_TRUE(QDir().mkpath(event));
    for (const char *name : {"2024-05-01_10-00-front.mp4", "2024-05-01_10-00-back.mp4",
                             "2024-05-01_10-00-cabin.mp4", "2024-05-01_10-01-front.mp4"})
        ASSERT_TRUE(writeFile(event + "/" + name, "1234"));
    ASSERT_TRUE(
        QFile::link(event + "/2024-05-01_10-01-front.mp4", event + "/2024-05-01_10-00-left_repeater.mp4"));
    const auto files = listMinuteFiles(event);
    ASSERT_EQ(files.count("2024-05-01_10-00"), 1u);
    const QStringList paths = files.at("2024-05-01_10-00").paths;
    EXPECT_TRUE(paths.contains(event + "/2024-05-01_10-00-cabin.mp4")) << paths.join(",").toStdString();
    EXPECT_FALSE(paths.contains(event + "/2024-05-01_10-00-left_repeater.mp4")) << "a link stays";
    EXPECT_EQ(paths.size(), 3);
    EXPECT_EQ(files.at("2024-05-01_10-00").size, 12);
}

// Event A's minute trashed, the Trash emptied, the same minute of event B trashed (it gets the
// same name in the Trash): recovering A must not take B's footage.
TEST(MinuteTrashSafety, ARecordedPathIsTakenOnlyWhenItsTrashInfoNamesThisEvent)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    const QString a = dir.filePath("A/2024-05-01_10-00-00"), b = dir.filePath("B/2024-05-01_10-00-00");
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    const QString name = "2024-05-01_10-00-front.mp4";
    ASSERT_TRUE(writeFile(a + "/" + name, "A's footage"));
    ASSERT_TRUE(writeFile(b + "/" + name, "B's footage"));
    const TrashOutcome ofA = trashMinuteFiles({{"2024-05-01_10-00", {a + "/" + name}}});
    ASSERT_EQ(ofA.trashedPaths.size(), 1);
    // The Trash is emptied.
    ASSERT_TRUE(QFile::remove(ofA.trashedPaths[0]));
    ASSERT_TRUE(QFile::remove(Trash::homeTrashPath() + "/info/" + name + ".trashinfo"));
    const TrashOutcome ofB = trashMinuteFiles({{"2024-05-01_10-00", {b + "/" + name}}});
    ASSERT_EQ(ofB.trashedPaths, ofA.trashedPaths) << "the Trash gives the free name again";

    TrashUndoSnapshot snapshotOfA;
    snapshotOfA.trashedKeys = {"2024-05-01_10-00"};
    snapshotOfA.trashedFilePaths = ofA.trashedPaths;
    EXPECT_FALSE(filesRemainInTrash(snapshotOfA, a)) << "the file at the recorded path is B's";
    TrashUndoSnapshot snapshotOfB = snapshotOfA;
    EXPECT_TRUE(filesRemainInTrash(snapshotOfB, b));
    const RecoverOutcome back = recoverMinuteFiles(snapshotOfA, a);
    EXPECT_EQ(back.failedNames, QStringList{name});
    EXPECT_FALSE(QFile::exists(a + "/" + name)) << "B's footage never goes into A";
    EXPECT_EQ(readFile(ofB.trashedPaths[0]), "B's footage");
    EXPECT_FALSE(cameFrom(ofB.trashedPaths[0], a));
    EXPECT_TRUE(cameFrom(ofB.trashedPaths[0], b));
}

// Files of an event that lie in a sub-folder come back to it, in recorded and in search mode;
// search matches camera names in any case.
TEST(MinuteTrashSafety, FilesComeBackWhereTheyWere)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    const QString event = dir.filePath("2024-05-01_10-00-00");
    const QString clips = event + "/clips";
    ASSERT_TRUE(QDir().mkpath(clips));
    const QString front = clips + "/2024-05-01_10-00-Front.mp4", back = clips + "/2024-05-01_10-00-back.mp4";
    ASSERT_TRUE(writeFile(front, "front") && writeFile(back, "back"));
    const TrashOutcome out = trashMinuteFiles({{"2024-05-01_10-00", {front, back}}});
    ASSERT_EQ(out.trashedPaths.size(), 2);

    TrashUndoSnapshot recorded;
    recorded.trashedKeys = out.trashedKeys;
    recorded.trashedFilePaths = out.trashedPaths;
    RecoverOutcome got = recoverMinuteFiles(recorded, event);
    EXPECT_TRUE(got.failedNames.isEmpty()) << got.failedNames.join(",").toStdString();
    EXPECT_EQ(readFile(front), "front");
    EXPECT_EQ(readFile(back), "back");
    EXPECT_FALSE(QFile::exists(event + "/2024-05-01_10-00-back.mp4")) << "not at the event's top level";

    const TrashOutcome again = trashMinuteFiles({{"2024-05-01_10-00", {front, back}}});
    ASSERT_EQ(again.trashedPaths.size(), 2);
    TrashUndoSnapshot search;
    search.trashedKeys = {"2024-05-01_10-00"};
    EXPECT_TRUE(filesRemainInTrash(search, event));
    got = recoverMinuteFiles(search, event);
    EXPECT_TRUE(got.failedNames.isEmpty());
    EXPECT_EQ(got.recoveredFiles.size(), 2) << "the camera name in another case is found too";
    EXPECT_EQ(readFile(front), "front");
    EXPECT_EQ(readFile(back), "back");
    EXPECT_FALSE(filesRemainInTrash(search, event));
}

// A library folder that is a link to another disk: the trash for its files is the one of the
// disk they are really on, never a ".Trash-UID" inside the library. Here both lie on the same
// disk, so the home Trash is used.
TEST(MinuteTrashSafety, ALibraryReachedThroughALinkUsesTheTrashOfItsDisk)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data")));
    const QString real = dir.filePath("disk/library");
    ASSERT_TRUE(QDir().mkpath(real + "/2024-05-01_10-00-00"));
    const QString link = dir.filePath("library");
    ASSERT_TRUE(QFile::link(real, link));
    const QString event = link + "/2024-05-01_10-00-00";
    const QString front = event + "/2024-05-01_10-00-front.mp4";
    ASSERT_TRUE(writeFile(front, "front"));
    const auto location = Trash::locationFor(front);
    ASSERT_TRUE(location);
    EXPECT_EQ(location->filesDir, Trash::homeTrashPath() + "/files");
    const TrashOutcome out = trashMinuteFiles({{"2024-05-01_10-00", {front}}});
    ASSERT_EQ(out.trashedPaths.size(), 1);
    EXPECT_TRUE(out.trashedPaths[0].startsWith(Trash::homeTrashPath())) << out.trashedPaths[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(link + "/.Trash-" + QString::number(::getuid())));
    TrashUndoSnapshot snapshot;
    snapshot.trashedKeys = out.trashedKeys;
    snapshot.trashedFilePaths = out.trashedPaths;
    const RecoverOutcome back = recoverMinuteFiles(snapshot, event);
    EXPECT_TRUE(back.failedNames.isEmpty());
    EXPECT_EQ(readFile(front), "front");
}

// Some trashed minutes came back, not all: the edit made without them is carried over so every
// segment plays the footage it played before.
TEST(MinuteTrashSafety, AnEditIsCarriedOverToMinutesThatCameBack)
{
    const QStringList keys{"2024-05-01_10-00", "2024-05-01_10-01", "2024-05-01_10-02"};
    MinuteDurations durations;
    for (const QString &k : keys)
        durations[k] = MediaTime(20 * 600, 600);
    // Made on the event without the first minute: source 5-15 there is source 25-35 now.
    EditState edit;
    edit.segments = {playing(5, 15), playing(25, std::nullopt)};
    edit.sourceDuration = MediaTime(40 * 600, 600);
    edit.inPoint = MediaTime::fromSeconds(2, 600);
    const TrashRemap remap = TrashRemap::reinsertion({"2024-05-01_10-00"}, keys, durations);
    const EditState next = remap.remap(edit, "Front");
    ASSERT_EQ(next.segments.size(), 2u);
    EXPECT_NEAR(next.segments[0].startTime.seconds(), 25, 1e-6);
    EXPECT_NEAR(next.segments[0].endTime->seconds(), 35, 1e-6);
    EXPECT_NEAR(next.segments[1].startTime.seconds(), 45, 1e-6);
    EXPECT_FALSE(next.segments[1].endTime);
    EXPECT_NEAR(next.sourceDuration.seconds(), 60, 1e-6);
    ASSERT_TRUE(next.inPoint);
    EXPECT_NEAR(next.inPoint->seconds(), 2, 1e-6) << "the timeline does not move";
    // Trashing the first minute again takes it back to where it was.
    const EditState there = TrashRemap({"2024-05-01_10-00"}, keys, durations).remap(next, "Front");
    EXPECT_NEAR(there.segments[0].startTime.seconds(), 5, 1e-6);
    EXPECT_NEAR(there.segments[0].endTime->seconds(), 15, 1e-6);
}

} // namespace minute_trash_safety_test
