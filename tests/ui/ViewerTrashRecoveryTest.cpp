// "Trash Unused Clips" in the real viewer window, in the orders a user meets: a reopened event
// keeps its way back while its files are in the Trash, a viewer closed mid-move still gets its
// snapshot and its edit remapped, a settings file that cannot be written refuses the move, and a
// partial recovery carries the edit over to the minutes that came back.
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "model/TrashUndoStore.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "support/WindowWait.h"
#include "ui/viewer/TrashClipsDialogView.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/MinuteTrash.h"
#include "viewer/ViewerViewModel.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

namespace viewer_trash_recovery_test
{

namespace
{

using window_test::waitUntil;

struct TrashBed {
    QTemporaryDir dir;
    std::unique_ptr<TrashHome> home;
    QString folder;
    QString settings;
    std::unique_ptr<UserDefaults> defaults;
    QStringList keys;

    explicit TrashBed(int minutes = 3, const QString &settingsFolder = QString())
    {
        home = std::make_unique<TrashHome>(dir.filePath("data"));
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
        spec.minutes = minutes;
        spec.secondsPerMinute = 2;
        spec.fps = 10;
        spec.cameras = {"front", "back"};
        spec.telemetry = false;
        folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
        const QString where = settingsFolder.isEmpty() ? dir.path() : dir.filePath(settingsFolder);
        QDir().mkpath(where);
        settings = where + "/defaults.json";
        defaults = std::make_unique<UserDefaults>(settings);
        for (int m = 0; m < minutes; ++m)
            keys.push_back(spec.start.addSecs(60 * m).toString("yyyy-MM-dd_HH-mm"));
    }

    // A window closed at the end of a test hands its last sidecar write to the background
    // writer; it lands before the folder goes, not in a folder that is gone (which the next
    // test's flush would report).
    ~TrashBed() { OrderedFileWriter::shared()->flushAll(); }

    std::unique_ptr<ViewerWindow> open()
    {
        auto window = std::make_unique<ViewerWindow>(folder, *defaults, AppPools::current());
        window->resize(1000, 700);
        window->show();
        if (!waitUntil([&] { return window->view() != nullptr; }))
            return nullptr;
        ViewerViewModel &vm = window->view()->viewModel();
        if (!waitUntil(
                [&] { return vm.duration().isNumeric() && vm.duration().seconds() > 2 * keys.size() - 0.5; }))
            return nullptr;
        return window;
    }
};

TrashClipsDialogView *openTrashDialog(ViewerWindow &window)
{
    window.view()->runCommand(ViewerControlBar::Command::trash);
    auto *dialog = qobject_cast<TrashClipsDialogView *>(window.presentedSheet());
    if (dialog && !waitUntil([&] { return dialog->rowsLoaded(); }, 60000))
        return nullptr;
    return dialog;
}

bool trashMinutes(ViewerWindow &window, const QSet<QString> &minutes)
{
    TrashClipsDialogView *dialog = openTrashDialog(window);
    if (!dialog)
        return false;
    dialog->setSelected(minutes);
    dialog->moveButton()->click();
    return waitUntil([&] { return dialog->trashingComplete(); }, 60000);
}

} // namespace

// A file of a trashed minute copied back into the folder makes the minute present again, yet
// its files are still in the Trash: reopening the event keeps the snapshot and the edit.
TEST(ViewerTrashRecovery, AReopenKeepsTheSnapshotWhileItsFilesAreInTheTrash)
{
    TrashBed bed;
    ASSERT_FALSE(bed.folder.isEmpty());
    auto window = bed.open();
    ASSERT_TRUE(window);
    window->view()->viewModel().setInPoint(MediaTime::fromSeconds(4.5, 600));
    ASSERT_TRUE(trashMinutes(*window, {bed.keys[1]}));
    const auto snapshot = TrashUndoStore(*bed.defaults).load(bed.folder);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->trashedFilePaths.size(), 2);
    EXPECT_NEAR(window->view()->viewModel().inPoint()->seconds(), 2.5, 1e-6);
    window.reset();

    // A copy of one trashed file comes back into the folder (by hand, or a crash mid-move).
    ASSERT_TRUE(QFile::copy(snapshot->trashedFilePaths[0],
                            bed.folder + "/" + QFileInfo(snapshot->trashedFilePaths[0]).fileName()));
    auto reopened = bed.open();
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->view()->viewModel().cameraSources().availableMinuteKeys.contains(bed.keys[1]));
    EXPECT_TRUE(TrashUndoStore(*bed.defaults).load(bed.folder)) << "the way back to the Trash is kept";
    EXPECT_NEAR(reopened->view()->viewModel().inPoint()->seconds(), 2.5, 1e-6) << "the edit stays as it was";
}

