// A minute trash (or its recovery) that stops half way: vp-edit killed (SIGKILL) at each step of
// its file work, then the event opened in the viewer model as the program opens it. The half-done trash is
// finished or undone minute by minute, the stored edit fits the event, the Trash holds no
// .trashinfo without its file, and recovery brings every file and the edit back.
#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "model/TrashUndoStore.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/Scheduler.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "support/ToolRun.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vp_edit_interrupted_trash_test
{

namespace
{

const QStringList kKeys{"2024-05-01_09-00", "2024-05-01_09-01", "2024-05-01_09-02"};

// .trashinfo files of the home Trash whose item is not beside them.
QStringList strayInfos()
{
    const QString trash = Trash::homeTrashPath();
    QStringList out;
    for (const QString &info : QDir(trash + "/info").entryList({"*.trashinfo"}, QDir::Files | QDir::Hidden)) {
        const QString item = info.left(info.size() - int(qstrlen(".trashinfo")));
        if (!QFileInfo::exists(trash + "/files/" + item))
            out.push_back(info);
    }
    return out;
}

// vp-edit run with one more environment variable; exitCode -1 when it did not exit normally.
ToolRun runVpEditWith(const QStringList &args, const QString &killAt)
{
    ToolStart start;
    if (!killAt.isEmpty())
        start.env.insert("VP_EDIT_KILL_AT", killAt);
    return runTool("vp-edit", args, start);
}

struct Opened {
    std::optional<MediaTime> inPoint, outPoint;
    MediaTime duration;
    QStringList keys;
};

// Opens the event as the program does (its sources read with the model's extras, on this
// thread), lets the model settle what it finds, and writes everything out.
Opened openEvent(const QString &folder, const QString &settings)
{
    UserDefaults defaults(settings);
    EventSidecarStore sidecar;
    ManualScheduler scheduler;
    VirtualClock clock;
    ViewerViewModel::Environment env{
        defaults, sidecar, scheduler, AppPools::current(), FakeCameraPlayer::factory(clock), nullptr, {}};
    Opened out;
    {
        ViewerViewModel vm(
            ViewerSources::read(folder, env.pools.general(), ViewerViewModel::readExtras(env, folder)), env);
        out.inPoint = vm.inPoint();
        out.outPoint = vm.outPoint();
        out.duration = vm.duration();
        out.keys = vm.cameraSources().availableMinuteKeys;
        vm.flushPendingSaves();
    }
    EXPECT_TRUE(defaults.sync());
    EXPECT_TRUE(OrderedFileWriter::shared()->flushAll());
    return out;
}

std::optional<InOutPointStore::Points> storedPoints(const QString &settings, const QString &folder)
{
    UserDefaults defaults(settings);
    EventSidecarStore sidecar;
    return InOutPointStore(defaults, sidecar).load(folder);
}

struct Bed {
    QTemporaryDir dir;
    std::unique_ptr<TrashHome> home;
    QString folder;
    QString settings;
    QMap<QString, QByteArray> before;

    Bed()
    {
        home = std::make_unique<TrashHome>(dir.filePath("data")); // the tool inherits XDG_DATA_HOME
        folder = writeToolEvent(dir.path(), 3, 2, 10);
        before = mp4Checksums(folder);
        settings = dir.filePath("settings.json");
        // In and Out over the last minute; the first two are trashed.
        UserDefaults defaults(settings);
        EventSidecarStore sidecar;
        InOutPointStore(defaults, sidecar)
            .save(MediaTime::fromSeconds(4.5, 600), MediaTime::fromSeconds(5.5, 600), folder);
        EXPECT_TRUE(defaults.sync());
        EXPECT_TRUE(OrderedFileWriter::shared()->flushAll());
    }
    ~Bed() { OrderedFileWriter::shared()->flushAll(); }
};

// Where the trash stops, and how many of the two minutes count as gone afterwards. Files move
// in name order: the first minute's back and front files, then the second's.
struct KillCase {
    const char *at;
    int minutesGone;
};
void PrintTo(const KillCase &c, std::ostream *os)
{
    *os << c.at << " (" << c.minutesGone << " minutes gone)";
}

} // namespace

class VpEditInterruptedTrash : public ::testing::TestWithParam<KillCase>
{
};

TEST_P(VpEditInterruptedTrash, TheNextOpenFinishesOrUndoesItAndRecoveryWorks)
{
    const KillCase c = GetParam();
    Bed bed;
    ASSERT_FALSE(bed.folder.isEmpty());
    ASSERT_EQ(bed.before.size(), 6);

    const ToolRun killed = runVpEditWith(
        {"trash", bed.folder, "--minutes", kKeys[0] + "," + kKeys[1], "--settings", bed.settings}, c.at);
    ASSERT_EQ(killed.exitCode, -1) << "the tool was not stopped at " << c.at << ": "
                                   << killed.out.constData();

    const Opened opened = openEvent(bed.folder, bed.settings);
    const double shift = 2.0 * c.minutesGone;
    EXPECT_EQ(opened.keys, kKeys.mid(c.minutesGone)) << "a minute goes whole or stays whole";
    EXPECT_EQ(mp4Checksums(bed.folder).size(), 6 - 2 * c.minutesGone);
    // The edit fits the event: In and Out stay on the frames of the last minute.
    ASSERT_TRUE(opened.inPoint && opened.outPoint);
    EXPECT_NEAR(opened.inPoint->seconds(), 4.5 - shift, 1e-6);
    EXPECT_NEAR(opened.outPoint->seconds(), 5.5 - shift, 1e-6);
    EXPECT_LE(opened.outPoint->seconds(), opened.duration.seconds() + 1e-6);
    const auto points = storedPoints(bed.settings, bed.folder);
    ASSERT_TRUE(points && points->outPoint);
    EXPECT_NEAR(points->outPoint->seconds(), 5.5 - shift, 1e-6) << "and is stored so";
    EXPECT_EQ(strayInfos(), QStringList()) << "no .trashinfo without its file";
    {
        UserDefaults defaults(bed.settings);
        const auto snapshot = TrashUndoStore(defaults).load(bed.folder);
        EXPECT_EQ(snapshot.has_value(), c.minutesGone > 0);
        if (snapshot) {
            EXPECT_EQ(snapshot->trashedKeys, kKeys.mid(0, c.minutesGone));
            EXPECT_EQ(snapshot->trashedFilePaths.size(), 2 * c.minutesGone);
            ASSERT_TRUE(snapshot->journal);
            EXPECT_TRUE(snapshot->journal->ended);
        }
    }
    // A second open changes nothing more.
    const Opened again = openEvent(bed.folder, bed.settings);
    ASSERT_TRUE(again.inPoint);
    EXPECT_NEAR(again.inPoint->seconds(), 4.5 - shift, 1e-6);

    if (c.minutesGone > 0) {
        const ToolRun recovered = runVpEditWith({"recover", bed.folder, "--settings", bed.settings}, "");
        ASSERT_EQ(recovered.exitCode, 0) << recovered.out.constData() << recovered.err.constData();
    }
    EXPECT_EQ(mp4Checksums(bed.folder), bed.before) << "every file back, byte for byte";
    const auto back = storedPoints(bed.settings, bed.folder);
    ASSERT_TRUE(back && back->inPoint && back->outPoint);
    EXPECT_NEAR(back->inPoint->seconds(), 4.5, 1e-6);
    EXPECT_NEAR(back->outPoint->seconds(), 5.5, 1e-6);
    EXPECT_TRUE(
        QDir(Trash::homeTrashPath() + "/info").entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    UserDefaults after(bed.settings);
    EXPECT_FALSE(TrashUndoStore(after).load(bed.folder));
}

INSTANTIATE_TEST_SUITE_P(Steps, VpEditInterruptedTrash,
                         ::testing::Values(KillCase{"stored:1", 0}, KillCase{"info:1", 0},
                                           KillCase{"moved:1", 0}, KillCase{"info:2", 0},
                                           KillCase{"moved:2", 1}, KillCase{"info:3", 1},
                                           KillCase{"moved:3", 1}, KillCase{"moved:4", 2}),
                         [](const ::testing::TestParamInfo<KillCase> &info) {
                             return QString::fromLatin1(info.param.at).replace(':', '_').toStdString();
                         });

// A recovery that stops half way (vp-edit killed once the n-th of the four files is back) is
// finished at the next open of the event, or by the next recovery, which reports the minutes back
// and no failure: every file and the edit come back, and the Trash is empty.
struct RecoveryKillCase {
    const char *at;
    bool thenOpen; // the event is opened next (else vp-edit recover runs again)
};
void PrintTo(const RecoveryKillCase &c, std::ostream *os)
{
    *os << c.at << (c.thenOpen ? ", then opened" : ", then recovered again");
}

class VpEditInterruptedRecovery : public ::testing::TestWithParam<RecoveryKillCase>
{
};

TEST_P(VpEditInterruptedRecovery, IsFinishedAndToldAsItHappened)
{
    const RecoveryKillCase c = GetParam();
    Bed bed;
    ASSERT_FALSE(bed.folder.isEmpty());
    const ToolRun trashed = runVpEditWith(
        {"trash", bed.folder, "--minutes", kKeys[0] + "," + kKeys[1], "--settings", bed.settings}, "");
    ASSERT_EQ(trashed.exitCode, 0) << trashed.out.constData() << trashed.err.constData();

    const ToolRun killed = runVpEditWith({"recover", bed.folder, "--settings", bed.settings}, c.at);
    ASSERT_EQ(killed.exitCode, -1) << "the tool was not stopped at " << c.at;
    EXPECT_LT(mp4Checksums(bed.folder).size(), 6);

    if (c.thenOpen) {
        const Opened opened = openEvent(bed.folder, bed.settings);
        EXPECT_EQ(opened.keys, kKeys);
        ASSERT_TRUE(opened.inPoint && opened.outPoint);
        EXPECT_NEAR(opened.inPoint->seconds(), 4.5, 1e-6);
        EXPECT_NEAR(opened.outPoint->seconds(), 5.5, 1e-6);
    } else {
        const ToolRun again = runVpEditWith({"recover", bed.folder, "--settings", bed.settings}, "");
        ASSERT_EQ(again.exitCode, 0) << again.out.constData() << again.err.constData();
        EXPECT_EQ(lastJsonLine(again.out)["recovered"],
                  Json::array({kKeys[0].toStdString(), kKeys[1].toStdString()}));
    }
    EXPECT_EQ(mp4Checksums(bed.folder), bed.before) << "every file back, byte for byte";
    const auto back = storedPoints(bed.settings, bed.folder);
    ASSERT_TRUE(back && back->inPoint && back->outPoint);
    EXPECT_NEAR(back->inPoint->seconds(), 4.5, 1e-6);
    EXPECT_NEAR(back->outPoint->seconds(), 5.5, 1e-6);
    EXPECT_TRUE(
        QDir(Trash::homeTrashPath() + "/files").entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(
        QDir(Trash::homeTrashPath() + "/info").entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    UserDefaults after(bed.settings);
    EXPECT_FALSE(TrashUndoStore(after).load(bed.folder));
}

INSTANTIATE_TEST_SUITE_P(Steps, VpEditInterruptedRecovery,
                         ::testing::Values(RecoveryKillCase{"back:1", true}, RecoveryKillCase{"back:3", true},
                                           RecoveryKillCase{"back:1", false},
                                           RecoveryKillCase{"back:3", false}),
                         [](const ::testing::TestParamInfo<RecoveryKillCase> &info) {
                             return QString::fromLatin1(info.param.at).replace(':', '_').toStdString() +
                                    (info.param.thenOpen ? "_opened" : "_recovered");
                         });

// The trash ended and recorded so in the settings, but the event's own file never got the
// remapped edit (the program stopped before its write landed): the next open remaps it.
TEST(VpEditInterruptedTrashEnding, ARemapThatNeverReachedTheDiskIsMadeAtTheNextOpen)
{
    Bed bed;
    ASSERT_FALSE(bed.folder.isEmpty());
    const QString sidecarFile = bed.folder + "/.vantorelpro";
    QFile original(sidecarFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray unremapped = original.readAll();
    original.close();

    const ToolRun trashed = runVpEditWith(
        {"trash", bed.folder, "--minutes", kKeys[0] + "," + kKeys[1], "--settings", bed.settings}, "");
    ASSERT_EQ(trashed.exitCode, 0) << trashed.out.constData() << trashed.err.constData();
    // The event's file as it was before the trash.
    {
        QFile f(sidecarFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(unremapped), unremapped.size());
    }
    ASSERT_NEAR(storedPoints(bed.settings, bed.folder)->outPoint->seconds(), 5.5, 1e-6);

    const Opened opened = openEvent(bed.folder, bed.settings);
    ASSERT_TRUE(opened.inPoint && opened.outPoint);
    EXPECT_NEAR(opened.inPoint->seconds(), 0.5, 1e-6);
    EXPECT_NEAR(opened.outPoint->seconds(), 1.5, 1e-6);
    EXPECT_NEAR(storedPoints(bed.settings, bed.folder)->outPoint->seconds(), 1.5, 1e-6);
    // The user's later edits are theirs: a second open leaves them alone.
    {
        UserDefaults defaults(bed.settings);
        EventSidecarStore sidecar;
        InOutPointStore(defaults, sidecar).save(MediaTime::fromSeconds(0.2, 600), std::nullopt, bed.folder);
        ASSERT_TRUE(defaults.sync());
        ASSERT_TRUE(OrderedFileWriter::shared()->flushAll());
    }
    const Opened later = openEvent(bed.folder, bed.settings);
    ASSERT_TRUE(later.inPoint);
    EXPECT_NEAR(later.inPoint->seconds(), 0.2, 1e-6);
    EXPECT_FALSE(later.outPoint);

    const ToolRun recovered = runVpEditWith({"recover", bed.folder, "--settings", bed.settings}, "");
    ASSERT_EQ(recovered.exitCode, 0) << recovered.out.constData() << recovered.err.constData();
    EXPECT_EQ(mp4Checksums(bed.folder), bed.before);
    // The latest edit, carried over the minutes that came back: it still plays the last minute's
    // footage (now 4 s into the folder) from the same frame on.
    const auto back = storedPoints(bed.settings, bed.folder);
    ASSERT_TRUE(back && back->inPoint);
    EXPECT_NEAR(back->inPoint->seconds(), 0.2, 1e-6);
    EXPECT_FALSE(back->outPoint);
    UserDefaults defaults(bed.settings);
    EventSidecarStore sidecar;
    const auto segments = EditSegmentStore(defaults, sidecar).load(bed.folder);
    ASSERT_TRUE(segments && segments->size() == 1u);
    EXPECT_NEAR(segments->front().startTime.seconds(), 4.0, 1e-6);
}

} // namespace vp_edit_interrupted_trash_test
