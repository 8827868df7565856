// The viewer window's part for footage the car encrypted: the notice in place of the cameras, the
// unlock dialog, and reading the event again once its keys arrive.
#include "platform/AppPools.h"
#include "platform/GuardedCall.h"
#include "platform/crypt/ClipKeyStore.h"
#include "ui/keys/EncryptedClipsNotice.h"
#include "ui/keys/UnlockClipsDialog.h"
#include "ui/viewer/OnlineMapsPrompt.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerSources.h"
#include "viewer/ViewerViewModel.h"

void ViewerWindow::lookAtEncryption()
{
    // Every camera file of the event is looked at: a day of loose minutes is thousands of files,
    // a week tens of thousands. The look waits until the event is shown (its first minutes read,
    // its players and telemetry started) and leaves half of the pool's threads to the telemetry
    // and the frame indexes: the notice of a locked event still comes, and the picture and the
    // telemetry of an event that plays do not wait for it.
    if (!m_view)
        return;
    const uint64_t ticket = ++m_encryptionTicket;
    QThreadPool &pool = m_pools.general();
    guarded::runOn(
        pool, this,
        [folder = m_folder, &pool] {
            return EventEncryption::examine(folder, ClipKeyStore::shared(), &pool, pool.maxThreadCount() / 2 - 1);
        },
        [this, ticket](const EventEncryption &found) {
            if (ticket == m_encryptionTicket)
                applyEncryption(found);
        });
}

void ViewerWindow::applyEncryption(const EventEncryption &encryption)
{
    const bool neededKeys = m_encryption && m_encryption->needsKeys();
    if (m_encryption == encryption)
        return;
    m_encryption = encryption;
    if (neededKeys && !encryption.needsKeys())
        reloadEvent();
    showEncryptionState();
}

void ViewerWindow::showEncryptionState()
{
    if (m_view && std::exchange(m_reloadWhenShown, false))
        reloadEvent();
    // The maps are asked about once the event's files are known to open, never over the notice.
    if (m_onlineMaps)
        m_onlineMaps->setHeld(!m_encryption || (m_encryption->needsKeys() && !m_noticeDismissed));
    if (!m_view || !m_encryption)
        return;
    if (!m_encryption->needsKeys() || m_noticeDismissed) {
        if (!m_encryption->needsKeys())
            m_noticeDismissed = false;
        m_view->setStageCover(nullptr);
        return;
    }
    auto *notice = encryptedClipsNotice();
    if (!notice) {
        notice = new EncryptedClipsNotice;
        connect(notice, &EncryptedClipsNotice::unlockRequested, this, &ViewerWindow::openUnlockDialog);
        connect(notice, &EncryptedClipsNotice::dismissed, this, [this] {
            m_noticeDismissed = true;
            showEncryptionState();
        });
        m_view->setStageCover(notice);
    }
    notice->setEncryption(*m_encryption);
}

EncryptedClipsNotice *ViewerWindow::encryptedClipsNotice() const
{
    return m_view ? qobject_cast<EncryptedClipsNotice *>(m_view->stageCover()) : nullptr;
}

UnlockClipsDialog *ViewerWindow::unlockDialog() const
{
    return qobject_cast<UnlockClipsDialog *>(m_unlockDialog.data());
}

void ViewerWindow::openUnlockDialog()
{
    if (m_unlockDialog) {
        m_unlockDialog->raise();
        m_unlockDialog->activateWindow();
        return;
    }
    auto *dialog = new UnlockClipsDialog({m_folder}, m_defaults, unlockServices, m_pools.general(), this);
    m_unlockDialog = dialog;
    dialog->open();
}

void ViewerWindow::reloadEvent()
{
    if (!m_view) {
        // The folder is being read: it may have been read before the keys came.
        m_reloadWhenShown = true;
        return;
    }
    ViewerViewModel &vm = m_view->viewModel();
    QPointer<ViewerView> view(m_view);
    // As a renamed folder is read again: the players, the telemetry and the lengths anew, the
    // edit kept.
    ViewerSources::readAsync(
        m_folder, m_pools.general(), &vm,
        [this, view](ViewerSources sources) {
            if (!view || view != m_view)
                return;
            ViewerViewModel &model = view->viewModel();
            model.loadSources(sources);
            view->previews().eventReopened();
            model.audioLanes().rebuildVoicePlayers();
            emit eventReloaded();
        },
        ViewerViewModel::readExtras(vm.environment(), m_folder));
}
