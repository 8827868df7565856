// Footage the car encrypted, in the real library window and viewer over generated encrypted events:
// the row's lock and "Encrypted", the viewer's notice in place of the cameras, the unlock dialog
// with every control pressed against a key service on the loopback address, the keys files and the
// decrypted copies from the menus, and the row and the viewer following the keys as they arrive.
#include "AppTestSupport.h"
#include "ScriptedChooser.h"
#include "app/MainWindow.h"
#include "app/MenuBarBinder.h"
#include "app/MenuCommands.h"
#include "library/EncryptedEvents.h"
#include "library/LibraryTestBed.h"
#include "platform/crypt/ClipKeyStore.h"
#include "sample/SampleFootage.h"
#include "support/KeyServiceServer.h"
#include "support/UserInput.h"
#include "support/WindowWait.h"
#include "ui/keys/DecryptedCopiesSheet.h"
#include "ui/keys/EncryptedClipsNotice.h"
#include "ui/keys/EncryptionCommands.h"
#include "ui/keys/UnlockClipsDialog.h"
#include "ui/library/ContentView.h"
#include "ui/library/EventListView.h"
#include "ui/library/EventRowDelegate.h"
#include "ui/library/EventRowLayout.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/CameraStripView.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QAction>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>

#include <cstring>

#include <map>

namespace encrypted_clips_window_test
{

namespace
{

using window_test::waitUntil;

const QByteArray kToken = "owner-token-7f3a";

// The secret service as it behaves: one token per service address, every call counted.
struct FakeVault {
    std::map<QString, QString> kept;
    int remembers = 0, recalls = 0, forgets = 0;
    void installIn(KeyServices &services)
    {
        services.remember = [this](const QString &base, const QString &token, QString *) {
            ++remembers;
            kept[base] = token;
            return true;
        };
        services.recall = [this](const QString &base, QString *) -> std::optional<QString> {
            ++recalls;
            const auto it = kept.find(base);
            return it == kept.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        services.forget = [this](const QString &base, QString *) {
            ++forgets;
            kept.erase(base);
            return true;
        };
    }
};

// File panels answered from a script.
struct ScriptedKeysFiles : KeysFileChooser {
    QList<std::optional<QString>> answers;
    std::vector<KeysFileRequest> requests;
    void chooseFile(QWidget *, const KeysFileRequest &request,
                    std::function<void(std::optional<QString>)> done) override
    {
        requests.push_back(request);
        done(answers.isEmpty() ? std::nullopt : answers.takeFirst());
    }
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A library window over one event whose camera files the car encrypted, a key service that knows
// their keys, and fakes for the secret service and the file panels. Each fixture encrypts under a
// seed of its own: keys another test fetched into the user's store do not open its files.
struct EncryptedLibrary {
    LibraryTestBed bed;
    QString folder;
    std::map<QString, QByteArray> plain;     // each camera file's name -> its plain bytes
    std::map<QString, QByteArray> encrypted; // … and as the car wrote it
    std::vector<sample::EncryptedFileKey> keys;
    KeyServiceServer server{kToken};
    FakeVault vault;
    ScriptedKeysFiles files;
    ScriptedChooser chooser;
    std::unique_ptr<ContentView> owned; // until a main window takes the view over (release())
    ContentView *view = nullptr;

