#include "ui/library/ContentView.h"

#include "highlights/CompilationStore.h"
#include "library/EventFolderScan.h"
#include "library/LibraryViewModel.h"
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/MountWatcher.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Symbols.h"
#include "ui/common/SaveFailedAlert.h"
#include "ui/common/SetAsideNotice.h"
#include "ui/common/SheetFit.h"
#include "ui/common/WindowAlert.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/highlights/CompilationView.h"
#include "ui/highlights/ViewerReelControls.h"
#include "ui/library/BackNavigationMonitor.h"
#include "ui/library/EmptyLibraryView.h"
#include "ui/library/EventListView.h"
#include "ui/library/EventNotInLibraryView.h"
#include "ui/library/EventRowLayout.h"
#include "ui/library/FolderChooser.h"
#include "ui/library/HighlightReelList.h"
#include "ui/library/LibraryPopovers.h"
#include "ui/library/LibrarySheets.h"
#include "ui/library/LibrarySidebar.h"
#include "ui/library/LibraryTexts.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/library/StrobePreview.h"
#include "ui/library/UsbDriveSheetsPresenter.h"
#include "ui/viewer/ViewerEventLibrary.h"
#include "ui/keys/EncryptionCommands.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"
#include "usb/USBImportManager.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// The screen an opened event shows: its viewer, which takes the Edit menu's Undo and Redo
// while it lives and works on the library's own sidecar store and pools.
QWidget *eventScreen(const ClipModel &clip, UserDefaults &defaults, UndoCoordinator &undo,
                     EventSidecarStore &sidecar, AppPools &pools)
{
    return new ViewerWindow(clip.folderURL, defaults, pools, nullptr, &undo, false, &sidecar);
}

} // namespace

struct ContentView::Private {
    LibraryViewModel &model;
    UserDefaults &defaults;
    UndoCoordinator &undo;
    LibraryWindowController controller;
    QWidget *header = nullptr; // the header row over pushed screens, with the back button
    QToolButton *back = nullptr;
    QStackedWidget *stack = nullptr; // the root content, then pushed screens
    QStackedWidget *root = nullptr;  // nothing / empty state / sidebar
    EmptyLibraryView *empty = nullptr;
    LibrarySidebar *sidebar = nullptr;
    bool focusedOnce = false;
    CompilationStore *compilations = nullptr; // not owned
    ExportSavePanel *reelSavePanel = nullptr; // not owned; null: the desktop's dialog
    std::function<void(const QString &)> reelReveal;
    HighlightReelList *reelList = nullptr;

    QPointer<QMessageBox> batchTrash, singleTrash, renameFailed, moveFailed, relinkFailed, trashFailed,
        showInFilesFailed, noMoments;
    QPointer<QMessageBox> saveFailed; // a background save that failed
    QPointer<QMessageBox> keptCopy;   // a save that went in beside another program's change
    QString settingsSetAside;         // where a damaged settings file was kept, until told
    QPointer<QMessageBox> setAsideNotice;
    QPointer<QMessageBox> entriesNotice; // entries of the settings left out
    bool entriesTold = false;
    QPointer<QMessageBox> leftOutNotice;  // folders left out for a copy of theirs listed already
    QPointer<QMessageBox> noEventsNotice; // folders chosen for an import that hold no event
    QPointer<MoveProgressSheet> moveSheet;
    QPointer<MigrationSheet> migrationSheet;
    QPointer<TagMenuPopover> tagPopover, batchTagPopover;
    QPointer<RenamePopover> renamePopover;
    QPointer<QFrame> preview;
    QString previewID;
    std::unique_ptr<USBImportManager> usb; // the window's drive import, for the window's life
    UsbDriveSheetsPresenter *usbSheets = nullptr;
    EncryptionCommands *encryption = nullptr; // a child of the view

    Private(LibraryViewModel &m, UserDefaults &defaults, UndoCoordinator &undo, FolderChooser &chooser)
        : model(m), defaults(defaults), undo(undo), controller(m, defaults, chooser)
    {
    }
};

