// The inspector's subcommands on small fixtures: the documents they print and their exit codes.

#include "library/LibraryViewModel.h"
#include "model/EventSidecarStore.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FinderTagsAttribute.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/ToolRun.h"

namespace vp_inspect_test
{

namespace
{

// Parses the tool's standard output. Output that is not JSON becomes a null Json, so the
// expectations that follow fail on the mismatch instead of throwing.
Json parsed(const ToolRun &run)
{
    return json::parse(run.out).value_or(Json());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates any missing parent folders first, so a fixture can be written at a deep event path
    // in one call.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // An ASSERT inside this helper returns from the helper only, and the calling test keeps
    // running. Empty bytes still leave an empty file behind.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file below a folder with its size and modification time.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    // Hidden entries and folders are included. A dot-file sidecar appearing, or any entry changing
    // size or modification time, changes the list.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // Sorting makes two snapshots comparable whatever order the iterator visits entries in.
    entries.sort();
    return entries;
}

} // namespace

TEST(VpInspect, EventLaysOutEveryCameraOnTheSourceTimeline)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 1;
    spec.fps = 10;
    // The back camera lacks its second minute (index 1). That minute must show as a gap, not as a
    // shorter camera.
    spec.missing = {{QStringLiteral("back"), 1}};
    QString error;
    const QString event = sample::writeEvent(dir.filePath("SentryClips"), spec, &error);
    ASSERT_FALSE(event.isEmpty()) << error.toStdString();

    const ToolRun run = runTool("vp-inspect", {QStringLiteral("event"), event});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Json doc = parsed(run);
    EXPECT_EQ(doc["name"], "2024-03-01_10-15-00");
    EXPECT_EQ(doc["date"], "2024-03-01T10:15:00");
    EXPECT_EQ(doc["category"], "Sentry");
    EXPECT_TRUE(doc["metadata"].is_object());
    // One key per minute of the event, in order.
    EXPECT_EQ(doc["minuteKeys"], Json::array({"2024-03-01_10-15", "2024-03-01_10-16"}));
    EXPECT_EQ(doc["cameras"].size(), 6u);
    for (const auto &[label, camera] : doc["cameras"].items()) {
        SCOPED_TRACE(label);
        // Two minutes at one second each give 2.0 s for every camera, the gapped one included.
        EXPECT_NEAR(camera["duration"].get<double>(), 2.0, 0.01);
        double at = 0;
        // The ranges must tile the camera's timeline: each starts where the previous one ended.
        // For example, after a first range of 1 s, the second is at 1.0.
        for (const Json &range : camera["composition"]) {
            EXPECT_NEAR(range["at"].get<double>(), at, 0.01);
            at += range["duration"].get<double>();
        }
    }
    const Json &rear = doc["cameras"]["Rear"];
    // The back camera's footage is reported under "Rear". It has one file, and its second range
    // has a null file standing for the missing minute.
    EXPECT_EQ(rear["files"].size(), 1u);
    ASSERT_EQ(rear["composition"].size(), 2u);
    EXPECT_TRUE(rear["composition"][1]["file"].is_null());

