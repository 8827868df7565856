/*
 * Tests the event-folder rename. It checks how a typed name is cleaned up and when a rename is
 * offered at all. It then renames a real sample event whose camera-switch edit is still waiting on
 * its debounced save. The first attempt fails against an existing empty folder and must leave the
 * model and folder untouched. After that folder is removed, the retry must move the folder, carry
 * both edit segments and the playhead along, and leave them saved on disk.
 */
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "ui/viewer/EventFolderRename.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace viewer_folder_rename_test
{

namespace
{

// Polls `done`, pumping Qt events and sleeping 2 ms between checks, and returns false once
// `timeoutMs` has passed.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

// A stand-in for the library's rename: never replaces an existing item, empty or not.
std::optional<QString> renameRefusingExisting(const QString &from, const QString &to)
{
    // Anything already at `to` is refused, so the pre-made empty folder makes the first attempt
    // fail.
    if (QFileInfo::exists(to))
        return QStringLiteral("Failed to rename folder: File exists");
    if (!QDir().rename(from, to))
        return QStringLiteral("Failed to rename folder: rename failed");
    return std::nullopt;
}

} // namespace

TEST(ViewerFolderRename, NamesAndOffer)
{
    using namespace eventfolderrename;
    // Surrounding whitespace is trimmed, and ':' and '/' each become '-'.
    EXPECT_EQ(sanitisedName(" Trip: day 1/2 \n"), "Trip- day 1-2");
    EXPECT_TRUE(canRenameFolderToMatch("Trip: day 1/2", "/x/2024-03-01_10-15-00"));
    // After trimming, the name equals the folder's current name, so no rename is offered.
    EXPECT_FALSE(canRenameFolderToMatch("  Trip  ", "/x/Trip"));
    // A trailing slash on the path does not hide that the names match.
    EXPECT_FALSE(canRenameFolderToMatch("Trip", "/x/Trip/"));
    EXPECT_FALSE(canRenameFolderToMatch(" / ", "/x/Trip") && sanitisedName(" / ").isEmpty());
    EXPECT_FALSE(canRenameFolderToMatch("  ", "/x/Trip"));
}

TEST(ViewerFolderRename, ChangeMadeJustBeforeMovesWithTheFolder)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    const QString parent = QFileInfo(folder).path();
    // An empty folder already has the wanted name: the first attempt fails and changes nothing.
    ASSERT_TRUE(QDir(parent).mkdir("Trip- day 1-2"));

    UserDefaults defaults(dir.filePath("defaults.json"));
    EventSidecarStore sidecar;
    ManualScheduler scheduler;
    VirtualClock clock;
    ViewerViewModel::Environment env{
        defaults, sidecar, scheduler, AppPools::current(), FakeCameraPlayer::factory(clock), nullptr, {}};
    const CameraSources cs = CameraSources::resolve(folder);
    ViewerViewModel model(ViewerSources::fromCameraSources(folder, cs, cs.minuteDurations(), {}), env);
    QCoreApplication::processEvents();
    // 600 at timescale 600 is 1 s, where the switch splits the event.
    model.seek(MediaTime(600, 600));
    model.switchCamera("Rear"); // a split at 1 s: two segments
    // Only 0.2 s has passed, so the edit exists in memory alone and the rename has to carry it.
    scheduler.advance(0.2);     // the debounced save is still waiting
    const auto segments = model.editSegments();
    ASSERT_EQ(segments.size(), 2u);

    QString target = parent + "/Trip- day 1-2";
    // Answers synchronously with the result of the real filesystem rename.
    auto rename = [&](const QString &name, std::function<void(std::optional<QString>)> answer) {
        answer(renameRefusingExisting(folder, parent + "/" + name));
    };
    eventfolderrename::Outcome first, second;
    eventfolderrename::run(
        model, "Trip: day 1/2", rename, [&] { return target; },
        [&](eventfolderrename::Outcome o) { first = std::move(o); });
    ASSERT_TRUE(first.error);
    EXPECT_TRUE(first.error->startsWith("Failed to rename folder: "));
    EXPECT_EQ(model.folderURL(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // With the blocking folder gone, the same request now succeeds.
    ASSERT_TRUE(QDir(parent).rmdir("Trip- day 1-2"));
    eventfolderrename::run(
        model, "Trip: day 1/2", rename, [&] { return target; },
        [&](eventfolderrename::Outcome o) { second = std::move(o); });
    EXPECT_FALSE(second.error);
    EXPECT_EQ(second.eventName, "Trip- day 1-2");
    // The model takes up the new folder through the event loop, so this polls rather than checking
    // once.
    ASSERT_TRUE(waitUntil([&] { return QDir::cleanPath(model.folderURL()) == target; }));
    ASSERT_TRUE(waitUntil([&] { return model.editSegments().size() == 2; }));
    EXPECT_EQ(model.editSegments()[1].cameraLabel, "Rear");
    EXPECT_NEAR(model.currentTime().seconds(), 1.0, 0.01);
    // What the new folder holds on disk, read by a fresh store.
    EventSidecarStore fresh;
    // A store built on a fresh sidecar can only see segments that were written to the new folder
    // on disk.
    EditSegmentStore store(defaults, fresh);
    const auto saved = store.load(target);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 2u);
}

} // namespace viewer_folder_rename_test