ContentView::ContentView(LibraryViewModel &model, UserDefaults &defaults, UndoCoordinator &undo,
                         FolderChooser &chooser, QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>(model, defaults, undo, chooser))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A pushed screen covers the whole window; the header row above it holds the way back.
    d->header = new QWidget(this);
    d->header->setObjectName(QStringLiteral("navigationHeader"));
    auto *headerRow = new QHBoxLayout(d->header);
    headerRow->setContentsMargins(8, 4, 8, 4);
    d->back = new QToolButton(d->header);
    d->back->setObjectName(QStringLiteral("navigationBack"));
    d->back->setAutoRaise(true);
    d->back->setIcon(Symbols::icon(u"chevron.left"));
    d->back->setIconSize(QSize(16, 16));
    d->back->setToolTip(QStringLiteral("Back"));
    d->back->setAccessibleName(QStringLiteral("Back"));
    d->back->setFocusPolicy(Qt::NoFocus);
    connect(d->back, &QToolButton::clicked, this, [this] { d->controller.popNavigation(); });
    headerRow->addWidget(d->back);
    // An event already open in another window is edited there: that window comes forward.
    d->controller.showsEventElsewhere = [this](const QString &folder) {
        ViewerWindow *open = ViewerWindow::openElsewhere(folder, window());
        if (!open)
            return false;
        open->window()->raise();
        open->window()->activateWindow();
        return true;
    };
    headerRow->addStretch();
    d->header->hide();
    layout->addWidget(d->header);
    d->stack = new QStackedWidget(this);
    layout->addWidget(d->stack);
    d->root = new QStackedWidget(d->stack);
    d->root->addWidget(new QWidget(d->root)); // before the first load: nothing at all
    d->empty = new EmptyLibraryView(d->controller, d->root);
    d->root->addWidget(d->empty);
    d->sidebar = new LibrarySidebar(d->controller, d->root);
    d->root->addWidget(d->sidebar);
    d->stack->addWidget(d->root);
    // Each time the root content comes on screen (the window shown, or back from a pushed
    // screen) the library reloads.
    d->root->installEventFilter(this);
    new BackNavigationMonitor(
        this, [this] { return !d->controller.navigationPath().isEmpty(); },
        [this] { d->controller.popNavigation(); });
    connect(d->empty, &EmptyLibraryView::importFromUSBRequested, this, &ContentView::importFromUSBRequested);

    USBImportManager::Dependencies usbDeps;
    // One look at the mount table per window: the library's watcher when it has one.
    usbDeps.mountWatcher = model.mountWatcher() ? model.mountWatcher() : new MountWatcher(this);
    usbDeps.chooser = [&chooser](const LibraryViewModel::FolderRequest &request) -> std::optional<QString> {
        const QStringList chosen =
            chooser.chooseFolders({request.message, request.prompt, request.startFolder});
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen.first());
    };
    d->usb = std::make_unique<USBImportManager>(defaults, model.pools().general(), std::move(usbDeps));
    d->usbSheets = new UsbDriveSheetsPresenter(this, *d->usb, model);
    connect(d->usb.get(), &USBImportManager::changed, this,
            [this] { d->empty->setDriveDetected(d->usb->detectedVolumeURL().has_value()); });
    // The empty state's "Import from USB": the drive sheet when a drive is known, else the copy.
    connect(this, &ContentView::importFromUSBRequested, this, [this](bool) {
        if (d->usb->detectedVolumeURL())
            d->usb->setShowDetectedDriveBanner(true);
        else
            d->usb->copyFromUSB(d->model);
    });

    // The encrypted clips' commands of the event menu open their windows over this one.
    d->encryption = new EncryptionCommands(d->controller, defaults, chooser, model.pools().general(), this);
    d->controller.onEncryptionCommand = [this](LibraryCommand command, const QList<ClipModel> &events) {
        if (command == LibraryCommand::unlockEncryptedClips)
            d->encryption->unlock(events);
        else if (command == LibraryCommand::saveDecryptedCopies)
            d->encryption->saveDecryptedCopies(events);
    };

    connect(&d->controller, &LibraryWindowController::changed, this, [this] { sync(); });
    connect(&d->controller, &LibraryWindowController::navigationChanged, this, [this] { syncNavigation(); });
    connect(&d->controller, &LibraryWindowController::focusListRequested, this,
            [this] { d->sidebar->list().setFocus(); });
    connect(&model, &LibraryViewModel::strobeCacheChanged, this, [this] { syncPreview(true); });
    connect(&model, &LibraryViewModel::thumbnailCacheChanged, this, [this] { syncPreview(false); });
    // Coming back from another application: tags may have changed in the file manager and
    // folders may have gone.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && d->model.isLoaded()) {
            d->model.refreshTagCache();
            d->model.refreshMissingEventFolders();
        }
    });
    // Saves that fail in the background are told here, once per file, unless a viewer showing
    // that event told them already: the library's edits (tags, notes, names) and the settings.
    model.sidecarStore().addWriteFailureListener(
        this, [this](const EventSidecarStore::WriteFailure &failure) {
            if (!failure.keptCopy.isEmpty())
                savefailedalert::showKeptCopy(this, d->keptCopy, failure.path, failure.reason);
            else
                savefailedalert::show(this, d->saveFailed, failure.path, failure.reason);
            return true;
        });
    connect(&defaults, &UserDefaults::writeFailed, this, [this](const QString &path, const QString &reason) {
        savefailedalert::show(this, d->saveFailed, path, reason);
    });
    connect(&defaults, &UserDefaults::keptCopy, this, [this](const QString &path, const QString &reason) {
        savefailedalert::showKeptCopy(this, d->keptCopy, path, reason);
    });
    connect(&model, &LibraryViewModel::leftOutEventsChanged, this, [this] { syncLeftOutNotice(); });
    connect(&defaults, &UserDefaults::entriesUnreadable, this, [this] { syncUnreadableEntriesNotice(); });
    connect(&model, &LibraryViewModel::foldersWithoutEventsChanged, this, [this] { syncNoEventsNotice(); });
    // A settings file that could not be read is kept aside; the window says so when it shows.
    d->settingsSetAside = defaults.setAsideUnreadableFile();
    sync();
}

