// The viewer window's event header against a stand-in library, in a temporary folder of
// generated footage: display and folder renames, "Rename Failed", "Delete from Disk" and the
// window's access to the event folder, and the compare view's mirror after a folder rename.
#include "model/ClipCustomNameStore.h"
#include "model/EventSidecarStore.h"
#include "model/LUTData.h"
#include "platform/AppPools.h"
#include "platform/DetachedThread.h"
#include "platform/FolderAccess.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "platform/media/CompositionLayout.h"
#include "sample/SampleFootage.h"
#include "support/HeldStep.h"
#include "support/WindowWait.h"
#include "ui/export/ViewerExportFlow.h"
#include "ui/export/ViewerExportHost.h"
#include "ui/viewer/EventHeader.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerEventLibrary.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/CameraRig.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/ICameraPlayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <future>

namespace viewer_window_event_test
{

namespace
{

using window_test::waitUntil;

// The library as the viewer sees it: one record, renames done on disk without replacing, the
// record keeping its identifier; trash moves the folder aside.
class FakeLibrary : public ViewerEventLibrary
{
  public:
    explicit FakeLibrary(ClipModel clip, QString trashFolder) : m_trash(std::move(trashFolder))
    {
        records.append(std::move(clip));
    }
    QList<ClipModel> records;
    QSet<EventTag> tagSet;
    std::optional<QString> renameError;
    int statistics = 0, removed = 0, trashed = 0;
    std::function<void()> beforeTrash, beforeRename;

    QList<ClipModel> clips() const override { return records; }
    QSet<EventTag> tags(const ClipModel &) const override { return tagSet; }
    void toggleTag(EventTag t, const ClipModel &) override
    {
        if (!tagSet.remove(t))
            tagSet.insert(t);
    }
    void clearTags(const ClipModel &) override { tagSet.clear(); }
    void removeEvent(const ClipModel &) override { ++removed; }
    void trashEvent(const ClipModel &clip, ResultHandler done) override
    {
        ++trashed;
        if (beforeTrash)
            beforeTrash();
        // As the library does (off the main thread there): the folder's pending writes land first.
        OrderedFileWriter::shared()->flush(
            EventSidecarStore::filePath(EventSidecarStore::folderKey(clip.folderURL)));
        const bool ok = QDir().rename(clip.folderURL, m_trash);
        done(ok ? std::nullopt : std::optional<QString>("could not trash"));
    }
    void renameEventFolder(const ClipModel &clip, ResultHandler done) override { done(renameNow(clip)); }
    void refreshStatistics() override { ++statistics; }

  private:
    std::optional<QString> renameNow(const ClipModel &clip)
    {
        if (renameError)
            return renameError;
        if (beforeRename)
            beforeRename();
        // As the library does (off the main thread there): the folder's pending writes land first.
        OrderedFileWriter::shared()->flush(
            EventSidecarStore::filePath(EventSidecarStore::folderKey(clip.folderURL)));
        QString name = clip.name;
        name.replace('/', '-').replace(':', '-');
        const QString target = QFileInfo(clip.folderURL).path() + "/" + name.trimmed();
        if (QFileInfo::exists(target) || !QDir().rename(clip.folderURL, target))
            return QStringLiteral("Failed to rename folder: File exists");
        records[0].folderURL = target;
        records[0].cacheKey = target;
        records[0].name = name.trimmed();
        return std::nullopt;
    }

    QString m_trash;
};

struct Fixture {
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<UserDefaults> defaults;

