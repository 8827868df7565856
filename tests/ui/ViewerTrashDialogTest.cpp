// "Trash Unused Clips" in the real viewer window over generated footage, with the home Trash in
// a temporary folder: minutes go to the Trash with the edit remapped, come back byte for byte
// with the edit restored, and a minute that cannot go whole stays whole.
#include "model/TrashUndoStore.h"
#include "platform/AppPools.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "support/WindowWait.h"
#include "ui/viewer/TrashClipsDialogView.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/MinuteTrashRun.h"
#include "viewer/ViewerViewModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace viewer_trash_dialog_test
{

namespace
{

using window_test::waitUntil;

// Maps each .mp4 file name directly in `folder` to the SHA-256 of its bytes. A file that fails to
// open is left out of the map. Comparing two maps therefore catches changed bytes as well as files
// that went missing or appeared.
QMap<QString, QByteArray> trashDialogChecksums(const QString &folder)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList({"*.mp4"}, QDir::Files)) {
        QFile f(folder + "/" + name);
        if (f.open(QIODevice::ReadOnly))
            out[name] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return out;
}

// Runs the trash command the way the control bar does and takes the sheet the window presents. It
// returns null when no dialog appeared or when its rows did not load within 60 seconds, so one
// ASSERT_TRUE in the caller covers both failures.
TrashClipsDialogView *openTrashDialog(ViewerWindow &window)
{
    window.view()->runCommand(ViewerControlBar::Command::trash);
    auto *dialog = qobject_cast<TrashClipsDialogView *>(window.presentedSheet());
    if (dialog && !waitUntil([&] { return dialog->rowsLoaded(); }, 60000))
        return nullptr;
    return dialog;
}

} // namespace