ContentView::~ContentView()
{
    // Sheets and popovers are children of this window; they go with it. The drive sheets go
    // first, before the drive import they show.
    delete d->usbSheets;
    // Closing the window as it goes moves the keyboard focus, and the search field tells the
    // controller when it loses it: the focus leaves now, while the controller still exists.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
}

EncryptionCommands &ContentView::encryptionCommands()
{
    return *d->encryption;
}

LibraryWindowController &ContentView::controller()
{
    return d->controller;
}

USBImportManager &ContentView::usbManager()
{
    return *d->usb;
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const QString aside = std::exchange(d->settingsSetAside, QString()); !aside.isEmpty())
        setasidenotice::show(this, d->setAsideNotice, setasidenotice::settingsTitle(),
                             setasidenotice::settingsText(aside));
    syncLeftOutNotice();
    syncNoEventsNotice();
    syncUnreadableEntriesNotice();
    if (d->focusedOnce)
        return;
    d->focusedOnce = true;
    QTimer::singleShot(100, this, [this] { d->sidebar->list().setFocus(); });
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    // A spontaneous show is the window coming back from being minimised: the content did not
    // leave the screen as far as the user is concerned.
    if (watched == d->root && event->type() == QEvent::Show && !event->spontaneous()) {
        d->usb->startMonitoring(); // only the first call has an effect
        d->model.reloadLibrary();  // the scans run off the GUI thread
    }
    return QWidget::eventFilter(watched, event);
}

QAbstractButton *ContentView::backButton() const
{
    return d->back;
}