    explicit EncryptedLibrary(uint32_t seed)
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2026, 7, 1), QTime(10, 0, 0).addSecs(seed));
        spec.minutes = 1;
        spec.secondsPerMinute = 2;
        spec.fps = 10;
        spec.cameras = {"front", "back"};
        folder = sample::writeEvent(bed.root + "/lib/SavedClips", spec);
        for (const QFileInfo &file : QDir(folder).entryInfoList({"*.mp4"}, QDir::Files))
            plain[file.fileName()] = fileBytes(file.absoluteFilePath());
        QString error;
        keys = sample::encryptEventFolder(folder, seed, &error);
        EXPECT_EQ(keys.size(), 2u) << error.toStdString();
        for (const sample::EncryptedFileKey &key : keys)
            encrypted[QFileInfo(key.file).fileName()] = fileBytes(key.file);
        server.addKeys(keys);
        bed.defaults->setString(UnlockClipsDialog::kServiceAddressKey, server.base());
        LibraryViewModel &model = bed.makeModel();
        model.importFolders({bed.root + "/lib"});
        owned = std::make_unique<ContentView>(model, *bed.defaults, bed.undo, chooser);
        view = owned.get();
        KeyServices &services = view->encryptionCommands().services();
        vault.installIn(services);
        services.files = &files;
        view->resize(1000, 700);
        view->show();
    }
    LibraryViewModel &model() { return *bed.model; }
    ClipModel clip() { return bed.listed(folder); }
    EventListView *list() { return view->findChild<EventListView *>(); }
    // Listed, and known to need keys.
    bool lockedAndListed()
    {
        return waitUntil([&] {
            return model().isLoaded() && !model().clips().isEmpty() &&
                   model().encryptedEvents().needsKeys(clip().cacheKey);
        });
    }
    QStringList menuTitles()
    {
        std::unique_ptr<QMenu> menu(list()->buildContextMenu(clip(), view));
        QStringList titles;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                titles << action->text();
        return titles;
    }
    void chooseFromMenu(const QString &title)
    {
        std::unique_ptr<QMenu> menu(list()->buildContextMenu(clip(), view));
        for (QAction *action : menu->actions())
            if (action->text() == title)
                return action->trigger();
        ADD_FAILURE() << "no menu entry " << title.toStdString();
    }
    // The row's badges as painted.
    std::vector<EventRowDelegate::BadgeItem> badges()
    {
        EventListView *l = list();
        const QRect row = l->partRect(clip().id, int(EventRowLayout::Part::none));
        const EventRowLayout layout = l->rowDelegate().layoutFor(row, clip(), l->font());
        return l->rowDelegate().badgeItems(layout.badges, clip(), false,
                                           EventRowDelegate::caption2Font(l->font()), Qt::gray, 1.0);
    }
    // Nothing was written into the event folder: its camera files are byte for byte as written.
    void expectFolderAsTheCarWroteIt()
    {
        for (const auto &[name, bytes] : encrypted)
            EXPECT_EQ(fileBytes(folder + "/" + name), bytes) << name.toStdString();
    }
    bool rowSaysEncrypted()
    {
        for (const auto &item : badges())
            if (item.text == "Encrypted" && item.symbol == "lock.fill")
                return true;
        return false;
    }
};

// An alert over the window with this title, once it shows.
QMessageBox *alertTitled(QWidget *window, const QString &title)
{
    QMessageBox *found = nullptr;
    waitUntil([&] {
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible() && box->text() == title)
                found = box;
        return found != nullptr;
    });
    return found;
}

// Every visible text of a window's labels and buttons.
QStringList visibleTexts(QWidget *window)
{
    QStringList texts;
    for (QLabel *label : window->findChildren<QLabel *>())
        if (label->isVisibleTo(window))
            texts << label->text();
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(window))
            texts << button->text();
    return texts;
}

// A check box is pressed on its box (a wide one's middle may lie past its title).
void toggle(QCheckBox *box)
{
    user_input::click(box, QPoint(6, box->height() / 2));
}

void maybeSave(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("VP_SHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + "/" + name + ".png");
}

// Every file below a folder holding these bytes.
QStringList filesHolding(const QString &root, const QByteArray &bytes)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (fileBytes(path).contains(bytes))
            found << path;
    }
    return found;
}

} // namespace