// The viewer closes while the files move: the move, the final snapshot and the remapped edit
// still land.
TEST(ViewerTrashRecovery, AViewerClosedMidMoveStillGetsItsSnapshotAndEdit)
{
    TrashBed bed;
    ASSERT_FALSE(bed.folder.isEmpty());
    auto window = bed.open();
    ASSERT_TRUE(window);
    ViewerViewModel &vm = window->view()->viewModel();
    vm.setInPoint(MediaTime::fromSeconds(4.5, 600));
    vm.setOutPoint(MediaTime::fromSeconds(5.5, 600));
    TrashClipsDialogView *dialog = openTrashDialog(*window);
    ASSERT_TRUE(dialog);
    dialog->setSelected({bed.keys[0]});
    dialog->moveButton()->click();
    window.reset(); // closed before the move's ending could run
    ASSERT_TRUE(waitUntil([&] { return !minutetrash::FolderOperations::isBusy(bed.folder); }, 60000));
    // This test's files (another test's failed write is not this one's).
    OrderedFileWriter::shared()->flushAll();
    ASSERT_TRUE(OrderedFileWriter::shared()->flush(bed.defaults->filePath()));
    ASSERT_TRUE(OrderedFileWriter::shared()->flush(EventSidecarStore::filePath(bed.folder)));

    const auto snapshot = TrashUndoStore(*bed.defaults).load(bed.folder);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->trashedKeys, QStringList{bed.keys[0]});
    EXPECT_EQ(snapshot->trashedFilePaths.size(), 2) << "the final snapshot, with where the files went";
    EventSidecarStore sidecar;
    const auto points = InOutPointStore(*bed.defaults, sidecar).load(bed.folder);
    ASSERT_TRUE(points && points->inPoint && points->outPoint);
    EXPECT_NEAR(points->inPoint->seconds(), 2.5, 1e-6) << "In and Out moved up with their footage";
    EXPECT_NEAR(points->outPoint->seconds(), 3.5, 1e-6);
}

// The undo record must be on disk before a file moves: a settings file that cannot be written
// refuses the move and says so.
TEST(ViewerTrashRecovery, AnUnwritableSettingsFileRefusesTheMove)
{
    TrashBed bed(3, "config");
    ASSERT_FALSE(bed.folder.isEmpty());
    auto window = bed.open();
    ASSERT_TRUE(window);
    bed.defaults->setBool("showGMeter", true);
    ASSERT_TRUE(bed.defaults->sync());
    ReadOnlyFolder readOnly(bed.dir.filePath("config"));
    if (!readOnly.active())
        GTEST_SKIP() << "cannot make a folder read-only here";
    const QStringList before = QDir(bed.folder).entryList({"*.mp4"}, QDir::Files);
    TrashClipsDialogView *dialog = openTrashDialog(*window);
    ASSERT_TRUE(dialog);
    dialog->setSelected({bed.keys[1]});
    dialog->moveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->errorAlert() != nullptr; }, 60000));
    EXPECT_TRUE(dialog->errorAlert()->text().contains("nothing was moved"))
        << dialog->errorAlert()->text().toStdString();
    EXPECT_FALSE(dialog->trashingComplete());
    EXPECT_FALSE(dialog->isProcessing());
    EXPECT_EQ(QDir(bed.folder).entryList({"*.mp4"}, QDir::Files), before);
    EXPECT_FALSE(TrashUndoStore(*bed.defaults).load(bed.folder));
    EXPECT_EQ(window->view()->viewModel().cameraSources().availableMinuteKeys, bed.keys);
}

// Two minutes trashed, one of them emptied from the Trash: recovering brings the other back and
// the edit, made without both, is carried over to it; the snapshot stays for the missing one.
TEST(ViewerTrashRecovery, APartialRecoveryCarriesTheEditOverToTheMinutesBack)
{
    TrashBed bed;
    ASSERT_FALSE(bed.folder.isEmpty());
    auto window = bed.open();
    ASSERT_TRUE(window);
    ViewerViewModel &vm = window->view()->viewModel();
    vm.setInPoint(MediaTime::fromSeconds(4.5, 600));
    ASSERT_TRUE(trashMinutes(*window, {bed.keys[0], bed.keys[1]}));
    EXPECT_NEAR(vm.inPoint()->seconds(), 0.5, 1e-6);
    const auto snapshot = TrashUndoStore(*bed.defaults).load(bed.folder);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->trashedFilePaths.size(), 4);
    // The second minute's files are emptied from the Trash.
    for (const QString &p : snapshot->trashedFilePaths)
        if (QFileInfo(p).fileName().startsWith(bed.keys[1])) {
            ASSERT_TRUE(QFile::remove(p));
            QFile::remove(Trash::homeTrashPath() + "/info/" + QFileInfo(p).fileName() + ".trashinfo");
        }

    auto *dialog = qobject_cast<TrashClipsDialogView *>(window->presentedSheet());
    ASSERT_TRUE(dialog);
    dialog->recoverClipsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->recoveryError().has_value(); }, 60000));
    EXPECT_EQ(vm.cameraSources().availableMinuteKeys, (QStringList{bed.keys[0], bed.keys[2]}));
    // The edit still plays the third minute's footage, now 2 s further on in the folder, and its
    // In point still marks the same frame of it (before, the edit slid onto the first minute).
    ASSERT_EQ(vm.editSegments().size(), 1u);
    EXPECT_NEAR(vm.editSegments()[0].startTime.seconds(), 2.0, 1e-6);
    ASSERT_TRUE(vm.inPoint());
    EXPECT_NEAR(vm.inPoint()->seconds(), 0.5, 1e-6);
    EXPECT_TRUE(TrashUndoStore(*bed.defaults).load(bed.folder)) << "the missing minute keeps its record";
}