void ContentView::syncNavigation()
{
    const auto &path = d->controller.navigationPath();
    while (d->stack->count() - 1 > path.size()) {
        QWidget *top = d->stack->widget(d->stack->count() - 1);
        d->stack->removeWidget(top);
        top->deleteLater();
    }
    // A screen put over a playing event pauses it: the event goes out of sight and hearing.
    if (auto *under = qobject_cast<ViewerWindow *>(d->stack->currentWidget());
        under && under->view() && d->stack->count() - 1 < path.size())
        under->view()->viewModel().pause();
    while (d->stack->count() - 1 < path.size()) {
        const NavigationItem &item = path.at(d->stack->count() - 1);
        if (item.kind == NavigationItem::Kind::compilation) {
            d->stack->addWidget(d->compilations ? reelEditorScreen(item.compilationID) : new QWidget);
            continue;
        }
        std::optional<ClipModel> found = item.clip;
        if (item.kind == NavigationItem::Kind::compilationClip) {
            found = librarynavigation::eventForReelClip(d->model.clips(),
                                                        item.clipEdit->compilationClip.eventFolderPath);
            if (!found) {
                d->stack->addWidget(
                    new EventNotInLibraryView(item.clipEdit->compilationClip.eventFolderPath));
                continue;
            }
            d->model.markOpened(*found);
        }
        const ClipModel clip = *found;
        auto *viewer = static_cast<ViewerWindow *>(
            eventScreen(clip, d->defaults, d->undo, d->model.sidecarStore(), d->model.pools()));
        // The viewer's header works on the library's record of its event; removing or trashing
        // the event closes the viewer.
        viewer->attachLibrary(makeViewerEventLibrary(d->model), clip);
        // Its reel controls: the send button, and the save-back banner for a reel clip.
        if (d->compilations)
            new ViewerReelControls(*viewer, *d->compilations, d->defaults, item.clipEdit);
        connect(viewer, &ViewerWindow::dismissRequested, this, [this] { d->controller.popNavigation(); });
        viewer->unlockServices = d->encryption->resolvedServices();
        viewer->setDraftReelFromMoments(
            [this, viewer = QPointer<ViewerWindow>(viewer)](const std::vector<Moment> &shown) {
                if (!viewer)
                    return;
                const ClipModel event = viewer->currentClip();
                d->controller.draftReelFromEvents({event}, {{event.cacheKey, shown}});
            });
        viewer->onTrashFailed = [self = QPointer<ContentView>(this)](const QString &message) {
            if (self)
                windowAlert(self, QStringLiteral("Delete Failed"), message)->open();
        };
        d->stack->addWidget(viewer);
    }
    d->stack->setCurrentIndex(d->stack->count() - 1);
    d->header->setVisible(!path.isEmpty());
    emit navigationDepthChanged(int(path.size()));
}

void ContentView::setReelExportHooks(ExportSavePanel *panel, std::function<void(const QString &)> reveal)
{
    d->reelSavePanel = panel;
    d->reelReveal = std::move(reveal);
}

QWidget *ContentView::reelEditorScreen(const QUuid &compilationID)
{
    CompilationEditorController::Dependencies deps;
    // The save panel opens over the library window; it lives as long as the editor.
    FileDialogExportSavePanel *panel = d->reelSavePanel ? nullptr : new FileDialogExportSavePanel(this);
    deps.savePanel = d->reelSavePanel ? d->reelSavePanel : panel;
    deps.reveal = d->reelReveal;
    // An exported reel is shown in the file manager as an event folder is.
    deps.fileManager = d->controller.fileManager();
    deps.eventInLibrary = [this](const QString &path) {
        return librarynavigation::eventForReelClip(d->model.clips(), path).has_value();
    };
    auto *editor = new CompilationView(*d->compilations, compilationID, d->defaults, d->model.pools(), deps);
    connect(editor, &QObject::destroyed, [panel] { delete panel; });
    connect(editor, &CompilationView::openClipRequested, this,
            [this](const CompilationClipEdit &edit) { d->controller.openCompilationClip(edit); });
    return editor;
}