TEST(ViewerTrashDialog, MinutesGoToTheTrashAndComeBackWithTheEdit)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    sample::EventSpec spec;
    // Three minutes of two seconds each, filmed by two cameras, make six files (checked below) and
    // an event six seconds long.
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 3;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    const auto before = trashDialogChecksums(folder);
    ASSERT_EQ(before.size(), 6);
    UserDefaults defaults(dir.filePath("defaults.json"));
    ViewerWindow window(folder, defaults, AppPools::current());
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerViewModel &vm = window.view()->viewModel();
    // Waiting for more than 5.5 seconds of duration means all three two-second minutes have
    // loaded. Only then are the minute keys and edit segments read.
    ASSERT_TRUE(waitUntil([&] { return vm.duration().isNumeric() && vm.duration().seconds() > 5.5; }));
    // In and Out over the first minute, a blur keyframe in the third.
    vm.setInPoint(MediaTime::fromSeconds(0.5, 600));
    vm.setOutPoint(MediaTime::fromSeconds(1.5, 600));
    PlateTrack track;
    track.id = QUuid::createUuid();
    track.cameraLabel = "Front";
    track.segmentID = vm.editSegments().front().id;
    // MediaTime(50, 10) is 5 s, inside the third minute (4–6 s), so the third minute holds a blur
    // keyframe.
    track.keyframes = {{QRectF(0.1, 0.1, 0.2, 0.2), MediaTime(50, 10)}};
    vm.setPlateTracks({track});
    const QStringList keys = vm.cameraSources().availableMinuteKeys;
    ASSERT_EQ(keys.size(), 3);

    TrashClipsDialogView *dialog = openTrashDialog(window);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->rows().size(), 3u);
    EXPECT_TRUE(dialog->rows()[0].hasInOut);
    EXPECT_TRUE(dialog->rows()[2].hasPlate);
    // The first minute is kept by its In/Out range and the third by its plate, which leaves only
    // the middle one unused.
    EXPECT_EQ(dialog->selected(), QSet<QString>{keys[1]}) << "only the unused middle minute is preselected";
    // The middle minute has one file per camera: front and back.
    EXPECT_EQ(dialog->rows()[1].urls.size(), 2);
    EXPECT_EQ(dialog->noteLabel()->text(), "Files go to the system Trash and can be restored from there.");
    EXPECT_TRUE(dialog->summaryLabel()->text().startsWith("1 selected \u00b7 "));
    EXPECT_TRUE(dialog->moveButton()->isEnabled());
    // Three thumbnails come from the front file of each minute.
    EXPECT_TRUE(waitUntil([&] { return dialog->thumbnailCount() == 3; }, 60000))
        << "stills of the front files";

    // Move: the folder is taken for the operation, whoever asks next waits.
    dialog->moveButton()->click();
    EXPECT_TRUE(dialog->isProcessing());
    // While the move runs, a second trash request gets the busy text back instead of starting.
    EXPECT_EQ(minutetrash::startTrash(vm, {}, {}), minutetrash::busyText());
    ASSERT_TRUE(waitUntil([&] { return dialog->trashingComplete(); }, 60000));
    EXPECT_FALSE(dialog->errorMessage());
    EXPECT_EQ(dialog->trashedKeys(), QStringList{keys[1]});
    EXPECT_EQ(dialog->resultTitle()->text(), "1 minute moved to Trash");
    // Named as the list showed it: the middle of three minutes is segment 2, not its key.
    EXPECT_EQ(dialog->resultKeys()->text(), "Segment numbers: 2");
    // The undo snapshot is stored through the defaults. It records which keys and files went to
    // the Trash so that recovery can bring them back.
    const auto snapshot = TrashUndoStore(defaults).load(folder);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->trashedKeys, QStringList{keys[1]});
    ASSERT_EQ(snapshot->trashedFilePaths.size(), 2);
    for (const QString &p : snapshot->trashedFilePaths) {
        // Each trashed file lands under the home Trash's files folder. Its Trash record must point
        // back to the same name inside the event folder.
        EXPECT_TRUE(p.startsWith(Trash::homeTrashPath() + "/files/")) << p.toStdString();
        EXPECT_EQ(Trash::originalPath(p).value_or(""), folder + "/" + QFileInfo(p).fileName());
    }
    // Six files minus the middle minute's two leaves four.
    EXPECT_EQ(trashDialogChecksums(folder).size(), 4);
    // The event is reloaded without the minute; the keyframe moved up with its footage.
    EXPECT_EQ(vm.cameraSources().availableMinuteKeys, (QStringList{keys[0], keys[2]}));
    ASSERT_EQ(vm.plateTracks().size(), 1u);
    // Removing the 2-second middle minute moves the keyframe from 5 s to 3 s.
    EXPECT_NEAR(vm.plateTracks()[0].keyframes[0].time.seconds(), 3.0, 0.05);
    // The In point lies before the removed minute, so it keeps its time.
    EXPECT_NEAR(vm.inPoint()->seconds(), 0.5, 1e-9);
    EXPECT_TRUE(dialog->pendingSnapshot());

    // Recover: the files come back under their names, byte for byte, the edit with them, the
    // snapshot goes and the sheet closes.
    dialog->recoverClipsButton()->click();
    // When recovery finishes, the sheet closes. Waiting for that is the signal that the restore is
    // done.
    ASSERT_TRUE(waitUntil([&] { return window.presentedSheet() == nullptr; }, 60000));
    // Both the file names and the hashes match the maps taken before the move.
    EXPECT_EQ(trashDialogChecksums(folder), before);
    EXPECT_EQ(vm.cameraSources().availableMinuteKeys, keys);
    // A successful recovery removes the stored snapshot.
    EXPECT_FALSE(TrashUndoStore(defaults).load(folder));
    ASSERT_EQ(vm.plateTracks().size(), 1u);
    // The keyframe is back at exactly 5 s, not just near it.
    EXPECT_EQ(vm.plateTracks()[0].keyframes[0].time, MediaTime(50, 10));
    // No Trash records remain, so every trashed file was taken back out of the Trash.
    EXPECT_TRUE(QDir(Trash::homeTrashPath() + "/info").entryList(QDir::Files).isEmpty());
}

