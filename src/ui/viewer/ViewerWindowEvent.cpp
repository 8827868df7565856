// The event header of ViewerWindow, its alerts, and the window's access to the event folder.
#include "model/ClipCustomNameStore.h"
#include "model/EventSidecarStore.h"
#include "platform/FolderAccess.h"
#include "platform/UserDefaults.h"
#include "ui/viewer/EventFolderRename.h"
#include "ui/viewer/EventHeader.h"
#include "ui/viewer/ViewerAlerts.h"
#include "ui/viewer/ViewerEventLibrary.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/MomentMarks.h"
#include "viewer/ViewerMoments.h"
#include "viewer/ViewerViewModel.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

void ViewerWindow::attachLibrary(std::unique_ptr<ViewerEventLibrary> library, const ClipModel &initialClip)
{
    m_library = std::move(library);
    m_initialClip = initialClip;
    m_eventName = currentClip().name;
    if (!m_toolbar) {
        // The window's toolbar row: the header in the centre, the trailing place on the right.
        m_toolbar = new QWidget(this);
        auto *row = new QHBoxLayout(m_toolbar);
        row->setContentsMargins(12, 8, 12, 0);
        m_header = new EventHeader(m_toolbar);
        m_toolbarTrailing = new QWidget(m_toolbar);
        auto *trailing = new QHBoxLayout(m_toolbarTrailing);
        trailing->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(m_header);
        row->addStretch(1);
        row->addWidget(m_toolbarTrailing);
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_toolbar);

        m_header->onToggleTag = [this](EventTag tag) {
            m_library->toggleTag(tag, currentClip());
            refreshHeader();
        };
        m_header->onClearTags = [this] {
            m_library->clearTags(currentClip());
            refreshHeader();
        };
        m_header->onCommitRename = [this](const QString &text) { commitRename(text); };
        m_header->onRenameFolder = [this] { renameFolderToMatchEvent(); };
        m_header->onDraftReelFromMoments = [this] {
            if (m_draftReelFromMoments)
                m_draftReelFromMoments(m_moments ? m_moments->moments() : std::vector<Moment>());
        };
        m_header->onRemoveFromLibrary = [this] { removeFromLibrary(); };
        m_header->onDeleteFromDisk = [this] { confirmDeleteFromDisk(); };
        m_header->onRenamingChanged = [this](bool open) {
            if (m_view)
                m_view->isRenamingEvent = open;
        };
    }
    m_library->changed = [this] { refreshHeader(); };
    refreshHeader();
}

ClipModel ViewerWindow::currentClip() const
{
    if (!m_library)
        return m_initialClip;
    return ViewerEventLibrary::currentClip(m_library->clips(), m_initialClip, m_folder);
}

void ViewerWindow::refreshHeader()
{
    if (!m_header || !m_library)
        return;
    const ClipModel clip = currentClip();
    EventHeaderModel model = EventHeaderModel::make(m_library->tags(clip), m_eventName, clip.folderURL);
    const int momentCount = m_moments ? int(m_moments->moments().size()) : 0;
    model.momentsText = momentmarks::countText(momentCount);
    model.hasMoments = momentCount > 0;
    model.draftReelOffered = bool(m_draftReelFromMoments);
    m_header->setModel(model);
}

void ViewerWindow::setDraftReelFromMoments(std::function<void(const std::vector<Moment> &moments)> draft)
{
    m_draftReelFromMoments = std::move(draft);
    refreshHeader();
}

void ViewerWindow::commitRename(const QString &renameText)
{
    const ClipModel clip = currentClip();
    m_eventName = EventHeaderModel::committedName(renameText, clip.folderURL);
    ClipCustomNameStore(m_defaults, *m_sidecar).setCustomName(m_eventName, clip.folderURL);
    if (m_view)
        m_view->isRenamingEvent = false;
    refreshHeader();
    // The field had the keys; the viewer takes them back once the popover has gone.
    QTimer::singleShot(100, this, [this] {
        if (m_view)
            m_view->setFocus(Qt::OtherFocusReason);
    });
}