void ContentView::sync()
{
    LibraryWindowController &c = d->controller;
    // Root content: nothing until loaded, then the empty state or the list.
    const int page = !d->model.isLoaded() ? 0 : d->model.clips().isEmpty() ? 1 : 2;
    d->root->setCurrentIndex(page);
    emit toolbarStateChanged();

    auto openAlert = [this](QPointer<QMessageBox> &slot, const QString &title, const QString &text,
                            std::function<void()> cleared) {
        if (slot) {
            // Failures that arrive while the alert is up join what it says.
            if (slot->informativeText() != text)
                slot->setInformativeText(text);
            return;
        }
        slot = windowAlert(this, title, text);
        slot->setStandardButtons(QMessageBox::Ok);
        connect(slot, &QMessageBox::finished, this, [cleared] { cleared(); });
        slot->open();
    };
    if (c.renameError())
        openAlert(d->renameFailed, QStringLiteral("Rename Failed"), *c.renameError(),
                  [this] { d->controller.clearRenameError(); });
    if (c.showInFilesError())
        openAlert(d->showInFilesFailed, librarytexts::showInFilesFailedTitle(), *c.showInFilesError(),
                  [this] { d->controller.clearShowInFilesError(); });
    if (c.moveClipError())
        openAlert(d->moveFailed, QStringLiteral("Move Failed"), *c.moveClipError(),
                  [this] { d->controller.clearMoveClipError(); });
    if (c.trashError())
        openAlert(d->trashFailed, QStringLiteral("Delete Failed"), *c.trashError(),
                  [this] { d->controller.clearTrashError(); });
    if (c.draftReelError() && !d->noMoments) {
        // The sentence is the whole message: it is the alert's title, with nothing below it.
        d->noMoments = windowAlert(this, *c.draftReelError(), QString());
        d->noMoments->setStandardButtons(QMessageBox::Ok);
        connect(d->noMoments, &QMessageBox::finished, this, [this] { d->controller.clearDraftReelError(); });
        d->noMoments->open();
    }
    if (c.relinkError())
        openAlert(d->relinkFailed, QStringLiteral("Relink Failed"), *c.relinkError(),
                  [this] { d->controller.clearRelinkError(); });

    if (c.showBatchTrashConfirm() && !d->batchTrash) {
        const int count = c.batchTrashCount();
        d->batchTrash =
            windowAlert(this, librarytexts::batchTrashTitle(count), librarytexts::batchTrashMessage(count));
        d->batchTrash->setIcon(QMessageBox::Warning);
        d->batchTrash->addButton(QMessageBox::Cancel);
        QPushButton *trash =
            d->batchTrash->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
        connect(d->batchTrash, &QMessageBox::buttonClicked, this, [this, trash](QAbstractButton *b) {
            if (b == trash)
                d->controller.trashSelectedEvents();
            else
                d->controller.cancelBatchTrash();
        });
        connect(d->batchTrash, &QMessageBox::rejected, this, [this] {
            if (d->controller.showBatchTrashConfirm())
                d->controller.cancelBatchTrash();
        });
        d->batchTrash->open();
    }
    if (c.clipToTrash() && !d->singleTrash) {
        d->singleTrash =
            windowAlert(this, librarytexts::singleTrashTitle(), librarytexts::singleTrashMessage());
        d->singleTrash->setIcon(QMessageBox::Warning);
        d->singleTrash->addButton(QMessageBox::Cancel);
        QPushButton *trash =
            d->singleTrash->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
        connect(d->singleTrash, &QMessageBox::buttonClicked, this, [this, trash](QAbstractButton *b) {
            if (b == trash)
                d->controller.trashConfirmedEvent();
            else
                d->controller.cancelTrash();
        });
        connect(d->singleTrash, &QMessageBox::rejected, this, [this] {
            if (d->controller.clipToTrash())
                d->controller.cancelTrash();
        });
        d->singleTrash->open();
    }

    // Progress sheets: only their flows end them.
    if (c.isMovingClip()) {
        if (!d->moveSheet) {
            d->moveSheet = new MoveProgressSheet(c, this);
            d->moveSheet->setAttribute(Qt::WA_DeleteOnClose);
            d->moveSheet->open();
        }
        d->moveSheet->sync();
    } else if (d->moveSheet) {
        d->moveSheet->finish();
    }
    if (c.migrateLibraryDestURL()) {
        if (!d->migrationSheet) {
            d->migrationSheet = new MigrationSheet(c, this);
            d->migrationSheet->setAttribute(Qt::WA_DeleteOnClose);
            d->migrationSheet->open();
        } else {
            d->migrationSheet->sync();
        }
    } else if (d->migrationSheet) {
        d->migrationSheet->finish();
    }
    syncPopovers();
    syncPreview(false);
}

