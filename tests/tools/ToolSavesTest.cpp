// The tools and the user's files: a save a tool could not make is named on standard error with
// the system's reason and fails the run; a tool started without a settings file keeps what it
// stores where the program looks.

#include "model/TrashUndoStore.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "support/ToolRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tool_saves_test
{

namespace
{

QString writeEvent(const QString &parent, int minutes = 1, double seconds = 4)
{
    return writeToolEvent(parent, minutes, seconds, 5);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One tool saving into a folder that takes no writes.
struct SaveCase {
    const char *name;
    // Prepares what the tool works on below `home` (the event in `event`); the folder that is
    // made read-only, the file the failed save is about and the tool's arguments.
    struct Setup {
        QString readOnlyFolder;
        QString file;
        QStringList args;
        QByteArray input;
    };
    std::function<Setup(const QString &home, const QString &event)> setup;
    const char *tool;
};

const SaveCase kCases[] = {
    {"driveOnAReadOnlyEvent",
     [](const QString &, const QString &event) {
         return SaveCase::Setup{
             event,
             event + "/.vantorelpro",
             {event, "-"},
             "click @controlBar.trim\n"
             "drag @timeline.segment.0.trailingHandle @timeline.segment.0.trailingHandle+-200,0 "
             "steps 20\n"};
     },
     "vp-drive"},
    {"editWithReadOnlySettings",
     [](const QString &home, const QString &event) {
         QDir().mkpath(home + "/settings");
         {
             UserDefaults defaults(home + "/settings/defaults.json");
             defaults.setBool("showGMeter", true);
             defaults.sync();
         }
         return SaveCase::Setup{home + "/settings",
                                home + "/settings/defaults.json",
                                {"trash", event, "--minutes", "2024-05-01_09-00", "--settings",
                                 home + "/settings/defaults.json"},
                                {}};
     },
     "vp-edit"},
    {"reelSendToAReadOnlyStore",
     [](const QString &home, const QString &event) {
         QDir().mkpath(home + "/reels");
         return SaveCase::Setup{home + "/reels",
                                home + "/reels/compilations.json",
                                {"send", "--store", home + "/reels/compilations.json", "--event", event,
                                 "--in", "0.5", "--out", "2.5", "--settings", home + "/none.json"},
                                {}};
     },
     "vp-reel"},
    {"libraryImportIntoReadOnlySettings",
     [](const QString &home, const QString &) {
         QDir().mkpath(home + "/settings");
         return SaveCase::Setup{home + "/settings",
                                home + "/settings/defaults.json",
                                {"import", home + "/settings/defaults.json", home + "/SavedClips"},
                                {}};
     },
     "vp-library"},
};

class ToolSavesTest : public ::testing::TestWithParam<SaveCase>
{
};

} // namespace

TEST_P(ToolSavesTest, AFailedSaveIsNamedOnStandardErrorAndFailsTheRun)
{
    QTemporaryDir home;
    const QString event = writeEvent(home.path(), GetParam().tool == std::string("vp-edit") ? 2 : 1);
    ASSERT_FALSE(event.isEmpty());
    const SaveCase::Setup setup = GetParam().setup(home.path(), event);
    const QByteArray before = fileBytes(setup.file);
    ReadOnlyFolder readOnly(setup.readOnlyFolder);
    if (!readOnly.active())
        GTEST_SKIP() << "cannot make a folder read-only here";
    const ToolRun run = runToolAtHome(GetParam().tool, home.path(), setup.args, setup.input);
    readOnly.release();
    EXPECT_NE(run.exitCode, 0) << run.out.toStdString();
    EXPECT_NE(run.exitCode, -1);
    EXPECT_TRUE(run.err.contains(QFile::encodeName(setup.file))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Permission denied") || run.err.contains("not permitted"))
        << run.err.toStdString();
    EXPECT_EQ(fileBytes(setup.file), before);
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolSavesTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Minutes trashed with vp-edit and no settings file named are recoverable in the program: the
// snapshot is in the program's own settings file, which a later run (or the program) reads.
TEST(ToolSaves, EditWithoutASettingsFileKeepsTheTrashSnapshotInTheProgramsSettings)
{
    QTemporaryDir home;
    const QString event = writeEvent(home.path(), 2, 2);
    ASSERT_FALSE(event.isEmpty());
    const ToolRun trashed =
        runToolAtHome("vp-edit", home.path(), {"trash", event, "--minutes", "2024-05-01_09-00"});
    ASSERT_EQ(trashed.exitCode, 0) << trashed.out.toStdString() << trashed.err.toStdString();

    const QString programSettings = home.path() + "/.config/Vantorel Pro/UserDefaults.json";
    ASSERT_TRUE(QFileInfo::exists(programSettings))
        << QDir(home.path() + "/.config").entryList().join(", ").toStdString();
    UserDefaults defaults(programSettings);
    const auto snapshot = TrashUndoStore(defaults).load(event);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->trashedKeys, QStringList{"2024-05-01_09-00"});
    // Nothing under the tool's own name.
    EXPECT_EQ(QDir(home.path() + "/.config").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"Vantorel Pro"});

    const ToolRun recovered = runToolAtHome("vp-edit", home.path(), {"recover", event});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.out.toStdString() << recovered.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(event + "/2024-05-01_09-00-00-front.mp4"));
}

} // namespace tool_saves_test