void ViewerWindow::renameFolderToMatchEvent()
{
    if (!m_library || !m_view)
        return;
    ViewerViewModel &vm = m_view->viewModel();
    ClipModel renamed = currentClip();
    renamed.name = m_eventName;
    // The library answers later, on this thread: a window or view gone by then drops the answer.
    QPointer<ViewerWindow> self(this);
    QPointer<ViewerView> view(m_view);
    eventfolderrename::run(
        vm, m_eventName,
        [this, self, view, renamed](const QString &, std::function<void(std::optional<QString>)> answer) {
            // The model has handed its pending edits to the writer; the library lets them land
            // before the folder moves.
            m_library->renameEventFolder(renamed, [self, view, answer](std::optional<QString> error) {
                if (self && view && self->m_view == view)
                    answer(std::move(error));
            });
        },
        [this] {
            // The library keeps the record's identifier; its folder is the new one. Access moves
            // with it before the model reads the folder again.
            const QString newFolder = currentClip().folderURL;
            const bool hadAccess = bool(m_access);
            m_access.reset();
            m_folder = newFolder;
            if (m_moments)
                m_moments->setEventFolder(newFolder);
            if (hadAccess)
                openFolderAccess();
            return newFolder;
        },
        [this](eventfolderrename::Outcome outcome) { folderRenameAnswered(std::move(outcome)); });
}

void ViewerWindow::folderRenameAnswered(eventfolderrename::Outcome outcome)
{
    if (outcome.error) {
        m_folderRenameError = outcome.error;
        showRenameFailed();
        return;
    }
    ViewerViewModel &vm = m_view->viewModel();
    // Once the model has read the new folder: its new players get the LUT preview state the
    // settings ask for, and the voice-over players open their files under the new folder.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(&vm, &ViewerViewModel::telemetryChanged, this, [this, &vm, once] {
        QObject::disconnect(*once);
        if (m_view)
            m_view->previews().eventReopened();
        vm.audioLanes().rebuildVoicePlayers();
    });
    m_library->refreshStatistics();
    m_eventName = outcome.eventName;
    ClipCustomNameStore(m_defaults, *m_sidecar).setCustomName(m_eventName, m_folder);
    refreshHeader();
}

void ViewerWindow::showRenameFailed()
{
    if (!m_folderRenameError)
        return;
    if (m_renameAlert) {
        // A new failure while the alert shows replaces its text.
        m_renameAlert->setText(*m_folderRenameError);
        return;
    }
    m_renameAlert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Rename Failed"),
                                    *m_folderRenameError, QMessageBox::Ok, this);
    m_renameAlert->setTextFormat(Qt::PlainText);
    m_renameAlert->setAttribute(Qt::WA_DeleteOnClose);
    // However it closes (OK, Escape), the error goes with it.
    connect(m_renameAlert, &QMessageBox::finished, this, [this] { m_folderRenameError.reset(); });
    m_renameAlert->open();
}

void ViewerWindow::removeFromLibrary()
{
    if (!m_library)
        return;
    m_library->removeEvent(currentClip());
    emit dismissRequested();
}

void ViewerWindow::confirmDeleteFromDisk()
{
    if (!m_library || m_deleteAlert)
        return;
    // The confirmation names the event it is about to trash.
    m_deleteAlert =
        new QMessageBox(QMessageBox::Warning, QString::fromLatin1(vieweralerts::kDeleteFromDiskTitle),
                        vieweralerts::deleteFromDiskMessage(m_eventName), QMessageBox::NoButton, this);
    m_deleteAlert->setTextFormat(Qt::PlainText);
    m_deleteAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_deleteAlert->addButton(QMessageBox::Cancel);
    QPushButton *trash =
        m_deleteAlert->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    m_deleteAlert->setDefaultButton(QMessageBox::Cancel);
    connect(m_deleteAlert, &QMessageBox::buttonClicked, this, [this, trash](QAbstractButton *b) {
        if (b == trash)
            QTimer::singleShot(0, this, [this] { trashEvent(); });
    });
    m_deleteAlert->open();
}

void ViewerWindow::trashEvent()
{
    if (!m_library)
        return;
    // Everything pending goes to the writer now; the library lets it land (off this thread) while
    // the folder is still where it was, so it travels to the Trash with it. From then on nothing
    // writes into the folder (closing neither saves into the trashed folder nor creates it again).
    if (m_view)
        m_view->viewModel().flushPendingSaves();
    eventWasTrashed();
    auto report = onTrashFailed;
    m_library->trashEvent(currentClip(), [report](std::optional<QString> error) {
        if (error && !error->startsWith(QLatin1String("WARN:")) && report)
            report(*error);
    });
    emit dismissRequested();
}

void ViewerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_access)
        openFolderAccess();
}

void ViewerWindow::openFolderAccess()
{
    const QString folder = m_folder;
    if (!FolderAccess::start(folder))
        return;
    // Closed exactly once, by whoever lets go last: this window or an export still running.
    m_access = std::shared_ptr<void>(new char(0), [folder](void *token) {
        delete static_cast<char *>(token);
        FolderAccess::stop(folder);
    });
}

std::shared_ptr<void> ViewerWindow::folderAccessForExport()
{
    return m_access;
}