TEST(EncryptedClipsWindow, ALockedRowSaysEncryptedAndTheContextMenuUnlocksItWithTheToken)
{
    EncryptedLibrary lib(11);
    ASSERT_TRUE(lib.lockedAndListed());
    const ClipModel clip = lib.clip();
    // The row: a lock and "Encrypted" with what it means, and no picture asked of the locked files.
    ASSERT_TRUE(lib.rowSaysEncrypted());
    EventListView *list = lib.list();
    list->viewport()->grab();
    QCoreApplication::processEvents();
    EXPECT_FALSE(lib.model().thumbnailTasks().contains(clip.cacheKey));
    for (const auto &item : lib.badges()) {
        if (item.text == "Encrypted") {
            EXPECT_TRUE(item.help.startsWith("Encrypted by the car; its keys are not on this computer"))
                << item.help.toStdString();
        }
    }
    const QStringList before = lib.menuTitles();
    EXPECT_EQ(before.first(), "Unlock Encrypted Clips…");
    EXPECT_FALSE(before.contains("Save Decrypted Copies…"));
    maybeSave(*lib.view, "encrypted-library-row");

    lib.chooseFromMenu("Unlock Encrypted Clips…");
    UnlockClipsDialog *dialog = lib.view->encryptionCommands().unlockDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isCounting(); }));
    EXPECT_EQ(dialog->summaryText(), "2 keys are missing for 2 camera files of 1 event.");
    // What leaves the computer is said before anything does.
    EXPECT_TRUE(visibleTexts(dialog).join('\n').contains(
        "the file identifiers and wrapped keys, to the car maker's key service; never footage"));
    EXPECT_FALSE(dialog->unlockButton()->isEnabled()); // no token yet

    // The token is typed masked; Show shows it, Hide masks it again.
    QLineEdit *token = dialog->tokenField();
    token->setFocus();
    user_input::type(token, QString::fromLatin1(kToken));
    EXPECT_EQ(token->text(), QString::fromLatin1(kToken));
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    user_input::click(dialog->showTokenButton());
    EXPECT_EQ(token->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog->showTokenButton()->text(), "Hide");
    user_input::click(dialog->showTokenButton());
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    toggle(dialog->rememberSwitch());
    EXPECT_TRUE(dialog->rememberSwitch()->isChecked());
    maybeSave(*dialog, "unlock-dialog");

    ASSERT_TRUE(dialog->unlockButton()->isEnabled());
    user_input::click(dialog->unlockButton());
    EXPECT_TRUE(dialog->isFetching());
    EXPECT_FALSE(dialog->tokenField()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !dialog->isFetching(); }));
    EXPECT_EQ(dialog->reportTitle(), "Unlocked. The clips play now.");
    EXPECT_EQ(lib.server.batchSizes(), std::vector<int>{2});
    EXPECT_EQ(lib.server.seen().front().headers.value("authorization"), "Bearer " + kToken);
    // Remembered in the secret service, as asked.
    ASSERT_TRUE(waitUntil([&] { return lib.vault.remembers == 1; }));
    EXPECT_EQ(lib.vault.kept[lib.server.base()], QString::fromLatin1(kToken));
    maybeSave(*dialog, "unlock-dialog-done");

    // The row loses its lock; the menu now offers the decrypted copies.
    ASSERT_TRUE(waitUntil([&] { return !lib.model().encryptedEvents().needsKeys(clip.cacheKey); }));
    EXPECT_FALSE(lib.rowSaysEncrypted());
    const QStringList after = lib.menuTitles();
    EXPECT_FALSE(after.contains("Unlock Encrypted Clips…"));
    EXPECT_TRUE(after.contains("Save Decrypted Copies…"));

    EXPECT_EQ(dialog->cancelButton()->text(), "Done");
    QPointer<UnlockClipsDialog> gone(dialog);
    user_input::click(dialog->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));

    // The token is in no file the program wrote: not the keys, not the settings, not the library.
    EXPECT_TRUE(filesHolding(QFileInfo(ClipKeyStore::shared().path()).absolutePath(), kToken).isEmpty());
    EXPECT_TRUE(filesHolding(lib.bed.root, kToken).isEmpty());
    lib.expectFolderAsTheCarWroteIt();
}