    Fixture()
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 2;
        spec.fps = 10;
        spec.cameras = {"front", "back"};
        spec.telemetry = false;
        folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
    }
    // The windows' last saves land before the folder goes, or the shared writer keeps a failed
    // write that a later test's flush reports.
    ~Fixture() { OrderedFileWriter::shared()->flushAll(); }
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;
    ClipModel clip() const
    {
        ClipModel c;
        c.id = c.folderURL = c.cacheKey = folder;
        c.name = QFileInfo(folder).fileName();
        return c;
    }
};

QAbstractButton *button(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

TEST(ViewerWindowEvent, RenamesFolderRenameFailureAndDeleteFromDisk)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    const int accessBefore = FolderAccess::openCount();
    const QString trash = fx.dir.filePath("Trash-folder");
    auto owned = std::make_unique<ViewerWindow>(fx.folder, *fx.defaults, AppPools::current());
    ViewerWindow &window = *owned;
    auto *library = new FakeLibrary(fx.clip(), trash);
    window.attachLibrary(std::unique_ptr<ViewerEventLibrary>(library), fx.clip());
    int dismissed = 0;
    QObject::connect(&window, &ViewerWindow::dismissRequested, [&] { ++dismissed; });
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerViewModel &vm = window.view()->viewModel();
    EventHeader &header = *window.eventHeader();
    EXPECT_TRUE(window.holdsFolderAccess());
    EXPECT_EQ(header.nameButton()->text(), "2024-03-01_10-15-00");
    EXPECT_TRUE(header.renameFolderButton()->isHidden());

    // A blank name shows and stores the folder's name.
    window.commitRename("   ");
    EXPECT_EQ(window.eventName(), "2024-03-01_10-15-00");
    EventSidecarStore sidecar;
    EXPECT_EQ(ClipCustomNameStore(*fx.defaults, sidecar).customName(fx.folder), "2024-03-01_10-15-00");

    // A name with a colon and a slash offers the folder rename.
    window.commitRename("Trip: day 1/2");
    EXPECT_EQ(header.nameButton()->text(), "Trip: day 1/2");
    EXPECT_FALSE(header.renameFolderButton()->isHidden());

    // A refused rename shows "Rename Failed" with the library's text and changes nothing;
    // closing the alert by any means clears the error.
    library->renameError = QStringLiteral("Access to the parent folder is required to rename.");
    window.renameFolderToMatchEvent();
    ASSERT_TRUE(window.renameFailedAlert());
    EXPECT_EQ(window.renameFailedAlert()->windowTitle(), "Rename Failed");
    EXPECT_EQ(window.renameFailedAlert()->text(), *library->renameError);
    EXPECT_EQ(window.clipURL(), fx.folder);
    EXPECT_FALSE(header.renameFolderButton()->isHidden());
    window.renameFailedAlert()->reject(); // Escape
    QApplication::processEvents();
    EXPECT_FALSE(window.folderRenameError());

    // A split just before the rename moves with the folder; the window, its model and its
    // access follow the new folder; the button goes.
    library->renameError.reset();
    vm.seek(MediaTime(600, 600));
    vm.splitAtPlayhead();
    const size_t segments = vm.editSegments().size();
    ASSERT_GE(segments, 2u);
    window.renameFolderToMatchEvent();
    const QString renamed = fx.dir.filePath("SavedClips/Trip- day 1-2");
    EXPECT_FALSE(window.folderRenameError());
    EXPECT_EQ(window.clipURL(), renamed);
    EXPECT_EQ(vm.folderURL(), renamed);
    EXPECT_TRUE(QFileInfo(renamed).isDir());
    EXPECT_EQ(window.eventName(), "Trip- day 1-2");
    EXPECT_TRUE(header.renameFolderButton()->isHidden());
    EXPECT_EQ(library->statistics, 1);
    ASSERT_TRUE(waitUntil([&] { return vm.editSegments().size() == segments; }));
    EXPECT_EQ(ClipCustomNameStore(*fx.defaults, sidecar).customName(renamed), "Trip- day 1-2");
    EXPECT_TRUE(window.holdsFolderAccess());

    // "Delete from Disk" names the event; Cancel leaves it; "Move to Trash" trashes and closes.
    window.confirmDeleteFromDisk();
    ASSERT_TRUE(window.deleteFromDiskAlert());
    EXPECT_EQ(window.deleteFromDiskAlert()->windowTitle(), "Delete from Disk");
    EXPECT_EQ(window.deleteFromDiskAlert()->text(), "\u201CTrip- day 1-2\u201D will be moved to the Trash.");
    button(window.deleteFromDiskAlert(), "Cancel")->click();
    QApplication::processEvents();
    EXPECT_EQ(library->trashed, 0);
    EXPECT_EQ(dismissed, 0);
    window.confirmDeleteFromDisk();
    ASSERT_TRUE(window.deleteFromDiskAlert());
    // An edit still waiting for its save goes with the folder, not after it.
    vm.seek(MediaTime(300, 600));
    vm.splitAtPlayhead();
    button(window.deleteFromDiskAlert(), "Move to Trash")->click();
    ASSERT_TRUE(waitUntil([&] { return dismissed == 1; }, 60000));
    EXPECT_EQ(library->trashed, 1);
    const QByteArray sidecarBefore = [&] {
        QFile f(trash + "/.vantorelpro");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_FALSE(sidecarBefore.isEmpty());
    owned.reset();
    EXPECT_FALSE(QFileInfo::exists(renamed));
    QFile after(trash + "/.vantorelpro");
    EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), sidecarBefore);
    EXPECT_EQ(FolderAccess::openCount(), accessBefore);
}

