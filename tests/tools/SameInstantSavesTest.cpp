// Two programs saving one file at the same instant: the real tools run side by side, released
// together from a start barrier, many times over, and nothing either of them saved is lost. A
// value both changed differently keeps one of them and the other is kept in a ".conflict-" copy.
// The files are large enough (a long note, a big library, a long reel) that a save takes a
// while, so the two saves overlap in many rounds.

#include "highlights/CompilationFile.h"
#include "highlights/CompilationStore.h"
#include "model/EventSidecar.h"
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "model/StoredTime.h"
#include "model/TrashUndoStore.h"
#include "platform/Json.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ToolsAtOnce.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace same_instant_saves_test
{

namespace
{

// Rounds run this many pairs of processes at once (each pair on files of its own), this many
// times.
constexpr int kPairsAtOnce = 4;
// Each test runs kBatches rounds of kPairsAtOnce pairs. Pair numbers come from batch *
// kPairsAtOnce + p, so 2 × 4 gives pairs 0 to 7, each under its own pairN folder in one temporary
// directory.
constexpr int kBatches = 2;

// Minute names given to vp-edit trash --minutes. The viewer-and-trash case trashes kKeys[2], the
// last minute. The two-trash test trashes kKeys[0] and kKeys[1] and expects the undo record to
// list them in that order.
const QStringList kKeys{"2024-05-01_09-00", "2024-05-01_09-01", "2024-05-01_09-02"};

// Truncate replaces a file that is already there entirely. A failed ASSERT returns only from this
// helper, so the caller goes on with whatever was written.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A missing or unreadable file, or content that does not parse, gives a null Json. Callers then
// stop at their is_object() check.
Json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return json::parse(file.readAll()).value_or(Json());
}

// Matches name + ".conflict-*" in the folder. QDir::Hidden is needed because the record's name
// starts with a dot. An empty list means no save had to keep a rival copy.
QStringList conflictCopies(const QString &folder, const QString &name)
{
    return QDir(folder).entryList({name + QStringLiteral(".conflict-*")}, QDir::Files | QDir::Hidden);
}

// One pair's files: a home of its own (settings, Trash) and a three-minute event, whose record
// holds a long note when asked.
struct Pair {
    // Root of this pair's own environment, passed to homeEnvironment so the two tools of a pair
    // share settings and Trash, and other pairs do not.
    QString home;
    // Event folder from writeToolEvent; empty when writing it failed, which callers assert
    // against.
    QString folder;
    // Settings file given to vp-edit through --settings, and read back by the trash test through
    // UserDefaults.
    QString settings;
};

// n keeps pairs apart across batches. With longNote, a record holding a 1 MiB note is written
// before any tool runs, so every later save of the record rewrites that note and takes long enough
// for the two saves to overlap.
Pair makePair(const QString &root, int n, bool longNote)
{
    Pair pair;
    pair.home = root + QStringLiteral("/pair%1").arg(n);
    pair.folder = writeToolEvent(pair.home, 3, 2, 10);
    pair.settings = pair.home + QStringLiteral("/settings.json");
    if (longNote) {
        EventSidecar record;
        // 1024 × 1024 = 1,048,576 characters; the viewer tests later require the "note" key to
        // survive both saves.
        record.note = QString(1024 * 1024, QLatin1Char('n'));
        writeFile(EventSidecarStore::filePath(pair.folder), record.encode().value_or(QByteArray()));
    }
    return pair;
}

// The In point a vp-drive "print state" line shows (nullopt: none).
std::optional<double> shownIn(const Json &state)
{
    // nullopt when the printed state has no "inPoint" or it is not a number, such as a null Json
    // from a line that did not parse.
    const auto it = state.find("inPoint");
    return it != state.end() && it->is_number() ? std::optional<double>(it->get<double>()) : std::nullopt;
}

// Reads the record's stored form: the "inPoint" value goes through StoredTime::fromJson and is
// converted to seconds. A missing key or a value fromJson rejects gives nullopt.
std::optional<double> storedIn(const Json &record)
{
    const std::optional<StoredTime> t =
        record.contains("inPoint") ? StoredTime::fromJson(record["inPoint"]) : std::nullopt;
    return t ? std::optional<double>(t->toMediaTime().seconds()) : std::nullopt;
}

// Both sides must hold a value, so two nullopts never count as equal and a missing In can never
// excuse a lost one. The tolerance is 1 ms: 12.3456 and 12.3459 match, 12.3456 and 12.3476 do not.
bool sameTime(const std::optional<double> &a, const std::optional<double> &b)
{
    return a && b && std::abs(*a - *b) < 1e-3;
}

// The lines a vp-drive run printed, as JSON.
std::vector<Json> printedStates(const ToolRun &run)
{
    // trimmed() drops the final newline, so it does not produce an empty last entry. Empty output
    // still gives one entry, which the size check of 2 then rejects.
    std::vector<Json> out;
    for (const QByteArray &line : run.out.trimmed().split('\n'))
        out.push_back(json::parse(line).value_or(Json()));
    return out;
}

// The script is written to its own file before the call is built. The first and second scripts
// need different files because both runs read theirs at the same time.
ToolCall driveCall(const Pair &pair, const QString &scriptFile, const char *script)
{
    writeFile(scriptFile, script);
    ToolStart start;
    start.env = homeEnvironment(pair.home);
    return {"vp-drive", {pair.folder, scriptFile}, start};
}

// The subcommand stays first, the event folder follows it, then the remaining args, then
// --settings. For example, {"trash", "--minutes", kKeys[2]} becomes trash <folder> --minutes
// 2024-05-01_09-02 --settings <home>/settings.json.
ToolCall editCall(const Pair &pair, const QStringList &args)
{
    ToolStart start;
    start.env = homeEnvironment(pair.home);
    return {"vp-edit",
            QStringList{args.first(), pair.folder} + args.mid(1) +
                QStringList{QStringLiteral("--settings"), pair.settings},
            start};
}

} // namespace