TEST(EncryptedClipsWindow, TheViewerShowsTheNoticeUnlocksFromItAndThenPlays)
{
    EncryptedLibrary lib(12);
    ASSERT_TRUE(lib.lockedAndListed());
    lib.view->controller().openEvent(lib.clip());
    auto *viewer = qobject_cast<ViewerWindow *>(lib.view->topScreen());
    ASSERT_NE(viewer, nullptr);
    bool reloaded = false;
    QObject::connect(viewer, &ViewerWindow::eventReloaded, [&] { reloaded = true; });
    ASSERT_TRUE(waitUntil([&] { return viewer->encryptedClipsNotice() != nullptr; }));
    EncryptedClipsNotice *notice = viewer->encryptedClipsNotice();
    ViewerView *view = viewer->view();
    QCoreApplication::processEvents();
    // In place of the cameras: over the whole camera row, the strip of tiles hidden.
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->geometry(), notice->parentWidget()->rect());
    EXPECT_FALSE(view->cameraStrip()->isVisible());
    // Nothing to play or edit: the timeline and the control bar give way too.
    EXPECT_FALSE(view->editTimeline()->isVisible());
    EXPECT_FALSE(view->controlBar()->isVisible());
    const QStringList texts = visibleTexts(viewer);
    EXPECT_TRUE(texts.contains("These clips were encrypted by the car (software 2026.20 or later)."));
    EXPECT_TRUE(texts.contains("Unlock…"));
    EXPECT_TRUE(texts.join('\n').contains("Controls > Safety > Encrypt Dashcam Recordings"));
    EXPECT_TRUE(notice->detailText().startsWith("Their keys are not on this computer yet."))
        << notice->detailText().toStdString();
    for (const QString &text : texts)
        EXPECT_FALSE(text.contains("damaged", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(notice->dismissButton()->isVisible()); // nothing of the event plays
    maybeSave(*lib.view, "encrypted-viewer-notice");

    user_input::click(notice->unlockButton());
    UnlockClipsDialog *dialog = viewer->unlockDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !dialog->isCounting(); }));
    EXPECT_EQ(dialog->summaryText(), "2 keys are missing for 2 camera files of 1 event.");

    // A refused token first: its own message, the notice stays and the token can be given again.
    lib.server.failFrom(1, KeyServiceServer::Failure::refuse401);
    dialog->tokenField()->setFocus();
    user_input::type(dialog->tokenField(), "expired-token");
    user_input::click(dialog->unlockButton());
    ASSERT_TRUE(waitUntil([&] { return !dialog->isFetching() && !dialog->reportTitle().isEmpty(); }));
    EXPECT_EQ(dialog->reportTitle(), "The key service refused the token.");
    EXPECT_TRUE(dialog->reportDetail().contains("dashcam.tesla.com")) << dialog->reportDetail().toStdString();
    EXPECT_EQ(dialog->cancelButton()->text(), "Close");
    EXPECT_NE(viewer->encryptedClipsNotice(), nullptr);
    // Not asked to remember it: whatever was kept for the service is forgotten.
    ASSERT_TRUE(waitUntil([&] { return lib.vault.forgets == 1; }));
    EXPECT_EQ(lib.vault.remembers, 0);

    lib.server.failFrom(1, KeyServiceServer::Failure::none);
    dialog->tokenField()->clear();
    user_input::type(dialog->tokenField(), QString::fromLatin1(kToken));
    ASSERT_TRUE(waitUntil([&] { return dialog->unlockButton()->isEnabled(); }));
    user_input::click(dialog->unlockButton());
    ASSERT_TRUE(
        waitUntil([&] { return !dialog->isFetching() && dialog->reportTitle().startsWith("Unlocked"); }));

    // The keys arrived: the notice goes, the event is read again and plays.
    ASSERT_TRUE(waitUntil([&] { return viewer->encryptedClipsNotice() == nullptr; }));
    user_input::click(dialog->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    ViewerViewModel &vm = viewer->view()->viewModel();
    ASSERT_TRUE(waitUntil([&] {
        if (vm.cameraRig().labels().isEmpty())
            return false;
        for (const QString &label : vm.cameraRig().labels())
            if (vm.cameraRig().player(label)->status() != ICameraPlayer::ItemStatus::readyToPlay)
                return false;
        return true;
    }));
    EXPECT_TRUE(viewer->view()->cameraStrip()->isVisible());
    EXPECT_TRUE(viewer->view()->editTimeline()->isVisible());
    EXPECT_TRUE(viewer->view()->controlBar()->isVisible());
    EXPECT_NEAR(vm.duration().seconds(), 2.0, 0.2);
    // The telemetry follows the picture, decrypted file by file.
    EXPECT_TRUE(waitUntil([&] { return vm.isTelemetryComplete() && !vm.telemetryTrack().empty(); }));
    vm.play();
    ASSERT_TRUE(waitUntil([&] { return vm.currentTime().seconds() > 0.3; }));
    vm.pause();
    // With the notice gone the viewer's keys reach the event again.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : viewer->view();
    user_input::press(focus, Qt::Key_I, Qt::NoModifier, "i");
    EXPECT_TRUE(vm.inPoint().has_value());
    // The library's row follows as well.
    ASSERT_TRUE(waitUntil([&] { return !lib.model().encryptedEvents().needsKeys(lib.clip().cacheKey); }));
}