TEST(ViewerWindowEvent, ExportProposesTheNameOfTheRenamedFolder)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current());
    auto *library = new FakeLibrary(fx.clip(), fx.dir.filePath("Trash-folder"));
    window.attachLibrary(std::unique_ptr<ViewerEventLibrary>(library), fx.clip());
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerView &view = *window.view();
    auto *host = view.findChild<ViewerExportHost *>();
    ASSERT_TRUE(host);
    auto proposed = [&] {
        view.runCommand(ViewerControlBar::Command::exportEvent);
        const QString name = ViewerExportFlow::proposedFileName(host->flow().eventName());
        host->flow().cancelExportDialog();
        QApplication::processEvents();
        return name;
    };
    EXPECT_EQ(proposed(), "2024-03-01_10-15-00_export.mp4");
    window.commitRename("Trip: day 1/2");
    // The name as the folder rename makes it: a "/" would read as a folder in the save panel.
    EXPECT_EQ(proposed(), "Trip- day 1-2_export.mp4");
    window.renameFolderToMatchEvent();
    ASSERT_FALSE(window.folderRenameError());
    EXPECT_EQ(window.eventName(), "Trip- day 1-2");
    EXPECT_EQ(proposed(), "Trip- day 1-2_export.mp4");
    // A later display name of the renamed event too.
    window.commitRename("Trip 2");
    EXPECT_EQ(proposed(), "Trip 2_export.mp4");
}

TEST(ViewerWindowEvent, FolderAccessClosedOnceAndNotWhileExporting)
{
    for (const bool exporting : {false, true}) {
        Fixture fx;
        const int before = FolderAccess::openCount();
        auto window = std::make_unique<ViewerWindow>(fx.folder, *fx.defaults, AppPools::current());
        EXPECT_FALSE(window->holdsFolderAccess()); // opened when it comes on screen
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->view() != nullptr; }));
        EXPECT_TRUE(window->holdsFolderAccess());
        const int open = FolderAccess::openCount();
        EXPECT_GT(open, before);
        // Shown again (a tab switch): no second access.
        window->hide();
        window->show();
        EXPECT_EQ(FolderAccess::openCount(), open);
        std::shared_ptr<void> exportShare = exporting ? window->folderAccessForExport() : nullptr;
        window.reset();
        if (exporting) {
            // The export still reads the folder: the window's access stays open until it ends.
            EXPECT_EQ(FolderAccess::openCount(), before + 1) << "while exporting";
            exportShare.reset();
        }
        EXPECT_EQ(FolderAccess::openCount(), before) << exporting;
    }
}

TEST(ViewerWindowEvent, AFolderRenameInTheCompareViewMirrorsTheNewFootage)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current());
    window.attachLibrary(std::make_unique<FakeLibrary>(fx.clip(), fx.dir.filePath("Trash-folder")),
                         fx.clip());
    window.resize(1100, 800);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    ASSERT_TRUE(waitUntil([&] { return vm.cameraRig().labels().size() == 2; }));
    LUTParseResult parsed = LUTData::parseCubeBytes(
        "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n", "/luts/plain.cube");
    ASSERT_TRUE(parsed.ok());
    vm.lutState().setLutSlots({parsed.takeLut(), std::nullopt, std::nullopt});
    vm.lutState().setActiveLUTIndex(0);
    view.showLUTPanel = true;
    view.refresh();
    auto mirrorReadyUnder = [&](const QString &folder) {
        ICameraPlayer *mirror = vm.splitMirrorPlayer();
        if (!vm.splitMirrorReady() || !mirror || !mirror->layout() || mirror->layout()->ranges().empty())
            return false;
        return mirror->layout()->ranges().front().filePath.startsWith(folder + "/");
    };
    ASSERT_TRUE(waitUntil([&] { return mirrorReadyUnder(fx.folder); }));

    // Reading the renamed folder drops the mirror with the old players; the compare view, still
    // up, gets a mirror of the footage under the new name.
    window.commitRename("Trip");
    window.renameFolderToMatchEvent();
    const QString renamed = fx.dir.filePath("SavedClips/Trip");
    ASSERT_EQ(window.clipURL(), renamed);
    EXPECT_TRUE(waitUntil([&] { return mirrorReadyUnder(renamed); }));

    // With the panel closed the next rename makes no mirror: nothing would show it.
    view.showLUTPanel = false;
    view.refresh();
    ASSERT_TRUE(waitUntil([&] { return !vm.splitMirrorPlayer(); }));
    window.commitRename("Trip 2");
    window.renameFolderToMatchEvent();
    const QString second = fx.dir.filePath("SavedClips/Trip 2");
    ASSERT_EQ(window.clipURL(), second);
    ASSERT_TRUE(waitUntil([&] {
        ICameraPlayer *camera = vm.cameraRig().player(vm.cameraRig().labels().value(0));
        return camera && camera->layout() && !camera->layout()->ranges().empty() &&
               camera->layout()->ranges().front().filePath.startsWith(second + "/");
    }));
    window_test::pumpFor(300);
    EXPECT_FALSE(vm.splitMirrorPlayer());
}