TEST(ViewerTrashDialog, AMinuteThatCannotGoWholeStaysWhole)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 3;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    ViewerWindow window(folder, defaults, AppPools::current());
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerViewModel &vm = window.view()->viewModel();
    ASSERT_TRUE(waitUntil([&] { return vm.duration().isNumeric() && vm.duration().seconds() > 5.5; }));
    // The edit is captured before anything moves so it can be compared with the one the snapshot
    // records.
    const std::vector<EditSegment> edit = vm.editSegments();
    TrashClipsDialogView *dialog = openTrashDialog(window);
    ASSERT_TRUE(dialog);
    const QStringList keys = vm.cameraSources().availableMinuteKeys;
    // The last minute's front file vanishes after the list was made; its back file (first by
    // name) goes and must come back, so the minute stays whole; the middle minute goes.
    const minutetrash::MinuteRow last = dialog->rows()[2];
    ASSERT_EQ(last.urls.size(), 2);
    ASSERT_TRUE(last.urls[1].endsWith("-front.mp4"));
    // Deleting the front file after the rows were built makes moving it to the Trash fail partway
    // through the last minute.
    ASSERT_TRUE(QFile::remove(last.urls[1]));
    // Both the middle and the last minute are selected, so one move succeeds and one fails.
    dialog->setSelected({keys[1], keys[2]});
    EXPECT_EQ(dialog->noteLabel()->text(), "\u26a0 Some selected minutes contain work that will be lost.")
        << "the event without an edit plays them";
    dialog->moveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->trashingComplete(); }, 60000));
    // The failure may first surface as a message and only later as an alert. The test accepts
    // either here, then waits for the alert itself.
    ASSERT_TRUE(dialog->errorMessage() || dialog->errorAlert());
    ASSERT_TRUE(waitUntil([&] { return dialog->errorAlert() != nullptr; }));
    // The alert names the file that could not be moved, followed by its reason.
    EXPECT_TRUE(dialog->errorAlert()->text().startsWith("Some files could not be moved to Trash:\n\n" +
                                                        QFileInfo(last.urls[1]).fileName() + ": "))
        << dialog->errorAlert()->text().toStdString();
    // The back file had already reached the Trash. It is put back so the last minute is not left
    // half gone.
    EXPECT_TRUE(QFile::exists(last.urls[0])) << "the part that went came back";
    EXPECT_EQ(dialog->trashedKeys(), QStringList{keys[1]}) << "only the minute that went whole counts";
    const auto snapshot = TrashUndoStore(defaults).load(folder);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->trashedKeys, QStringList{keys[1]});
    // Only the middle minute's two files are in the snapshot; the back file that came back is not.
    EXPECT_EQ(snapshot->trashedFilePaths.size(), 2);
    EXPECT_EQ(snapshot->editSegments, edit);
    // The reload leaves out only the middle minute; the last one is still in the folder.
    EXPECT_EQ(vm.cameraSources().availableMinuteKeys, (QStringList{keys[0], keys[2]}));
}

// An event without an edit plays all its footage: nothing is preselected, and however the rows
// are clicked, a minute stays in the folder.
TEST(ViewerTrashDialog, AnEventWithoutAnEditKeepsItsFootage)
{
    QTemporaryDir dir;
    TrashHome home(dir.filePath("data"));
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    // Two minutes give a four-second event, hence the wait for more than 3.5 seconds below.
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    const auto before = trashDialogChecksums(folder);
    UserDefaults defaults(dir.filePath("defaults.json"));
    ViewerWindow window(folder, defaults, AppPools::current());
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerViewModel &vm = window.view()->viewModel();
    ASSERT_TRUE(waitUntil([&] { return vm.duration().isNumeric() && vm.duration().seconds() > 3.5; }));
    TrashClipsDialogView *dialog = openTrashDialog(window);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->rows().size(), 2u);
    EXPECT_TRUE(dialog->selected().isEmpty()) << "every minute is played";
    // With nothing selected, the move button stays disabled.
    EXPECT_FALSE(dialog->moveButton()->isEnabled());

    auto *list = dialog->findChild<QListWidget *>();
    ASSERT_TRUE(list);
    // Clicks the centre of the row's rectangle in the list viewport, which toggles that row's
    // selection.
    auto clickRow = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    };
    const QString warning = QStringLiteral("\u26a0 ");
    struct Step {
        int click;
        int selected;
        bool moves;
        QString note;
    } steps[] = {
        {0, 1, true, warning + "Some selected minutes contain work that will be lost."},
        {1, 2, false, warning + "At least one minute-block must stay in the event folder."},
        {0, 1, true, warning + "Some selected minutes contain work that will be lost."},
        {0, 2, false, warning + "At least one minute-block must stay in the event folder."},
    };
    // The clicks toggle rows. Row 0 on gives one selected; row 1 on gives both selected, which is
    // refused. Row 0 off leaves only row 1; row 0 on again gives both. Selecting every minute
    // always disables the move and shows the must-stay note.
    for (const Step &step : steps) {
        clickRow(step.click);
        EXPECT_EQ(dialog->selected().size(), step.selected) << "after a click on row " << step.click;
        EXPECT_EQ(dialog->moveButton()->isEnabled(), step.moves) << "after a click on row " << step.click;
        EXPECT_EQ(dialog->noteLabel()->text(), step.note) << "after a click on row " << step.click;
    }
    // Both chosen: the button does nothing, even when asked directly.
    dialog->performTrash();
    EXPECT_FALSE(dialog->isProcessing());
    EXPECT_FALSE(dialog->trashingComplete());
    EXPECT_EQ(trashDialogChecksums(folder), before);
}

} // namespace viewer_trash_dialog_test
