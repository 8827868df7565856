// vp-library import: a copy of an event the library lists already stays out of the library, and
// the tool names it, as the library window does.
#include <QDir>
#include <QFile>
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

} // namespace vp_library_test