// ---- One event's record: two viewers (vp-drive), or a viewer and a trash (vp-edit) ----

enum class Expect {
    bothKept,      // In and Out are both in the record, and no copy was needed
    oneInACopy,    // each In set is the record's, or the one ".conflict-" copy's, or the other
                   // program saw it before it set its own (a later change, not a loss)
    inAndTrashKept // the record has the In, and the last minute went to the Trash
};

// One parameter of the viewer test. name becomes the test name through the generator and PrintTo,
// and expect chooses which checks apply to the saved record.
struct RecordCase {
    const char *name;
    const char *firstScript;
    const char *secondScript; // null: the second program trashes the last minute
    Expect expect;
};
// googletest calls this to show the parameter in messages, so a failure names the case instead of
// dumping the struct's bytes.
void PrintTo(const RecordCase &c, std::ostream *os)
{
    *os << c.name;
}

class OneEventRecordAtOnce : public ::testing::TestWithParam<RecordCase>
{
};

// Both calls of pair p are pushed in order, first then second, so runs[2p] and runs[2p+1] belong
// to that pair. The checks depend on that pairing.
TEST_P(OneEventRecordAtOnce, NothingEitherSavedIsLost)
{
    const RecordCase c = GetParam();
    QTemporaryDir dir;
    for (int batch = 0; batch < kBatches; ++batch) {
        std::vector<Pair> pairs;
        std::vector<ToolCall> calls;
        for (int p = 0; p < kPairsAtOnce; ++p) {
            const Pair pair = makePair(dir.path(), batch * kPairsAtOnce + p, true);
            ASSERT_FALSE(pair.folder.isEmpty());
            pairs.push_back(pair);
            calls.push_back(driveCall(pair, pair.home + QStringLiteral("/first.drive"), c.firstScript));
            if (c.secondScript) {
                calls.push_back(driveCall(pair, pair.home + QStringLiteral("/second.drive"), c.secondScript));
            } else {
                // A trash is over long before a viewer has opened: each pair's starts later, so
                // that some meet the viewer's save.
                calls.push_back(
                    editCall(pair, {QStringLiteral("trash"), QStringLiteral("--minutes"), kKeys[2]}));
                // Trash start delays spread the pairs out. Batch 0 gives p = 0..3 delays of 600,
                // 900, 1200 and 1500 ms; batch 1 gives 750, 1050, 1350 and 1650 ms. Together the
                // eight pairs cover 600 to 1650 ms in 150 ms steps.
                calls.back().startAfterMs = 600 + 150 * (p * kBatches + batch);
            }
        }
        // All calls wait on the "go" barrier file and are released together. Results are read back
        // by call position.
        const std::vector<ToolRun> runs = runToolsAtOnce(calls, dir.filePath(QStringLiteral("go")));
        for (int p = 0; p < kPairsAtOnce; ++p) {
            SCOPED_TRACE(testing::Message() << "pair " << batch * kPairsAtOnce + p);
            // Both runs of the pair must have exited cleanly before the files they saved can be
            // judged.
            for (const ToolRun &run : {runs[size_t(2 * p)], runs[size_t(2 * p + 1)]})
                ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
            const Pair &pair = pairs[size_t(p)];
            const Json record = readJson(EventSidecarStore::filePath(pair.folder));
            ASSERT_TRUE(record.is_object());
            // The long note from makePair is a field neither script touches, so losing it would
            // mean one save overwrote the record with a copy that lacked it.
            EXPECT_TRUE(record.contains("note")) << "the other fields stay";
            // Every case's first script presses I, so an In must be in the record whatever the
            // second program did.
            EXPECT_TRUE(record.contains("inPoint"));
            // Rival copies of the record would sit beside it as .vantorelpro.conflict-* files.
            const QStringList copies = conflictCopies(pair.folder, QStringLiteral(".vantorelpro"));
            switch (c.expect) {
            case Expect::bothKept:
                EXPECT_TRUE(record.contains("outPoint"));
                EXPECT_EQ(copies, QStringList());
                break;
            case Expect::oneInACopy: {
                ASSERT_LE(copies.size(), 1) << "one conflict, one copy";
                const std::optional<double> copied =
                    copies.isEmpty() ? std::nullopt
                                     : storedIn(readJson(pair.folder + QLatin1Char('/') + copies.first()));
                // Each run printed its state before and after its key I.
                const std::vector<Json> first = printedStates(runs[size_t(2 * p)]);
                const std::vector<Json> second = printedStates(runs[size_t(2 * p + 1)]);
                ASSERT_EQ(first.size(), 2u);
                ASSERT_EQ(second.size(), 2u);
                // Runs the check from both sides: first against second, then second against first.
                // Index 1 is the state after a run's own key I, and index 0 of the other run is
                // what that run saw before pressing I.
                for (const auto &[mine, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
                    const std::optional<double> set = shownIn((*mine)[1]);
                    EXPECT_TRUE(sameTime(set, storedIn(record)) || sameTime(set, copied) ||
                                sameTime(set, shownIn((*other)[0])))
                        << "the In point " << set.value_or(-1) << " is lost";
                }
                break;
            }
            case Expect::inAndTrashKept:
                // Four mp4 files remain once the last minute is in the Trash, and no conflict copy
                // is allowed because the trash and the In should merge.
                EXPECT_EQ(mp4Checksums(pair.folder).size(), 4);
                EXPECT_EQ(copies, QStringList());
                break;
            }
            // Checked in every case: whichever save took a .lock file beside the record must have
            // removed it by exit.
            EXPECT_FALSE(QFile::exists(EventSidecarStore::filePath(pair.folder) + QStringLiteral(".lock")))
                << "no lock file is left behind";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, OneEventRecordAtOnce,
    ::testing::Values(
        RecordCase{"InAndOut", "click @timeline.track@0.2,0.5\nkey I\n",
                   "click @timeline.track@0.7,0.5\nkey O\n", Expect::bothKept},
        RecordCase{"InAgainstIn", "click @timeline.track@0.2,0.5\nprint state\nkey I\nprint state\n",
                   "click @timeline.track@0.3,0.5\nprint state\nkey I\nprint state\n", Expect::oneInACopy},
        RecordCase{"InAndATrash", "click @timeline.track@0.2,0.5\nkey I\n", nullptr, Expect::inAndTrashKept}),
    [](const ::testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

// ---- One settings file: two imports (vp-library) ----

TEST(OneSettingsFileAtOnce, TwoImportsKeepEveryFolderAndEvent)
{
    // Each pair gets one settings file that two vp-library imports of different libraries write at
    // once. Both imports must leave their folder bookmark and event, and the preloaded tags must
    // survive.
    QTemporaryDir dir;
    for (int batch = 0; batch < kBatches; ++batch) {
        std::vector<QString> settingsFiles;
        std::vector<std::pair<QString, QString>> folders; // each import's folder and its event
        std::vector<ToolCall> calls;
        for (int p = 0; p < kPairsAtOnce; ++p) {
            const QString home = dir.filePath(QStringLiteral("pair%1").arg(batch * kPairsAtOnce + p));
            const QString settings = home + QStringLiteral("/settings.json");
            ASSERT_TRUE(QDir().mkpath(home));
            // A library's worth of other events' tags: every save reads and writes it all.
            Json tags = Json::object();
            // 20,000 entries keyed event-0 to event-19999, none of which exist on disk. Their only
            // job is to make every read and rewrite of the settings file slow.
            for (int e = 0; e < 20000; ++e)
                tags["/media/usb/TeslaCam/SavedClips/event-" + std::to_string(e)] = Json::array({"Highway"});
            Json document = Json::object();
            document["ClipEventTags"] = tags;
            writeFile(settings, json::dump(document));
            settingsFiles.push_back(settings);
            for (int side = 0; side < 2; ++side) {
                const QString library = home + QStringLiteral("/library%1").arg(side);
                sample::EventSpec spec;
                // The two libraries' events start at 09:00 and 10:00, so each side has a distinct
                // event.
                spec.start = QDateTime(QDate(2024, 5, 1), QTime(9 + side, 0, 0));
                spec.minutes = 1;
                spec.secondsPerMinute = 1;
                spec.fps = 5;
                spec.size = QSize(64, 48);
                spec.cameras = {QStringLiteral("front")};
                spec.telemetry = false;
                const QString event = sample::writeEvent(library + QStringLiteral("/SavedClips"), spec);
                ASSERT_FALSE(event.isEmpty());
                // Stored as canonical paths, the form the checks below look up. The pair order
                // matches the calls, so folders[2p + side] belongs to runs[2p + side].
                folders.emplace_back(QDir(library).canonicalPath(), QDir(event).canonicalPath());
                ToolStart start;
                start.env = homeEnvironment(home);
                calls.push_back({"vp-library", {QStringLiteral("import"), settings, library}, start});
            }
        }
        const std::vector<ToolRun> runs = runToolsAtOnce(calls, dir.filePath(QStringLiteral("go")));
        for (int p = 0; p < kPairsAtOnce; ++p) {
            SCOPED_TRACE(testing::Message() << "pair " << batch * kPairsAtOnce + p);
            for (const ToolRun &run : {runs[size_t(2 * p)], runs[size_t(2 * p + 1)]})
                ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
            const Json document = readJson(settingsFiles[size_t(p)]);
            ASSERT_TRUE(document.is_object());
            for (int side = 0; side < 2; ++side) {
                const auto &[library, event] = folders[size_t(2 * p + side)];
                EXPECT_TRUE(document["ClipFolderBookmarks"].contains(library.toStdString()))
                    << library.toStdString();
                EXPECT_TRUE(document["ImportedEventPaths"].contains(event.toStdString()))
                    << event.toStdString();
            }
            // All 20,000 preloaded tags must still be there, so neither import saved a copy
            // without them.
            EXPECT_EQ(document["ClipEventTags"].size(), 20000u);
            EXPECT_EQ(
                conflictCopies(QFileInfo(settingsFiles[size_t(p)]).path(), QStringLiteral("settings.json")),
                QStringList());
        }
    }
}

// ---- One reel file: two sends (vp-reel) ----

TEST(OneReelFileAtOnce, TwoSendsAddBothClipsToOneReel)
{
    // Builds one large reel to preload every pair's store. One clip is sent for real through
    // vp-reel, read back, and copied until the reel is big enough that each save takes a while.
    QTemporaryDir dir;
    // A long reel of another trip already in the file, made of one sent clip.
    const QString archiveEvent = writeToolEvent(dir.filePath(QStringLiteral("archive")), 1, 2, 10);
    const QString archiveStore = dir.filePath(QStringLiteral("archive/compilations.json"));
    const ToolRun sent = runToolAtHome("vp-reel", dir.filePath(QStringLiteral("archive")),
                                       {QStringLiteral("send"), QStringLiteral("--store"), archiveStore,
                                        QStringLiteral("--event"), archiveEvent, QStringLiteral("--in"),
                                        QStringLiteral("0"), QStringLiteral("--out"), QStringLiteral("1"),
                                        QStringLiteral("--reel"), QStringLiteral("Archive")});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    std::vector<Compilation> archive = CompilationStore(archiveStore).compilations();
    ASSERT_EQ(archive.size(), 1u);
    const CompilationClip clip = archive.front().clips.front();
    // 1000 copies plus the original give 1001 clips. Each copy gets a fresh id so they are
    // separate entries, not duplicates of one.
    for (int i = 0; i < 1000; ++i) {
        CompilationClip copy = clip;
        copy.id = QUuid::createUuid();
        archive.front().clips.push_back(copy);
    }
    // An encode failure gives empty bytes, which the ASSERT stops at before any store is written.
    const QByteArray archiveBytes = compilationfile::encode(archive).value_or(QByteArray());
    ASSERT_FALSE(archiveBytes.isEmpty());
    for (int batch = 0; batch < kBatches; ++batch) {
        std::vector<QString> stores;
        std::vector<ToolCall> calls;
        for (int p = 0; p < kPairsAtOnce; ++p) {
            const QString home = dir.filePath(QStringLiteral("pair%1").arg(batch * kPairsAtOnce + p));
            const QString folder = writeToolEvent(home, 3, 2, 10);
            ASSERT_FALSE(folder.isEmpty());
            const QString store = home + QStringLiteral("/compilations.json");
            writeFile(store, archiveBytes);
            stores.push_back(store);
            // Two sends per pair into the same "Trip" reel, at different ranges of the same event.
            for (const char *range : {"1", "4"}) {
                ToolStart start;
                start.env = homeEnvironment(home);
                calls.push_back(
                    {"vp-reel",
                     {QStringLiteral("send"), QStringLiteral("--store"), store, QStringLiteral("--event"),
                      folder, QStringLiteral("--in"), QString::fromLatin1(range), QStringLiteral("--out"),
                      QString::number(QByteArray(range).toInt() + 1), QStringLiteral("--reel"),
                      QStringLiteral("Trip"), QStringLiteral("--settings"),
                      home + QStringLiteral("/settings.json")},
                     start});
            }
        }
        const std::vector<ToolRun> runs = runToolsAtOnce(calls, dir.filePath(QStringLiteral("go")));
        for (int p = 0; p < kPairsAtOnce; ++p) {
            SCOPED_TRACE(testing::Message() << "pair " << batch * kPairsAtOnce + p);
            for (const ToolRun &run : {runs[size_t(2 * p)], runs[size_t(2 * p + 1)]})
                ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
            CompilationStore store(stores[size_t(p)]);
            std::vector<Compilation> trips;
            for (const Compilation &reel : store.compilations())
                if (reel.name == QStringLiteral("Trip"))
                    trips.push_back(reel);
            // Both sends name "Trip", so a second reel of that name would mean the two saves each
            // created it.
            ASSERT_EQ(trips.size(), 1u) << "one reel of the name";
            EXPECT_EQ(trips.front().clips.size(), 2u) << "no clip lost";
            // Two reels are expected: the preloaded Archive reel and Trip.
            EXPECT_EQ(store.compilations().size(), 2u);
            EXPECT_EQ(
                conflictCopies(QFileInfo(stores[size_t(p)]).path(), QStringLiteral("compilations.json")),
                QStringList());
        }
    }
}

// ---- One event's minutes: two trashes (vp-edit), then one recovery ----

TEST(OneEventTrashAtOnce, TwoTrashesKeepEveryMinuteRecoverable)
{
    // Two vp-edit trashes of different minutes of one event run at once. After that, one recover
    // must bring back every file and the In and Out points.
    QTemporaryDir dir;
    for (int batch = 0; batch < kBatches; ++batch) {
        std::vector<Pair> pairs;
        std::vector<QMap<QString, QByteArray>> before;
        std::vector<ToolCall> calls;
        for (int p = 0; p < kPairsAtOnce; ++p) {
            const Pair pair = makePair(dir.path(), batch * kPairsAtOnce + p, false);
            ASSERT_FALSE(pair.folder.isEmpty());
            // In and Out over the last minute, which both trashes shift.
            {
                UserDefaults defaults(pair.settings);
                EventSidecarStore sidecar;
                InOutPointStore(defaults, sidecar)
                    .save(MediaTime::fromSeconds(4.5, 600), MediaTime::fromSeconds(5.5, 600), pair.folder);
                ASSERT_TRUE(defaults.sync());
                // sync() writes the settings and flushAll() drains the shared writer's queue, so
                // the tools read these points from disk.
                ASSERT_TRUE(OrderedFileWriter::shared()->flushAll());
            }
            pairs.push_back(pair);
            // Checksums taken before the trashes, compared after recovery to prove every file
            // returned unchanged.
            before.push_back(mp4Checksums(pair.folder));
            for (int m = 0; m < 2; ++m)
                calls.push_back(
                    editCall(pair, {QStringLiteral("trash"), QStringLiteral("--minutes"), kKeys[m]}));
        }
        const std::vector<ToolRun> runs = runToolsAtOnce(calls, dir.filePath(QStringLiteral("go")));
        for (int p = 0; p < kPairsAtOnce; ++p) {
            SCOPED_TRACE(testing::Message() << "pair " << batch * kPairsAtOnce + p);
            for (const ToolRun &run : {runs[size_t(2 * p)], runs[size_t(2 * p + 1)]})
                ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
            const Pair &pair = pairs[size_t(p)];
            // Two mp4 files are left, down from the six the recovery must restore.
            EXPECT_EQ(mp4Checksums(pair.folder).size(), 2);
            {
                UserDefaults defaults(pair.settings);
                const auto snapshot = TrashUndoStore(defaults).load(pair.folder);
                ASSERT_TRUE(snapshot);
                // The undo record must list both trashed minutes in key order, however the two
                // saves interleaved.
                EXPECT_EQ(snapshot->trashedKeys, kKeys.mid(0, 2)) << "the record holds every trashed minute";
            }
            ToolStart start;
            start.env = homeEnvironment(pair.home);
            const ToolRun recovered = runTool(
                "vp-edit",
                {QStringLiteral("recover"), pair.folder, QStringLiteral("--settings"), pair.settings}, start);
            ASSERT_EQ(recovered.exitCode, 0) << recovered.out.toStdString() << recovered.err.toStdString();
            // The recover run's last JSON line lists both minutes, the same ones the undo record
            // held.
            EXPECT_EQ(lastJsonLine(recovered.out)["recovered"],
                      Json::array({kKeys[0].toStdString(), kKeys[1].toStdString()}));
            EXPECT_EQ(mp4Checksums(pair.folder), before[size_t(p)]) << "every file back";
            // An empty Trash files folder shows nothing was left behind after recovery.
            EXPECT_TRUE(QDir(pair.home + QStringLiteral("/.local/share/Trash/files"))
                            .entryList(QDir::Files | QDir::NoDotAndDotDot)
                            .isEmpty());
            // A new UserDefaults reads the settings vp-edit has just written, not the values this
            // process saved before the tools ran.
            UserDefaults defaults(pair.settings);
            EventSidecarStore sidecar;
            const auto points = InOutPointStore(defaults, sidecar).load(pair.folder);
            ASSERT_TRUE(points && points->inPoint && points->outPoint);
            EXPECT_NEAR(points->inPoint->seconds(), 4.5, 1e-6);
            EXPECT_NEAR(points->outPoint->seconds(), 5.5, 1e-6);
        }
    }
}

} // namespace same_instant_saves_test
