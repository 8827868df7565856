// vp-edit on generated footage with the home Trash and the settings in temporary folders.
#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "model/TrashUndoStore.h"
#include "platform/Json.h"
#include "platform/OrderedFileWriter.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

namespace vp_edit_test
{

namespace
{
std::optional<InOutPointStore::Points> vpEditStoredInOut(const QString &settings, const QString &folder)
{
    UserDefaults defaults(settings);
    EventSidecarStore sidecar;
    return InOutPointStore(defaults, sidecar).load(folder);
}
} // namespace

TEST(VpEdit, TrashesTheUnusedMinutesAndRecoversThemWithTheEdit)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data")); // the tool inherits XDG_DATA_HOME
    const QString folder = writeToolEvent(dir.path(), 3, 2, 10);
    ASSERT_FALSE(folder.isEmpty());
    const auto before = mp4Checksums(folder);
    const QString settings = dir.filePath("settings.json");
    {
        // In and Out over the last minute: the first two are unused.
        UserDefaults defaults(settings);
        EventSidecarStore sidecar;
        InOutPointStore(defaults, sidecar)
            .save(MediaTime::fromSeconds(4.5, 600), MediaTime::fromSeconds(5.5, 600), folder);
        ASSERT_TRUE(defaults.sync());
    }
    const QStringList keys{"2024-05-01_09-00", "2024-05-01_09-01", "2024-05-01_09-02"};

    // Refusals leave everything as it was.
    const ToolRun unknown =
        runTool("vp-edit", {"trash", folder, "--minutes", "2024-05-01_10-00", "--settings", settings});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(lastJsonLine(unknown.out).contains("error"));
    const ToolRun nothing = runTool("vp-edit", {"recover", folder, "--settings", settings});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_TRUE(lastJsonLine(nothing.out).contains("error"));
    EXPECT_EQ(mp4Checksums(folder), before);

    const ToolRun trashed = runTool("vp-edit", {"trash", folder, "--settings", settings});
    ASSERT_EQ(trashed.exitCode, 0) << trashed.out.constData() << trashed.err.constData();
    const Json t = lastJsonLine(trashed.out);
    ASSERT_TRUE(t.contains("trashed") && t["trashed"].is_array()) << trashed.out.constData();
    EXPECT_EQ(t["trashed"].size(), 2u);
    EXPECT_EQ(t["trashed"][0].get<std::string>(), keys[0].toStdString());
    EXPECT_EQ(t["trashed"][1].get<std::string>(), keys[1].toStdString());
    ASSERT_EQ(t["trashPaths"].size(), 4u);
    for (const auto &p : t["trashPaths"]) {
        const QString path = QString::fromStdString(p.get<std::string>());
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(Trash::originalPath(path).value_or(""), folder + "/" + QFileInfo(path).fileName());
    }
    EXPECT_EQ(t["snapshot"], true);
    EXPECT_EQ(mp4Checksums(folder).size(), 2);
    // The stored edit follows the footage: In and Out now lie in the only minute left.
    auto points = vpEditStoredInOut(settings, folder);
    ASSERT_TRUE(points && points->inPoint && points->outPoint);
    EXPECT_NEAR(points->inPoint->seconds(), 0.5, 1e-6);
    EXPECT_NEAR(points->outPoint->seconds(), 1.5, 1e-6);

    const ToolRun recovered = runTool("vp-edit", {"recover", folder, "--settings", settings});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.out.constData() << recovered.err.constData();
    const Json r = lastJsonLine(recovered.out);
    ASSERT_EQ(r["recovered"].size(), 2u);
    EXPECT_EQ(mp4Checksums(folder), before);
    points = vpEditStoredInOut(settings, folder);
    ASSERT_TRUE(points && points->inPoint);
    EXPECT_NEAR(points->inPoint->seconds(), 4.5, 1e-6);
    UserDefaults after(settings);
    EXPECT_FALSE(TrashUndoStore(after).load(folder));
}

