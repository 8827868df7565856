// vp-drive: a script of user inputs played into the real viewer window of an event; what it
// changed is stored when it exits, a bad line stops it with its number, --list names the elements.

#include "platform/Json.h"
#include "sample/SampleFootage.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vp_drive_test
{

namespace
{

struct DriveRun {
    int exitCode = -1;
    QByteArray out, err;
};

// Runs a tool with a home of its own, so the user's settings of the machine play no part.
DriveRun runWithHome(const char *tool, const QString &home, const QStringList &args,
                     const QByteArray &input = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VP_TOOLS_DIR "/") + QLatin1String(tool), args);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    DriveRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString writeDriveEvent(const QTemporaryDir &dir)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 30;
    spec.fps = 5;
    spec.size = QSize(160, 120);
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
    spec.telemetry = false;
    return sample::writeEvent(dir.filePath(QStringLiteral("SavedClips")), spec);
}

} // namespace

// A trim made by the script is in the event's stored edit once the tool has exited: vp-inspect
// reads the same edit the script printed.
TEST(VpDrive, TheScriptsEditIsStoredWhenItExits)
{
    QTemporaryDir dir;
    const QString folder = writeDriveEvent(dir);
    ASSERT_FALSE(folder.isEmpty());
    const QByteArray script =
        "click @controlBar.trim\n"
        "drag @timeline.segment.0.trailingHandle @timeline.segment.0.trailingHandle+-300,0 "
        "steps 30\n"
        "print edit\n";
    const DriveRun run = runWithHome("vp-drive", dir.path(), {folder, QStringLiteral("-")}, script);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::optional<Json> printed = json::parse(run.out.trimmed());
    ASSERT_TRUE(printed) << run.out.toStdString();
    const double duration = (*printed)["duration"].get<double>();
    EXPECT_LT(duration, 25);
    EXPECT_GT(duration, 15);

    const DriveRun inspect = runWithHome("vp-inspect", dir.path(), {QStringLiteral("timeline"), folder});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.err.toStdString();
    const std::optional<Json> stored = json::parse(inspect.out);
    ASSERT_TRUE(stored);
    EXPECT_NEAR((*stored)["duration"].get<double>(), duration, 1e-3);
    EXPECT_EQ((*stored)["segments"], (*printed)["segments"]);
}

TEST(VpDrive, ABadLineStopsItWithTheLineNumber)
{
    QTemporaryDir dir;
    const QString folder = writeDriveEvent(dir);
    ASSERT_FALSE(folder.isEmpty());
    const QString script = dir.filePath(QStringLiteral("bad.drive"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# comment\nwait 10\nzoom 3\nprint edit\n");
    file.close();
    const DriveRun run = runWithHome("vp-drive", dir.path(), {folder, script});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("line 3: unknown command: zoom")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()); // the line after it did not run

    EXPECT_EQ(runWithHome("vp-drive", dir.path(), {}).exitCode, 2);
    EXPECT_EQ(runWithHome("vp-drive", dir.path(), {dir.filePath(QStringLiteral("nothing")), script}).exitCode,
              1);
}

TEST(VpDrive, ListNamesTheTimelinesElementsWithTheirRectangles)
{
    QTemporaryDir dir;
    const QString folder = writeDriveEvent(dir);
    ASSERT_FALSE(folder.isEmpty());
    const DriveRun run =
        runWithHome("vp-drive", dir.path(),
                    {folder, QStringLiteral("--size"), QStringLiteral("1400x900"), QStringLiteral("--list")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::optional<Json> list = json::parse(run.out.trimmed());
    ASSERT_TRUE(list && list->is_array()) << run.out.toStdString();
    std::map<std::string, Json> byName;
    for (const Json &item : *list)
        byName[item["name"].get<std::string>()] = item;
    for (const char *name :
         {"timeline", "timeline.minimap", "timeline.ruler", "timeline.track", "timeline.segment.0",
          "controlBar.trim", "controlBar.audio", "camera.Front", "mainView"})
        EXPECT_TRUE(byName.count(name)) << name;
    const Json &track = byName["timeline.track"];
    EXPECT_GT(track["width"].get<double>(), 1000);
    EXPECT_EQ(track["height"].get<double>(), 56);
    EXPECT_LT(track["y"].get<double>() + track["height"].get<double>(), 900);
}

} // namespace vp_drive_test