// Under the notice none of the event shows, so the viewer's keys play and edit nothing, as the
// keyboard sends them; the notice's own button answers the keyboard. (Escape going back from it:
// ViewerEscapeModesTest, through the main window.)
TEST(EncryptedClipsWindow, UnderTheNoticeTheEventsKeysDoNothingWhileItsButtonDoes)
{
    EncryptedLibrary lib(16);
    ASSERT_TRUE(lib.lockedAndListed());
    lib.view->controller().openEvent(lib.clip());
    ASSERT_EQ(lib.view->navigationDepth(), 1);
    auto *viewer = qobject_cast<ViewerWindow *>(lib.view->topScreen());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return viewer->encryptedClipsNotice() != nullptr; }));
    EncryptedClipsNotice *notice = viewer->encryptedClipsNotice();
    ViewerView *view = viewer->view();
    ViewerViewModel &vm = view->viewModel();
    const auto focus = [&] { return QApplication::focusWidget() ? QApplication::focusWidget() : view; };

    // Play, shuttle, step, mark In and Out, cut, clear, zoom: each the key of the viewer's table.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    } keys[] = {{Qt::Key_I, Qt::NoModifier, "i"},     {Qt::Key_O, Qt::NoModifier, "o"},
                {Qt::Key_Space, Qt::NoModifier, " "}, {Qt::Key_L, Qt::NoModifier, "l"},
                {Qt::Key_Right, Qt::NoModifier, ""},  {Qt::Key_Right, Qt::ShiftModifier, ""},
                {Qt::Key_B, Qt::NoModifier, "b"},     {Qt::Key_B, Qt::ControlModifier, "b"},
                {Qt::Key_X, Qt::AltModifier, "x"},    {Qt::Key_Z, Qt::ShiftModifier, "Z"},
                {Qt::Key_M, Qt::NoModifier, "m"},     {Qt::Key_2, Qt::NoModifier, "2"}};
    for (const auto &k : keys)
        user_input::press(focus(), k.key, k.modifiers, k.text);
    QCoreApplication::processEvents(); // what a key defers would run now
    EXPECT_FALSE(vm.inPoint().has_value());
    EXPECT_FALSE(vm.outPoint().has_value());
    EXPECT_FALSE(vm.isPlaying());
    EXPECT_EQ(vm.currentTime(), MediaTime::zero());
    EXPECT_EQ(vm.rate(), 1.0f);
    EXPECT_FALSE(vm.canUndo()) << "nothing was edited";
    EXPECT_EQ(viewer->encryptedClipsNotice(), notice);
    EXPECT_EQ(lib.view->navigationDepth(), 1);

    // The notice's button is pressed with the keyboard: the unlock dialog opens.
    notice->unlockButton()->setFocus();
    user_input::press(focus(), Qt::Key_Space, Qt::NoModifier, " ");
    UnlockClipsDialog *dialog = viewer->unlockDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    QPointer<UnlockClipsDialog> gone(dialog);
    user_input::click(dialog->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));
    EXPECT_EQ(viewer->encryptedClipsNotice(), notice);
}

