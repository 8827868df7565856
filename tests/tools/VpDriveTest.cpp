// vp-drive: a script of user inputs played into the real viewer window of an event; what it
// changed is stored when it exits, a bad line stops it with its number, --list names the elements.

#include "platform/Json.h"
#include "sample/SampleFootage.h"
#include "support/ToolRun.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vp_drive_test
{

namespace
{

QString writeDriveEvent(const QTemporaryDir &dir)
{
    return writeToolEvent(dir.path(), 1, 30, 5);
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
    const ToolRun run = runToolAtHome("vp-drive", dir.path(), {folder, QStringLiteral("-")}, script);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::optional<Json> printed = json::parse(run.out.trimmed());
    ASSERT_TRUE(printed) << run.out.toStdString();
    const double duration = (*printed)["duration"].get<double>();
    EXPECT_LT(duration, 25);
    EXPECT_GT(duration, 15);

    const ToolRun inspect = runToolAtHome("vp-inspect", dir.path(), {QStringLiteral("timeline"), folder});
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
    const ToolRun run = runToolAtHome("vp-drive", dir.path(), {folder, script});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("line 3: unknown command: zoom")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()); // the line after it did not run

    EXPECT_EQ(runToolAtHome("vp-drive", dir.path(), {}).exitCode, 2);
    EXPECT_EQ(
        runToolAtHome("vp-drive", dir.path(), {dir.filePath(QStringLiteral("nothing")), script}).exitCode, 1);
}

TEST(VpDrive, ListNamesTheTimelinesElementsWithTheirRectangles)
{
    QTemporaryDir dir;
    const QString folder = writeDriveEvent(dir);
    ASSERT_FALSE(folder.isEmpty());
    const ToolRun run = runToolAtHome(
        "vp-drive", dir.path(),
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
