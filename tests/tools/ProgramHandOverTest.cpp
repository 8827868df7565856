// The real program given folders as a desktop gives them: paths, and file addresses whose escapes
// ("my%20drive") stand for the characters of the path. Each event given is added to the library
// and opened, whether it reaches the program at its start or is handed over by a later start
// while the program shows another event.

#include "support/ToolRun.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace program_hand_over_test
{

namespace
{

// The program's settings as it has written them; empty until it has.
Json storedSettings(const QString &home)
{
    QFile file(home + QStringLiteral("/.config/Vantorel Pro/UserDefaults.json"));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const Json doc = Json::parse(file.readAll().toStdString(), nullptr, false);
    return doc.is_object() ? doc : Json::object();
}

// Whether the library holds `folder` and has opened it.
bool openedInLibrary(const QString &home, const QString &folder)
{
    const Json settings = storedSettings(home);
    const std::string key = folder.toStdString();
    return settings.contains("ClipFolderBookmarks") && settings["ClipFolderBookmarks"].contains(key) &&
           settings.contains("OpenedEventPaths") && settings["OpenedEventPaths"].contains(key);
}

bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString address(const QString &path, const QString &host = {})
{
    QUrl url = QUrl::fromLocalFile(path);
    url.setHost(host);
    return QString::fromUtf8(url.toEncoded());
}

} // namespace

TEST(ProgramHandOver, AFileAddressIsDecodedToTheEventWhichOpensAtTheStartAndWhenHandedOver)
{
    QTemporaryDir dir;
    const QString home = QDir(dir.path()).canonicalPath();
    const QString drive = home + "/my drive";
    QStringList events;
    for (int i = 0; i < 3; ++i) {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1 + i), QTime(9, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 1;
        spec.fps = 10;
        spec.size = QSize(32, 32);
        spec.cameras = {"front"};
        spec.telemetry = false;
        events << sample::writeEvent(drive + "/TeslaCam/SavedClips", spec);
        ASSERT_FALSE(events.last().isEmpty());
    }
    ASSERT_TRUE(address(events[0]).contains("my%20drive"));

    QProcessEnvironment env = homeEnvironment(home);
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(VP_TOOLS_DIR "/vantorel-pro"), {address(events[0])});
    ASSERT_TRUE(first.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return openedInLibrary(home, events[0]); })) << storedSettings(home).dump();

    // Later starts hand theirs over while the first event is on screen.
    struct Case {
        const char *how;
        QString argument;
        QString event;
    } cases[] = {
        {"an address", address(events[1]), events[1]},
        {"an address of this machine by name", address(events[2], "localhost"), events[2]},
    };
    ToolStart later;
    later.env = env;
    later.timeoutMs = 60000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        const ToolRun run = runTool("vantorel-pro", {c.argument}, later);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(waitFor([&] { return openedInLibrary(home, c.event); })) << storedSettings(home).dump();
    }
    first.terminate();
    first.waitForFinished();
}

} // namespace program_hand_over_test