// Each way a fetch can end has its own message, and Cancel stops a fetch under way.
TEST(EncryptedClipsWindow, EachEndOfAFetchHasItsOwnMessageAndCancelStopsOne)
{
    EncryptedLibrary lib(13);
    ASSERT_TRUE(lib.lockedAndListed());
    lib.chooseFromMenu("Unlock Encrypted Clips…");
    UnlockClipsDialog *dialog = lib.view->encryptionCommands().unlockDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->tokenField()->setText(QString::fromLatin1(kToken));
    auto fetch = [&] {
        EXPECT_TRUE(waitUntil([&] { return dialog->unlockButton()->isEnabled(); }));
        user_input::click(dialog->unlockButton());
        EXPECT_TRUE(waitUntil([&] { return !dialog->isFetching(); }));
    };

    // Cancel while the service holds its answer: stopped, the dialog stays for another try.
    lib.server.hold();
    ASSERT_TRUE(waitUntil([&] { return dialog->unlockButton()->isEnabled(); }));
    user_input::click(dialog->unlockButton());
    ASSERT_TRUE(dialog->isFetching());
    EXPECT_TRUE(dialog->progressBar()->isVisible());
    user_input::click(dialog->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return !dialog->isFetching(); }));
    lib.server.release();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->reportTitle(), "Stopped.");
    EXPECT_EQ(dialog->reportDetail(), "No key had arrived yet.");

    // The service fails: what it said, nothing kept.
    lib.server.failFrom(1, KeyServiceServer::Failure::error500);
    fetch();
    EXPECT_EQ(dialog->reportTitle(), "The keys could not be fetched.");
    EXPECT_TRUE(dialog->reportDetail().contains("HTTP 500")) << dialog->reportDetail().toStdString();
    lib.server.failFrom(1, KeyServiceServer::Failure::none);

    // One key refused by the service, the other not a key of its file.
    lib.server.answerError(lib.keys[0].wrappedKey, "not a car of this account");
    lib.server.answerKey(lib.keys[1].wrappedKey, QByteArray(16, '\x11'));
    fetch();
    EXPECT_EQ(dialog->reportTitle(), "No clip could be unlocked.");
    const QString detail = dialog->reportDetail();
    EXPECT_TRUE(detail.contains(QFileInfo(lib.keys[0].file).fileName() + ": not a car of this account"))
        << detail.toStdString();
    EXPECT_TRUE(detail.contains("do not open them")) << detail.toStdString();
    EXPECT_TRUE(detail.contains(QFileInfo(lib.keys[1].file).fileName())) << detail.toStdString();
    EXPECT_TRUE(lib.model().encryptedEvents().needsKeys(lib.clip().cacheKey));
    // Nothing else changed: no key for either file was kept.
    for (const sample::EncryptedFileKey &key : lib.keys)
        EXPECT_FALSE(ClipKeyStore::shared().contains({key.vin, key.keyId, key.timestamp, key.wrappedKey}));

    // Cancel with no fetch under way closes the dialog.
    QPointer<UnlockClipsDialog> gone(dialog);
    user_input::click(dialog->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));
}

// A token given this session or remembered in the secret service fills the field.
TEST(EncryptedClipsWindow, AKeptTokenFillsTheField)
{
    EncryptedLibrary lib(14);
    ASSERT_TRUE(lib.lockedAndListed());
    lib.vault.kept[lib.server.base()] = "remembered-token";
    lib.chooseFromMenu("Unlock Encrypted Clips…");
    UnlockClipsDialog *dialog = lib.view->encryptionCommands().unlockDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->tokenField()->text() == "remembered-token"; }));
    EXPECT_TRUE(dialog->rememberSwitch()->isChecked());
    EXPECT_EQ(dialog->tokenField()->echoMode(), QLineEdit::Password);
    // Remember switched off: the fetch forgets the remembered token and keeps it for this session.
    toggle(dialog->rememberSwitch());
    dialog->tokenField()->setText(QString::fromLatin1(kToken));
    ASSERT_TRUE(waitUntil([&] { return dialog->unlockButton()->isEnabled(); }));
    user_input::click(dialog->unlockButton());
    ASSERT_TRUE(waitUntil([&] { return !dialog->isFetching() && lib.vault.forgets == 1; }));
    EXPECT_TRUE(lib.vault.kept.empty());
    EXPECT_EQ(UnlockClipsDialog::sessionToken(lib.server.base()), QString::fromLatin1(kToken));
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return !lib.model().encryptedEvents().needsKeys(lib.clip().cacheKey); }));
}