// A trash, an edit, a second trash, a recovery: the edit made between the two trashes is the
// latest work and comes back, carried over the minutes that came back (it keeps playing the
// footage it played, and its In and Out mark the same frames).
TEST(ViewerTrashRecovery, AnEditBetweenTwoTrashesSurvivesTheRecovery)
{
    TrashBed bed;
    ASSERT_FALSE(bed.folder.isEmpty());
    const QMap<QString, qint64> sizes = [&] {
        QMap<QString, qint64> out;
        for (const QFileInfo &f : QDir(bed.folder).entryInfoList({"*.mp4"}, QDir::Files))
            out[f.fileName()] = f.size();
        return out;
    }();
    auto window = bed.open();
    ASSERT_TRUE(window);
    ViewerViewModel &vm = window->view()->viewModel();
    vm.setInPoint(MediaTime::fromSeconds(4.5, 600));
    ASSERT_TRUE(trashMinutes(*window, {bed.keys[0]}));
    EXPECT_NEAR(vm.inPoint()->seconds(), 2.5, 1e-6);
    auto *first = qobject_cast<TrashClipsDialogView *>(window->presentedSheet());
    ASSERT_TRUE(first);
    first->reject(); // Done

    ASSERT_TRUE(waitUntil([&] { return window->presentedSheet() == nullptr; }));

    // The edit between the trashes: an Out point 1.5 s into the last minute.
    vm.setOutPoint(MediaTime::fromSeconds(3.5, 600));
    ASSERT_TRUE(trashMinutes(*window, {bed.keys[1]}));
    EXPECT_NEAR(vm.inPoint()->seconds(), 0.5, 1e-6);
    ASSERT_TRUE(vm.outPoint());
    EXPECT_NEAR(vm.outPoint()->seconds(), 1.5, 1e-6);

    auto *second = qobject_cast<TrashClipsDialogView *>(window->presentedSheet());
    ASSERT_TRUE(second);
    second->recoverClipsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return window->presentedSheet() == nullptr; }, 60000));
    EXPECT_EQ(vm.cameraSources().availableMinuteKeys, bed.keys);
    QMap<QString, qint64> after;
    for (const QFileInfo &f : QDir(bed.folder).entryInfoList({"*.mp4"}, QDir::Files))
        after[f.fileName()] = f.size();
    EXPECT_EQ(after, sizes) << "every file is back";
    EXPECT_FALSE(TrashUndoStore(*bed.defaults).load(bed.folder));
    // The Out point made between the trashes is there, on the frame it marked, and so is the In
    // point: 0.5 s and 1.5 s into the last minute, which the edit still plays from its start.
    ASSERT_TRUE(vm.outPoint()) << "the edit made between the two trashes was lost";
    ASSERT_TRUE(vm.inPoint());
    EXPECT_NEAR(vm.sourceTime(*vm.inPoint()).seconds(), 4.5, 1e-6);
    EXPECT_NEAR(vm.sourceTime(*vm.outPoint()).seconds(), 5.5, 1e-6);
    ASSERT_FALSE(vm.editSegments().empty());
    EXPECT_NEAR(vm.editSegments().front().startTime.seconds(), 2.0, 1e-6)
        << "the edit, made without the first minute, does not play it";
    EventSidecarStore sidecar;
    const auto stored = InOutPointStore(*bed.defaults, sidecar).load(bed.folder);
    ASSERT_TRUE(stored && stored->outPoint);
    EXPECT_NEAR(stored->outPoint->seconds(), vm.outPoint()->seconds(), 1e-6) << "and it is stored";
}

} // namespace viewer_trash_recovery_test
