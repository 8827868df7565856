/*
 * Turns the library window's encryption commands into windows. menuEvents picks the viewer's event
 * or the selection. unlock and saveDecryptedCopies turn events into folder lists and open an
 * UnlockClipsDialog or a DecryptedCopiesSheet over the window, while key import and export go to
 * keyfiles. QPointers to the dialog and the sheet keep to one of each at a time. They become null
 * when the dialog or sheet is destroyed, or, for the sheet, once it emits ended().
 */
#include "ui/keys/EncryptionCommands.h"

#include "library/EncryptedEvents.h"
#include "library/LibraryViewModel.h"
#include "model/ClipModel.h"
#include "ui/common/WindowAlert.h"
#include "ui/keys/DecryptedCopiesSheet.h"
#include "ui/keys/KeyFiles.h"
#include "ui/keys/UnlockClipsDialog.h"
#include "ui/library/LibraryWindowController.h"

#include <QMessageBox>

EncryptionCommands::EncryptionCommands(LibraryWindowController &controller, UserDefaults &defaults,
                                       FolderChooser &folders, QThreadPool &pool, QWidget *window)
    : QObject(window), m_controller(controller), m_defaults(defaults), m_folders(folders), m_pool(pool),
      m_window(window)
{
}

UnlockClipsDialog *EncryptionCommands::unlockDialog() const
{
    // The QPointer is null once the dialog is destroyed, and the cast then gives null.
    return qobject_cast<UnlockClipsDialog *>(m_unlock.data());
}

DecryptedCopiesSheet *EncryptionCommands::copiesSheet() const
{
    return qobject_cast<DecryptedCopiesSheet *>(m_copies.data());
}

KeyServices EncryptionCommands::resolvedServices() const
{
    KeyServices s = m_services;
    // Unless services() was given a folder chooser, the one from the constructor fills in before
    // resolved() runs.
    if (!s.folders)
        s.folders = &m_folders;
    return s.resolved();
}

QList<ClipModel> EncryptionCommands::menuEvents() const
{
    const QList<NavigationItem> &path = m_controller.navigationPath();
    // The viewer's event wins: when the navigation path ends in an event, only that event is used,
    // whatever is selected.
    if (!path.isEmpty() && path.last().kind == NavigationItem::Kind::event)
        return {path.last().clip};
    return m_controller.selectedEvents();
}

void EncryptionCommands::unlock(const QList<ClipModel> &events)
{
    if (events.isEmpty())
        return;
    // A second request raises the open dialog instead of opening another. The new events are not
    // handed to it.
    if (UnlockClipsDialog *open = unlockDialog()) {
        open->raise();
        open->activateWindow();
        return;
    }
    QStringList folders;
    for (const ClipModel &event : events)
        folders << event.folderURL;
    auto *dialog = new UnlockClipsDialog(folders, m_defaults, resolvedServices(), m_pool, m_window);
    m_unlock = dialog;
    dialog->open();
}

void EncryptionCommands::unlockFromMenu()
{
    QList<ClipModel> events = menuEvents();
    // With nothing selected, every listed clip whose cacheKey still needs keys is used.
    if (events.isEmpty()) {
        const EncryptedEvents &encrypted = m_controller.model().encryptedEvents();
        for (const ClipModel &event : m_controller.model().clips())
            if (encrypted.needsKeys(event.cacheKey))
                events << event;
    }
    if (events.isEmpty()) {
        windowAlert(
            m_window, QStringLiteral("No Encrypted Clips Need Keys"),
            QStringLiteral("The library lists no event whose clips the car encrypted without their keys "
                           "on this computer. To unlock particular events, select them first."))
            ->open();
        return;
    }
    unlock(events);
}

void EncryptionCommands::saveDecryptedCopies(const QList<ClipModel> &events)
{
    // Ignored while a save is still running.
    if (events.isEmpty() || m_copies)
        return;
    QStringList folders;
    for (const ClipModel &event : events)
        folders << event.folderURL;
    DecryptedCopiesSheet *sheet = DecryptedCopiesSheet::start(m_window, folders, *resolvedServices().folders);
    // start() returns null when the chooser is cancelled, which leaves m_copies null.
    m_copies = sheet;
    if (sheet)
        connect(sheet, &DecryptedCopiesSheet::ended, this, [this] { m_copies.clear(); });
}

void EncryptionCommands::saveDecryptedCopiesFromMenu()
{
    const QList<ClipModel> events = menuEvents();
    if (events.isEmpty()) {
        windowAlert(
            m_window, QStringLiteral("No Events Selected"),
            QStringLiteral("Select the events to save decrypted copies of, then choose Save Decrypted "
                           "Copies… again."))
            ->open();
        return;
    }
    saveDecryptedCopies(events);
}

void EncryptionCommands::importKeys()
{
    const KeyServices services = resolvedServices();
    // Both key commands run through keyfiles with the resolved file service and the shared pool.
    keyfiles::importKeys(m_window, *services.files, m_pool);
}

void EncryptionCommands::exportKeys()
{
    const KeyServices services = resolvedServices();
    keyfiles::exportKeys(m_window, *services.files, m_pool);
}