void ContentView::syncUnreadableEntriesNotice()
{
    if (d->entriesTold || !isVisible())
        return;
    int entries = 0;
    for (const auto &[key, count] : d->defaults.unreadableEntries())
        entries += count;
    if (entries == 0)
        return;
    d->entriesTold = true;
    setasidenotice::show(this, d->entriesNotice, setasidenotice::settingsEntriesTitle(),
                         setasidenotice::settingsEntriesText(entries, d->defaults.filePath()));
}

void ContentView::syncLeftOutNotice()
{
    const QList<LeftOutEvent> &events = d->model.leftOutEvents();
    // Told when the window is there to show it; the list waits until then.
    if (events.isEmpty() || !isVisible())
        return;
    const QString title = librarytexts::leftOutTitle(int(events.size()));
    const QString text = librarytexts::leftOutMessage(events);
    if (d->leftOutNotice) {
        d->leftOutNotice->setText(title);
        d->leftOutNotice->setInformativeText(text);
        return;
    }
    d->leftOutNotice = windowAlert(this, title, text);
    d->leftOutNotice->setIcon(QMessageBox::Information);
    connect(d->leftOutNotice, &QMessageBox::finished, this, [this] { d->model.clearLeftOutEvents(); });
    d->leftOutNotice->open();
}

void ContentView::syncNoEventsNotice()
{
    const QStringList &folders = d->model.foldersWithoutEvents();
    if (folders.isEmpty() || !isVisible())
        return;
    const QString text = noEventsFoundText(folders);
    if (d->noEventsNotice) {
        d->noEventsNotice->setInformativeText(text);
        return;
    }
    d->noEventsNotice = windowAlert(this, librarytexts::noEventsTitle(), text);
    d->noEventsNotice->setIcon(QMessageBox::Information);
    connect(d->noEventsNotice, &QMessageBox::finished, this,
            [this] { d->model.clearFoldersWithoutEvents(); });
    d->noEventsNotice->open();
}

void ContentView::syncPopovers()
{
    LibraryWindowController &c = d->controller;
    EventListView &list = d->sidebar->list();
    auto anchorBelow = [&](const QString &id, EventRowLayout::Part part) {
        list.scrollToEvent(id);
        const QRect r = list.partRect(id, int(part));
        return list.viewport()->mapToGlobal(r.bottomLeft() + QPoint(0, 4));
    };
    const auto tagging = c.taggingClipID();
    if (d->tagPopover && (!tagging || d->tagPopover->eventID() != *tagging))
        d->tagPopover->close();
    if (tagging && !d->tagPopover && d->root->currentIndex() == 2) {
        d->tagPopover = new TagMenuPopover(c, *tagging, this);
        sheetfit::sizeToContent(d->tagPopover);
        sheetfit::moveOnScreen(d->tagPopover, anchorBelow(*tagging, EventRowLayout::Part::tagButton), &list);
        d->tagPopover->show();
    }
    const auto renaming = c.renamingClipID();
    if (d->renamePopover && (!renaming || d->renamePopover->eventID() != *renaming))
        d->renamePopover->close();
    if (renaming && !d->renamePopover && d->root->currentIndex() == 2) {
        d->renamePopover = new RenamePopover(c, *renaming, this);
        sheetfit::sizeToContent(d->renamePopover);
        sheetfit::moveOnScreen(d->renamePopover, anchorBelow(*renaming, EventRowLayout::Part::renameButton),
                               &list);
        d->renamePopover->show();
    }
    if (c.showBatchTagPicker() && !d->batchTagPopover) {
        d->batchTagPopover = new TagMenuPopover(c, QString(), this);
        QPushButton &tag = d->sidebar->batchTagButton();
        sheetfit::sizeToContent(d->batchTagPopover);
        sheetfit::moveOnScreen(d->batchTagPopover, tag.mapToGlobal(tag.rect().bottomLeft() + QPoint(0, 4)),
                               &tag);
        d->batchTagPopover->show();
    } else if (!c.showBatchTagPicker() && d->batchTagPopover) {
        d->batchTagPopover->close();
    }
}