// An event without an edit plays all its footage: the tool moves nothing by default, and a
// choice of every minute is refused with the dialog's words.
TEST(VpEdit, AnEventWithoutAnEditKeepsItsFootage)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    const QString folder = writeToolEvent(dir.path(), 2, 2, 10);
    ASSERT_FALSE(folder.isEmpty());
    const auto before = mp4Checksums(folder);
    const QString settings = dir.filePath("settings.json");
    struct Case {
        QStringList minutes;
        std::string error;
    } cases[] = {
        {{}, "no minute to move"},
        {{"2024-05-01_09-00,2024-05-01_09-01"}, "At least one minute-block must stay in the event folder."},
    };
    for (const Case &c : cases) {
        QStringList args{"trash", folder, "--settings", settings};
        if (!c.minutes.isEmpty())
            args << "--minutes" << c.minutes;
        const ToolRun run = runTool("vp-edit", args);
        EXPECT_EQ(run.exitCode, 1) << run.out.constData();
        const Json out = lastJsonLine(run.out);
        EXPECT_EQ(out.value("error", std::string()), c.error) << run.out.constData();
        EXPECT_EQ(mp4Checksums(folder), before);
    }
}

// Two 20 s minutes and one Front segment at 1x playing source 25-35 s: the minute the edit plays
// stays, the other goes, the edit then plays source 5-15 s of a 20 s event, and recovery gives
// the footage back byte for byte with the edit.
TEST(VpEdit, TheMinuteATrimmedEditPlaysStays)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    const QString folder = writeToolEvent(dir.path(), 2, 20, 5);
    ASSERT_FALSE(folder.isEmpty());
    const auto before = mp4Checksums(folder);
    const QString settings = dir.filePath("settings.json");
    EditSegment played;
    played.id = QUuid::createUuid();
    played.startTime = MediaTime::fromSeconds(25, 600);
    played.endTime = MediaTime::fromSeconds(35, 600);
    played.cameraLabel = "Front";
    {
        UserDefaults defaults(settings);
        EventSidecarStore sidecar;
        EditSegmentStore(defaults, sidecar).save({played}, folder);
        ASSERT_TRUE(defaults.sync());
    }
    auto storedEdit = [&] {
        UserDefaults defaults(settings);
        EventSidecarStore sidecar;
        return EditSegmentStore(defaults, sidecar).load(folder).value_or(std::vector<EditSegment>{});
    };

    const ToolRun trashed = runTool("vp-edit", {"trash", folder, "--settings", settings});
    ASSERT_EQ(trashed.exitCode, 0) << trashed.out.constData() << trashed.err.constData();
    const Json t = lastJsonLine(trashed.out);
    ASSERT_EQ(t["trashed"].size(), 1u) << trashed.out.constData();
    EXPECT_EQ(t["trashed"][0].get<std::string>(), "2024-05-01_09-00");
    EXPECT_EQ(t["trashPaths"].size(), 2u);
    EXPECT_EQ(t["snapshot"], true);
    EXPECT_EQ(mp4Checksums(folder).size(), 2);
    std::vector<EditSegment> edit = storedEdit();
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_NEAR(edit[0].startTime.seconds(), 5, 1e-6);
    ASSERT_TRUE(edit[0].endTime);
    EXPECT_NEAR(edit[0].endTime->seconds(), 15, 1e-6);

    const ToolRun recovered = runTool("vp-edit", {"recover", folder, "--settings", settings});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.out.constData() << recovered.err.constData();
    EXPECT_EQ(lastJsonLine(recovered.out)["recovered"].size(), 1u);
    EXPECT_EQ(mp4Checksums(folder), before);
    edit = storedEdit();
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_NEAR(edit[0].startTime.seconds(), 25, 1e-6);
    EXPECT_NEAR(edit[0].endTime->seconds(), 35, 1e-6);
}

