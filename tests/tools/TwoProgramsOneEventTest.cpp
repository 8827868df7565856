// Two programs on one event for real: a store in this process holds the event's record while
// vp-drive, another process, cuts the event in its viewer window; the store's own change saved
// afterwards keeps the cut.

#include "model/EventSidecarStore.h"
#include "platform/Json.h"
#include "platform/OrderedFileWriter.h"
#include "sample/SampleFootage.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace two_programs_one_event_test
{

namespace
{

struct DriveRun {
    int exitCode = -1;
    QByteArray out, err;
};

// vp-drive with a home of its own, so the machine's settings play no part.
DriveRun drive(const QString &home, const QString &folder, const QByteArray &script)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VP_TOOLS_DIR "/vp-drive"), {folder, QStringLiteral("-")});
    process.write(script);
    process.closeWriteChannel();
    DriveRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

TEST(TwoProgramsOneEvent, ACutMadeByAnotherProcessSurvivesTheNoteThisOneSavesAfter)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 20;
    spec.fps = 5;
    spec.size = QSize(160, 120);
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath(QStringLiteral("SavedClips")), spec);
    ASSERT_FALSE(folder.isEmpty());

    // This process has the event open and named it: its store holds the record it wrote.
    EventSidecarStore store(std::make_shared<OrderedFileWriter>(), EventSidecarStore::Saving::waited);
    ASSERT_TRUE(store.saveName(folder, QStringLiteral("Morning drive")));

    // Meanwhile the other program cuts the event in the middle of its timeline.
    const DriveRun run = drive(dir.path(), folder, "click @timeline.track\nkey Ctrl+B\nprint edit\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::optional<Json> printed = json::parse(run.out.trimmed());
    ASSERT_TRUE(printed) << run.out.toStdString();
    ASSERT_EQ((*printed)["segments"].size(), 2u) << run.out.toStdString();

    // Then this process saves the note the user typed.
    ASSERT_TRUE(store.saveNote(folder, QStringLiteral("pothole at the junction")));

    const auto file =
        EventSidecarStore(std::make_shared<OrderedFileWriter>(), EventSidecarStore::Saving::waited)
            .load(folder);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->note, QStringLiteral("pothole at the junction"));
    EXPECT_EQ(file->name, QStringLiteral("Morning drive"));
    ASSERT_TRUE(file->editSegments);
    EXPECT_EQ(file->editSegments->size(), 2u);
    EXPECT_TRUE(file->audioMix); // what the other program stored besides the cut stays too
    // This process shows the cut as well.
    EXPECT_EQ(store.load(folder), file);
}

} // namespace two_programs_one_event_test