// The File menu's keys commands, then the decrypted copies from the File menu and the event menu.
TEST(EncryptedClipsWindow, KeysFilesAndDecryptedCopiesFromTheMenus)
{
    EncryptedLibrary lib(15);
    ASSERT_TRUE(lib.lockedAndListed());
    AppFixture app;
    app.defaults->setString("lastSeenVersion", VantorelProApp::version());
    ContentView *content = lib.owned.release();
    MainWindow window(*app.app, [content](MainWindow *) -> QWidget * { return content; });
    window.show();
    auto perform = [&](const QString &id) {
        QAction *action = window.menus().action(id);
        ASSERT_NE(action, nullptr) << id.toStdString();
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
    };

    // "Import Keys…" with the keys file vp-sample writes.
    const QString keysFile = lib.bed.root + "/sample-keys.json";
    {
        QFile f(keysFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sample::keysDocument(lib.keys));
    }
    lib.files.answers = {keysFile};
    perform(menucommands::importKeys);
    QMessageBox *imported = alertTitled(content, "Keys Imported");
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->informativeText(), "2 keys added to this computer.");
    imported->close();
    ASSERT_TRUE(waitUntil([&] { return !lib.model().encryptedEvents().needsKeys(lib.clip().cacheKey); }));
    EXPECT_FALSE(lib.rowSaysEncrypted());

    // "Export Keys…": every key of the store, the user's alone.
    const QString exportFile = lib.bed.root + "/backup/keys.json";
    QDir().mkpath(lib.bed.root + "/backup");
    lib.files.answers = {exportFile};
    perform(menucommands::exportKeys);
    QMessageBox *exported = alertTitled(content, "Keys Exported");
    ASSERT_NE(exported, nullptr);
    exported->close();
    ASSERT_EQ(lib.files.requests.size(), 2u);
    EXPECT_FALSE(lib.files.requests[0].save);
    EXPECT_TRUE(lib.files.requests[1].save);
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(exportFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto entries = ClipKeyStore::decode(fileBytes(exportFile));
    ASSERT_TRUE(entries.has_value());
    for (const sample::EncryptedFileKey &key : lib.keys) {
        const ClipKeyName name{key.vin, key.keyId, key.timestamp, key.wrappedKey};
        EXPECT_TRUE(
            std::any_of(entries->begin(), entries->end(), [&](const auto &e) { return e.name == name; }));
    }

    // "Save Decrypted Copies…" with nothing selected says so; with the event selected it saves.
    perform(menucommands::saveDecryptedCopies);
    QMessageBox *none = alertTitled(content, "No Events Selected");
    ASSERT_NE(none, nullptr);
    none->close();
    const QString copies = lib.bed.root + "/copies";
    lib.chooser.answers = {{copies}};
    content->controller().setSelectedClipIDs({lib.clip().id});
    perform(menucommands::saveDecryptedCopies);
    QMessageBox *saved = alertTitled(content, "Decrypted Copies Saved");
    ASSERT_NE(saved, nullptr);
    saved->close();
    const QString copied = copies + "/" + QFileInfo(lib.folder).fileName();
    for (const auto &[name, bytes] : lib.plain)
        EXPECT_EQ(fileBytes(copied + "/" + name), bytes) << name.toStdString();

    // From the event menu, into another folder; Cancel pressed at once ends it either way, leaving
    // no copy half made.
    const QString again = lib.bed.root + "/again";
    lib.chooser.answers = {{again}};
    lib.chooseFromMenu("Save Decrypted Copies…");
    DecryptedCopiesSheet *sheet = content->encryptionCommands().copiesSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->destination(), again);
    user_input::click(sheet->cancelButton());
    QMessageBox *end = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QMessageBox *box : content->findChildren<QMessageBox *>())
            if (box->isVisible() &&
                (box->text() == "Saving Stopped" || box->text() == "Decrypted Copies Saved"))
                end = box;
        return end != nullptr;
    }));
    end->close();
    const QString made = again + "/" + QFileInfo(lib.folder).fileName();
    if (QFileInfo::exists(made)) {
        for (const auto &[name, bytes] : lib.plain)
            EXPECT_EQ(fileBytes(made + "/" + name), bytes) << name.toStdString();
    }
    // Nothing half made: no partial file anywhere below the destination.
    QDirIterator partial(again, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (partial.hasNext()) {
        const QString path = partial.next();
        EXPECT_TRUE(QFileInfo::exists(lib.folder + "/" + QFileInfo(path).fileName())) << path.toStdString();
    }
    lib.expectFolderAsTheCarWroteIt();
}