// A trash, an edit, a second trash, a recovery, all with the tool: the edit made between the
// trashes (an Out point) comes back with the minutes, on the frame it marked.
TEST(VpEdit, AnEditBetweenTwoTrashesSurvivesTheRecovery)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    const QString folder = writeToolEvent(dir.path(), 3, 2, 10);
    ASSERT_FALSE(folder.isEmpty());
    const auto before = mp4Checksums(folder);
    const QString settings = dir.filePath("settings.json");
    auto storePoints = [&](std::optional<MediaTime> in, std::optional<MediaTime> out) {
        UserDefaults defaults(settings);
        EventSidecarStore sidecar;
        InOutPointStore(defaults, sidecar).save(in, out, folder);
        EXPECT_TRUE(defaults.sync());
        EXPECT_TRUE(OrderedFileWriter::shared()->flushAll());
    };
    storePoints(MediaTime::fromSeconds(4.5, 600), std::nullopt);

    const ToolRun first =
        runTool("vp-edit", {"trash", folder, "--minutes", "2024-05-01_09-00", "--settings", settings});
    ASSERT_EQ(first.exitCode, 0) << first.out.constData() << first.err.constData();
    auto points = vpEditStoredInOut(settings, folder);
    ASSERT_TRUE(points && points->inPoint);
    EXPECT_NEAR(points->inPoint->seconds(), 2.5, 1e-6);
    // The edit between: an Out point 1.5 s into the last minute.
    storePoints(points->inPoint, MediaTime::fromSeconds(3.5, 600));
    const ToolRun second =
        runTool("vp-edit", {"trash", folder, "--minutes", "2024-05-01_09-01", "--settings", settings});
    ASSERT_EQ(second.exitCode, 0) << second.out.constData() << second.err.constData();
    points = vpEditStoredInOut(settings, folder);
    ASSERT_TRUE(points && points->outPoint);
    EXPECT_NEAR(points->outPoint->seconds(), 1.5, 1e-6);

    const ToolRun recovered = runTool("vp-edit", {"recover", folder, "--settings", settings});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.out.constData() << recovered.err.constData();
    EXPECT_EQ(lastJsonLine(recovered.out)["recovered"].size(), 2u);
    EXPECT_EQ(mp4Checksums(folder), before);
    // The edit, made without the first minute, plays the rest from its start: In and Out on the
    // frames they marked.
    points = vpEditStoredInOut(settings, folder);
    ASSERT_TRUE(points && points->inPoint);
    ASSERT_TRUE(points->outPoint) << "the edit made between the two trashes was lost";
    EXPECT_NEAR(points->inPoint->seconds(), 2.5, 1e-6);
    EXPECT_NEAR(points->outPoint->seconds(), 3.5, 1e-6);
    UserDefaults defaults(settings);
    EventSidecarStore sidecar;
    const auto segments = EditSegmentStore(defaults, sidecar).load(folder);
    ASSERT_TRUE(segments && segments->size() == 1u);
    EXPECT_NEAR(segments->front().startTime.seconds(), 2.0, 1e-6);
    EXPECT_FALSE(TrashUndoStore(defaults).load(folder));
}

// The undo record is written before anything moves: a settings file that cannot be written
// refuses the trash and moves nothing.
TEST(VpEdit, AnUnwritableSettingsFileMovesNothing)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front"};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    const auto before = mp4Checksums(folder);
    QDir().mkpath(dir.filePath("config"));
    const QString settings = dir.filePath("config/settings.json");
    {
        UserDefaults defaults(settings);
        defaults.setBool("showGMeter", true);
        ASSERT_TRUE(defaults.sync());
    }
    ReadOnlyFolder readOnly(dir.filePath("config"));
    if (!readOnly.active())
        GTEST_SKIP() << "cannot make a folder read-only here";
    const ToolRun trashed =
        runTool("vp-edit", {"trash", folder, "--minutes", "2024-05-01_09-00", "--settings", settings});
    EXPECT_EQ(trashed.exitCode, 1) << trashed.out.constData();
    EXPECT_TRUE(lastJsonLine(trashed.out).contains("error")) << trashed.out.constData();
    EXPECT_EQ(mp4Checksums(folder), before);
}

} // namespace vp_edit_test