    // A folder that does not exist exits with 1 and says why on standard error.
    const ToolRun missing = runTool("vp-inspect", {QStringLiteral("event"), dir.filePath("nowhere")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.err.isEmpty());
}

TEST(VpInspect, CubeReportsTheTableOrTheError)
{
    QTemporaryDir dir;
    // LUT_3D_SIZE 2 needs 2 × 2 × 2 = 8 rows, which the loop supplies.
    QByteArray cube = "TITLE \"t\"\nLUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i)
        cube += "0 0.5 1\n";
    writeFile(dir.filePath("Warm.cube"), cube);
    // This table declares size 2 but holds only one of the eight rows it needs.
    writeFile(dir.filePath("Short.cube"), "LUT_3D_SIZE 2\n0 0 0\n");

    const ToolRun ok = runTool("vp-inspect", {QStringLiteral("cube"), dir.filePath("Warm.cube")});
    ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    // The name is the file name without ".cube", and the 8 entries report 8 × 16 = 128 bytes.
    EXPECT_EQ(parsed(ok), Json({{"name", "Warm"}, {"dimension", 2}, {"bytes", 8 * 16}}));

    const ToolRun bad = runTool("vp-inspect", {QStringLiteral("cube"), dir.filePath("Short.cube")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(parsed(bad)["error"].is_string());
    EXPECT_FALSE(bad.err.isEmpty());
}

TEST(VpInspect, ScanAndTagsOfAFolderTree)
{
    QTemporaryDir dir;
    // Paths are standardized so the printed event path can be compared as a plain string.
    const QString root = paths::standardized(dir.path());
    writeFile(root + "/TeslaCam/SavedClips/2024-05-01_10-00-00/2024-05-01_10-00-front.mp4", {});
    // An event below a hidden folder must not be found by the scan.
    writeFile(root + "/TeslaCam/.hidden/2024-05-01_11-00-00/2024-05-01_11-00-front.mp4", {});

    const ToolRun scan = runTool("vp-inspect", {QStringLiteral("scan"), root});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    EXPECT_EQ(parsed(scan), Json::array({(root + "/TeslaCam/SavedClips/2024-05-01_10-00-00").toStdString()}));

    const ToolRun tags = runTool("vp-inspect", {QStringLiteral("tags"), root + "/TeslaCam"});
    ASSERT_EQ(tags.exitCode, 0) << tags.err.toStdString();
    const Json doc = parsed(tags);
    // A folder that was never tagged has an empty tag list. Its "known" field is only required to
    // be a boolean.
    EXPECT_EQ(doc["tags"], Json::array());
    EXPECT_TRUE(doc["known"].is_boolean());
    const ToolRun gone = runTool("vp-inspect", {QStringLiteral("tags"), root + "/nowhere"});
    EXPECT_EQ(parsed(gone)["known"], false);
}

TEST(VpInspect, LibraryListsThePublishedEventsWithoutTouchingThem)
{
    QTemporaryDir dir;
    // The canonical path resolves any symlinks in the temporary folder, so the clip ids and the
    // ids the tool prints compare as equal strings.
    const QString root = paths::standardized(QFileInfo(dir.path()).canonicalFilePath());
    const QString saved = root + "/TeslaCam/SavedClips/2024-05-01_10-00-00";
    const QString sentry = root + "/TeslaCam/SentryClips/2024-05-02_11-00-00";
    writeFile(saved + "/2024-05-01_10-00-front.mp4", {});
    writeFile(sentry + "/2024-05-02_11-00-back.mp4", {});
    const QString defaultsFile = root + "/defaults.json";
    {
        UserDefaults defaults(defaultsFile);
        UndoCoordinator undo;
        EventSidecarStore sidecar;
        LibraryViewModel::Dependencies deps;
        deps.sidecar = &sidecar;
        // Both executors run their work inline, so importFolders has finished scanning and
        // computing statistics when clips() is checked.
        deps.scanExecutor = [](LibraryViewModel::ScanWork work, LibraryViewModel::ScanDone done) {
            done(work());
        };
        LibraryViewModel model(defaults, undo, AppPools::current(), deps);
        model.setStatisticsExecutor([](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
        model.importFolders({root + "/TeslaCam"});
        ASSERT_EQ(model.clips().size(), 2);
        // Only the saved event gets a note, and the note goes into its sidecar.
        for (const ClipModel &clip : model.clips())
            if (clip.id == saved)
                model.setNote(QStringLiteral("Curb"), clip);
        // Flushes the defaults to the settings file that the tool is given below.
        ASSERT_TRUE(defaults.sync());
    }
    // A folder whose sidecar was removed behind the library's back, and that was tagged in a file
    // manager meanwhile: the reload takes the tag, but inspecting must not write it anywhere.
    QFile::remove(saved + "/.vantorelpro");
    // set returns 0 on success. Where the attribute cannot be written, canTag is false and the tag
    // check below is skipped.
    const bool canTag = ExtendedAttributes::system().set(saved, FinderTagsAttribute::tagsAttribute,
                                                         *FinderTagsAttribute::encode({"Red\n6"})) == 0;
    // The event tree and the settings bytes are captured now, to show afterwards that inspecting
    // changed neither. An unreadable settings file counts as empty.
    const QStringList before = snapshot(root + "/TeslaCam");
    const QByteArray defaultsBefore = [&] {
        QFile f(defaultsFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    const ToolRun run = runTool("vp-inspect", {QStringLiteral("library"), defaultsFile});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Json events = parsed(run);
    ASSERT_EQ(events.size(), 2u);
    // Events are keyed by id because the test does not rely on the order of the printed list.
    std::map<std::string, Json> byId;
    for (const Json &event : events)
        byId[event["id"].get<std::string>()] = event;
    const Json &s = byId[saved.toStdString()];
    EXPECT_EQ(s["category"], "Saved");
    // The event sits where the library recorded it, on a local folder, so none of these flags is
    // set.
    EXPECT_EQ(s["offline"], false);
    EXPECT_EQ(s["moved"], false);
    EXPECT_EQ(s["external"], false);
    // The note lived in the sidecar that was removed (the settings file keeps no copy of it).
    EXPECT_EQ(s["note"], "");
    if (canTag) {
        EXPECT_EQ(s["tags"], Json::array({"red"}));
    }
    EXPECT_EQ(byId[sentry.toStdString()]["category"], "Sentry");

    // No sidecar was recreated and no tag was written: every entry keeps its size and time.
    EXPECT_EQ(snapshot(root + "/TeslaCam"), before);
    QFile f(defaultsFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), defaultsBefore);

    // A settings file that does not exist exits with 1.
    EXPECT_EQ(runTool("vp-inspect", {QStringLiteral("library"), root + "/nowhere.json"}).exitCode, 1);
}

TEST(VpInspect, EveryFailurePrintsOneJsonErrorDocument)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing");
    // Settings files the program cannot parse: it opens an empty library over them, which is no
    // list of events to print.
    const QString garbled = dir.filePath("garbled.json");
    writeFile(garbled, "{\"LibraryFolders\": [");
    const QString notAnObject = dir.filePath("array.json");
    writeFile(notAnObject, "[1, 2]");
    // The cases are missing paths, unparseable settings, missing arguments, an unknown subcommand
    // and no arguments at all.
    const std::vector<QStringList> failures = {
        {"event", missing},
        {"telemetry", missing},
        {"library", missing},
        {"library", garbled},
        {"library", notAnObject},
        {"cube", missing},
        {"sidecar", missing},
        {"scan"},
        {"tags"},
        {"event"},
        {"unknown"},
        {},
    };
    for (const QStringList &args : failures) {
        const ToolRun run = runTool("vp-inspect", args);
        const QString name = args.join(' ');
        EXPECT_NE(run.exitCode, 0) << name.toStdString();
        const std::optional<Json> doc = json::parse(run.out);
        // Output that is not JSON stops the whole test here, naming the arguments and what was
        // printed.
        ASSERT_TRUE(doc.has_value()) << name.toStdString() << ": " << run.out.toStdString();
        // The document holds the "error" string and nothing else.
        EXPECT_TRUE(doc->is_object() && doc->size() == 1 && (*doc)["error"].is_string())
            << name.toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << name.toStdString();
    }
}

} // namespace vp_inspect_test