TEST(ViewerWindowEvent, TrashAndFolderRenameLeaveTheWaitForPendingWritesToTheLibrary)
{
    struct Case {
        const char *what;
        std::function<void()> FakeLibrary::*hook;
        std::function<void(ViewerWindow &)> operate;
        QString folderAfter; // below the temporary folder
    };
    const Case cases[] = {
        {"trash", &FakeLibrary::beforeTrash, [](ViewerWindow &w) { w.trashEvent(); }, "Trash-folder"},
        {"folder rename", &FakeLibrary::beforeRename,
         [](ViewerWindow &w) {
             w.commitRename("Trip");
             w.renameFolderToMatchEvent();
         },
         "SavedClips/Trip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        ASSERT_FALSE(fx.folder.isEmpty());
        ViewerWindow window(fx.folder, *fx.defaults, AppPools::current());
        auto *library = new FakeLibrary(fx.clip(), fx.dir.filePath("Trash-folder"));
        window.attachLibrary(std::unique_ptr<ViewerEventLibrary>(library), fx.clip());
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
        ViewerViewModel &vm = window.view()->viewModel();

        // The writer is busy with another file until the library lets it go (bounded, so a
        // window that waits cannot hang the test); the split's save queues behind it.
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        OrderedFileWriter::shared()->submit({fx.dir.filePath("busy.bin"),
                                             "x",
                                             [released] {
                                                 released.wait_for(std::chrono::seconds(60));
                                                 return true;
                                             },
                                             {}});
        vm.seek(MediaTime(600, 600));
        vm.splitAtPlayhead();
        const size_t segments = vm.editSegments().size();
        const QString sidecarFile = EventSidecarStore::filePath(EventSidecarStore::folderKey(fx.folder));
        std::optional<bool> pendingWhenAsked;
        library->*c.hook = [&] {
            pendingWhenAsked = OrderedFileWriter::shared()->pendingBytes(sidecarFile).has_value();
            release.set_value();
        };

        c.operate(window);
        ASSERT_TRUE(pendingWhenAsked.has_value());
        EXPECT_TRUE(*pendingWhenAsked) << "the window waited for the disk before asking the library";
        EventSidecarStore fromDisk(std::make_shared<OrderedFileWriter>(), EventSidecarStore::Saving::waited);
        const auto record = fromDisk.load(fx.dir.filePath(c.folderAfter));
        ASSERT_TRUE(record.has_value() && record->editSegments.has_value());
        EXPECT_EQ(record->editSegments->size(), segments);
    }
}

TEST(ViewerWindowEvent, ClosingWhilePlayingReturnsWithoutWaitingForTheDecoders)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    auto window = std::make_unique<ViewerWindow>(fx.folder, *fx.defaults, AppPools::current());
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->view() != nullptr; }));
    ViewerViewModel &vm = window->view()->viewModel();
    CameraRig &rig = vm.cameraRig();
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &label : rig.labels())
            if (!rig.player(label) || rig.player(label)->status() != ICameraPlayer::ItemStatus::readyToPlay)
                return false;
        return !rig.labels().isEmpty();
    }));
    // Every camera's decoder stops in its next frame until the test lets it go.
    std::vector<std::shared_ptr<HeldStep>> held;
    for (const QString &label : rig.labels()) {
        auto *camera = dynamic_cast<CameraPlayer *>(rig.player(label));
        ASSERT_TRUE(camera) << label.toStdString();
        held.push_back(std::make_shared<HeldStep>());
        camera->setDecodeHook(HeldStep::hook(held.back()));
    }
    vm.play();
    // Cameras change pictures together, so one held decoder can keep the others from their next
    // step: closing with any of them held mid-frame is the case.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(held.begin(), held.end(), [](const auto &h) { return h->hasEntered(); });
    }));
    window_test::pumpFor(100);
    window->close();
    window.reset();
    for (auto &h : held)
        EXPECT_TRUE(h->release()) << "closing the viewer waited for a decoder";
    EXPECT_TRUE(waitUntil([] { return detachedthread::running() == 0; }, 60000));
}

} // namespace viewer_window_event_test
