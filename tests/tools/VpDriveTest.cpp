// vp-drive: a script of user inputs played into the real viewer window of an event; what it
// changed is stored when it exits, a bad line stops it with its number, --list names the elements.

#include "platform/Json.h"
#include "sample/SampleFootage.h"
#include "support/ToolRun.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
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

// An alert over the window (here the damaged-record notice the viewer shows as the event opens):
// --list and print name it and its buttons, input on the window behind it or outside the window
// fails the script at its line, and a click on its button or a key closes it so that the window
// takes input again.
TEST(VpDrive, AnOpenAlertIsListedAndInputThatLandsOnNothingFailsTheScript)
{
    QTemporaryDir dir;
    const QString folder = writeDriveEvent(dir);
    ASSERT_FALSE(folder.isEmpty());
    const QString sidecar = folder + "/.vantorelpro";
    struct Case {
        const char *name;
        QByteArray script; // empty: --list alone
        QByteArray out;    // found in what it printed
        QString err;       // empty: it succeeds; else a pattern of standard error, and nothing printed
        bool inPointSet;
    };
    const Case cases[] = {
        {"--list", "", R"("name":"alert.OK")", "", false},
        {"print alerts", "print alerts\n", R"("text":"The Event’s Saved Edits Could Not Be Read")", "",
         false},
        {"a click behind it", "wait 1\nclick @controlBar.setIn\nprint edit\n", "",
         R"(line 2: \d+ \d+ lands on nothing: the window is behind the alert )"
         "“The Event’s Saved Edits Could Not Be Read”",
         false},
        {"a key goes to it", "key Return\nclick @controlBar.setIn\nprint state\n", R"("alerts":[])", "",
         true},
        {"its button", "click @alert.OK\nclick @controlBar.setIn\nprint alerts\n", "[]", "", true},
        {"outside the window", "click @alert.OK\nclick 5000 10\nprint alerts\n", "",
         R"(line 2: 5000 10 lands on nothing: it is outside the window \(1280×800\))", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile damaged(sidecar);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{\"version\":1,\"note\":\"half");
        damaged.close();
        const QStringList args =
            c.script.isEmpty() ? QStringList{folder, "--list"} : QStringList{folder, "-"};
        const ToolRun run = runToolAtHome("vp-drive", dir.path(), args, c.script);
        EXPECT_EQ(run.exitCode, c.err.isEmpty() ? 0 : 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(c.out)) << run.out.toStdString();
        if (c.err.isEmpty())
            EXPECT_FALSE(run.err.contains("vp-drive:")) << run.err.toStdString();
        else
            EXPECT_TRUE(QRegularExpression(c.err).match(QString::fromUtf8(run.err)).hasMatch())
                << run.err.toStdString();
        if (!c.err.isEmpty()) {
            EXPECT_TRUE(run.out.isEmpty()) << "the lines after it did not run: " << run.out.toStdString();
        }
        const ToolRun inspect = runToolAtHome("vp-inspect", dir.path(), {QStringLiteral("timeline"), folder});
        const std::optional<Json> stored = json::parse(inspect.out);
        ASSERT_TRUE(stored) << inspect.out.toStdString() << inspect.err.toStdString();
        EXPECT_EQ(!(*stored)["inPoint"].is_null(), c.inPointSet) << inspect.out.toStdString();
        QFile::remove(sidecar);
    }
}

} // namespace vp_drive_test