void ContentView::syncPreview(bool framesArrived)
{
    LibraryWindowController &c = d->controller;
    const auto id = c.hoveringThumbID();
    if (!id) {
        if (d->preview)
            d->preview->close();
        d->previewID.clear();
        return;
    }
    if (d->preview && d->previewID == *id && !framesArrived)
        return;
    const ClipModel *clip = nullptr;
    for (const ClipModel &row : c.orderedEvents())
        if (row.id == *id)
            clip = &row;
    if (!clip)
        return;
    QList<QImage> frames;
    if (const auto strobe = d->model.requestStrobeFrames(*clip); strobe && strobe->size() >= 2)
        frames = *strobe;
    else if (const auto thumb = d->model.requestThumbnail(*clip))
        frames = {*thumb};
    // A popover already strobing stays as it is; a still one turns into the strobe.
    if (d->preview && d->previewID == *id && d->preview->property("frames").toInt() == frames.size())
        return;
    if (d->preview)
        d->preview->close();
    // A tool-tip window: shown over the list without taking the focus from it.
    auto *frame = new QFrame(this, Qt::ToolTip | Qt::FramelessWindowHint);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setAttribute(Qt::WA_ShowWithoutActivating);
    frame->setProperty("frames", int(frames.size()));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!frames.isEmpty())
        layout->addWidget(new StrobePreview(frames, frame));
    else
        frame->setFixedSize(40, 24);
    EventListView &list = d->sidebar->list();
    const QRect thumb = list.partRect(*id, int(EventRowLayout::Part::thumbnail));
    sheetfit::sizeToContent(frame);
    sheetfit::moveOnScreen(frame, list.viewport()->mapToGlobal(QPoint(thumb.right() + 8, thumb.top() - 80)),
                           &list);
    frame->show();
    d->preview = frame;
    d->previewID = *id;
}

LibrarySortOrder ContentView::sortOrder() const
{
    return d->controller.sortOrder();
}
void ContentView::setSortOrder(LibrarySortOrder order)
{
    d->controller.setSortOrder(order);
}
std::optional<EventTag> ContentView::filterTag() const
{
    return d->controller.filterTag();
}
void ContentView::setFilterTag(std::optional<EventTag> tag)
{
    d->controller.setFilterTag(tag);
}
std::optional<MomentKind> ContentView::filterMoment() const
{
    return d->controller.filterMoment();
}
void ContentView::setFilterMoment(std::optional<MomentKind> kind)
{
    d->controller.setFilterMoment(kind);
}
bool ContentView::filterExternalOnly() const
{
    return d->controller.filterExternalOnly();
}
void ContentView::setFilterExternalOnly(bool on)
{
    d->controller.setFilterExternalOnly(on);
}
bool ContentView::isRelinking() const
{
    return d->controller.isRelinking();
}
void ContentView::startRelink()
{
    d->controller.startRelink();
}
void ContentView::openImportPanel()
{
    d->controller.openImportPanel();
}
void ContentView::chooseLibraryMigrationDestination()
{
    d->controller.chooseLibraryMigrationDestination();
}
void ContentView::setCompilationStore(CompilationStore &store)
{
    if (d->compilations)
        return;
    d->compilations = &store;
    d->controller.setCompilationStore(&store);
    connect(&store, &CompilationStore::writeFailed, this, [this](const QString &path, const QString &reason) {
        savefailedalert::show(this, d->saveFailed, path, reason);
    });
    connect(&store, &CompilationStore::keptCopy, this, [this](const QString &path, const QString &reason) {
        savefailedalert::showKeptCopy(this, d->keptCopy, path, reason);
    });
    d->reelList = new HighlightReelList(store);
    d->sidebar->setHighlightsPane(d->reelList);
    connect(d->reelList, &HighlightReelList::openRequested, this,
            [this](const Compilation &compilation) { d->controller.openCompilation(compilation.id); });
}

HighlightReelList *ContentView::highlightReelList() const
{
    return d->reelList;
}

QMessageBox *ContentView::setAsideNotice() const
{
    return d->setAsideNotice;
}

QMessageBox *ContentView::unreadableEntriesNotice() const
{
    return d->entriesNotice;
}

QWidget *ContentView::topScreen() const
{
    return d->stack->currentWidget();
}

int ContentView::navigationDepth() const
{
    return int(d->controller.navigationPath().size());
}
void ContentView::popNavigation()
{
    d->controller.popNavigation();
}