// "Unlock Encrypted Clips…" from the File menu acts on every listed event that needs keys when
// none is selected.
TEST(EncryptedClipsWindow, TheFileMenusUnlockTakesEveryLockedEvent)
{
    EncryptedLibrary lib(16);
    ASSERT_TRUE(lib.lockedAndListed());
    AppFixture app;
    app.defaults->setString("lastSeenVersion", VantorelProApp::version());
    ContentView *content = lib.owned.release();
    MainWindow window(*app.app, [content](MainWindow *) -> QWidget * { return content; });
    window.show();
    window.menus().action(menucommands::unlockEncryptedClips)->trigger();
    UnlockClipsDialog *dialog = content->encryptionCommands().unlockDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isCounting(); }));
    EXPECT_EQ(dialog->summaryText(), "2 keys are missing for 2 camera files of 1 event.");
    // "Import Keys…" inside the dialog: the keys file unlocks, and the count follows.
    const QString keysFile = lib.bed.root + "/k.json";
    {
        QFile f(keysFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sample::keysDocument(lib.keys));
    }
    lib.files.answers = {keysFile};
    user_input::click(dialog->importButton());
    QMessageBox *imported = alertTitled(dialog, "Keys Imported");
    ASSERT_NE(imported, nullptr);
    imported->close();
    ASSERT_TRUE(waitUntil(
        [&] { return dialog->summaryText() == "Every key of these clips is on this computer already."; }));
    EXPECT_FALSE(dialog->unlockButton()->isEnabled());
    dialog->close();
}

// Keys another program adds to the user's key store (a tool, another window's program) reach the
// library's row and an open viewer without anything pressed here.
TEST(EncryptedClipsWindow, KeysAnotherProgramAddsUnlockTheRowAndTheOpenViewer)
{
    EncryptedLibrary lib(17);
    ASSERT_TRUE(lib.lockedAndListed());
    lib.view->controller().openEvent(lib.clip());
    auto *viewer = qobject_cast<ViewerWindow *>(lib.view->topScreen());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return viewer->encryptedClipsNotice() != nullptr; }));
    bool reloaded = false;
    QObject::connect(viewer, &ViewerWindow::eventReloaded, [&] { reloaded = true; });

    // The other program's own store object on the same file.
    ClipKeyStore other(ClipKeyStore::shared().path());
    std::vector<ClipKeyStore::Entry> entries;
    for (const sample::EncryptedFileKey &key : lib.keys) {
        ClipKeyStore::Entry entry;
        entry.name = {key.vin, key.keyId, key.timestamp, key.wrappedKey};
        std::memcpy(entry.key.data(), key.key.constData(), entry.key.size());
        entries.push_back(entry);
    }
    QString error;
    ASSERT_TRUE(other.add(entries, &error)) << error.toStdString();

    ASSERT_TRUE(waitUntil([&] { return viewer->encryptedClipsNotice() == nullptr && reloaded; }));
    ASSERT_TRUE(waitUntil([&] { return !lib.model().encryptedEvents().needsKeys(lib.clip().cacheKey); }));
    EXPECT_FALSE(lib.rowSaysEncrypted());
}

} // namespace encrypted_clips_window_test
