// vp-library import: a copy of an event the library lists already stays out of the library, and
// the tool names it, as the library window does.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vp_library_test
{

namespace
{

// An event folder with one (empty) front-camera minute file: enough for the folder scan.
QString makeEvent(const QString &folder)
{
    QDir().mkpath(folder);
    QFile file(folder + "/" + QDir(folder).dirName().left(16) + "-front.mp4");
    file.open(QIODevice::WriteOnly);
    return folder;
}

struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
};

ToolRun import(const QString &settings, const QString &folder)
{
    QProcess process;
    process.start(QStringLiteral(VP_TOOLS_DIR "/vp-library"), {QStringLiteral("import"), settings, folder});
    ToolRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

TEST(VpLibrary, ACopyOfAListedEventIsLeftOutAndNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    makeEvent(root + "/first/SavedClips/2024-05-01_12-30-45");
    const QString copy = makeEvent(root + "/second/SavedClips/2024-05-01_12-30-45");
    makeEvent(root + "/second/SavedClips/2024-05-02_08-00-00");
    const QString settings = root + "/settings.json";

    const ToolRun first = import(settings, root + "/first");
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(first.out.trimmed(), QByteArray(R"({"events":1})"));

    const ToolRun second = import(settings, root + "/second");
    ASSERT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_EQ(second.out.trimmed(), QByteArray(R"({"events":2})"));
    EXPECT_TRUE(second.err.contains(("left out " + copy).toUtf8())) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains((root + "/first/SavedClips/2024-05-01_12-30-45").toUtf8()))
        << second.err.toStdString();
}

// Drive copies kept in a folder of backups are found at any depth, by the import and by
// vp-inspect's scan alike; a folder without any event says so beside "events".
TEST(VpLibrary, EventsAreFoundAtAnyDepthAndAFolderWithoutAnyIsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    makeEvent(root + "/footage/usbA/TeslaCam/SavedClips/2024-05-01_12-30-45");
    makeEvent(root + "/footage/usbB/TeslaCam/SentryClips/2024-05-02_08-00-00");
    QDir().mkpath(root + "/empty/TeslaCam/SavedClips");
    QFile(root + "/empty/TeslaCam/notes.txt").open(QIODevice::WriteOnly);
    struct Case {
        const char *folder;
        int events; // in the library afterwards, and found by the scan
        bool note;
    } cases[] = {
        {"footage", 2, false},
        {"empty", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = root + "/" + c.folder;
        const ToolRun run = import(root + "/" + c.folder + ".json", folder);
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const QJsonObject out = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(out.value("events").toInt(-1), c.events) << run.out.toStdString();
        EXPECT_EQ(out.contains("note"), c.note) << run.out.toStdString();
        if (c.note) {
            EXPECT_TRUE(out.value("note").toString().startsWith("No events were found in " + folder + "."))
                << run.out.toStdString();
        }

        QProcess scan;
        scan.start(QStringLiteral(VP_TOOLS_DIR "/vp-inspect"), {QStringLiteral("scan"), folder});
        ASSERT_TRUE(scan.waitForFinished(60000));
        EXPECT_EQ(scan.exitCode(), 0);
        EXPECT_EQ(QJsonDocument::fromJson(scan.readAllStandardOutput()).array().size(), c.events);
        EXPECT_EQ(scan.readAllStandardError().contains("No events were found in"), c.note);
    }
}

} // namespace vp_library_test
