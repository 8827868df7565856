#pragma once

#include "ui/keys/KeyServices.h"

#include <QList>
#include <QObject>
#include <QPointer>

struct ClipModel;
class DecryptedCopiesSheet;
class FolderChooser;
class LibraryWindowController;
class QThreadPool;
class UnlockClipsDialog;
class UserDefaults;
class QWidget;

// The library window's commands for the cars' encrypted clips, from its menu bar, its event
// context menu and the viewers it opens: "Unlock Encrypted Clips…", "Import Keys…",
// "Export Keys…" and "Save Decrypted Copies…". Each opens its window over `window`.
//
// The menu bar's commands act on the event shown in the viewer when one is open, else on the
// selected events; "Unlock Encrypted Clips…" with nothing selected acts on every listed event
// that needs keys. GUI thread only; the controller, defaults, chooser and pool outlive this object.
// The windows' blocking calls and file work run on `pool` (the program's general pool).
class EncryptionCommands : public QObject
{
    Q_OBJECT

  public:
    EncryptionCommands(LibraryWindowController &controller, UserDefaults &defaults, FolderChooser &folders,
                       QThreadPool &pool, QWidget *window);

    // What the dialogs use; tests stand in fakes for the secret service and the file panels.
    KeyServices &services() { return m_services; }
    KeyServices resolvedServices() const;

    void unlock(const QList<ClipModel> &events);
    void saveDecryptedCopies(const QList<ClipModel> &events);
    void importKeys();
    void exportKeys();
    // The menu bar's: on the events the menu acts on (see above).
    void unlockFromMenu();
    void saveDecryptedCopiesFromMenu();

    // The dialog or sheet while it shows, else null.
    UnlockClipsDialog *unlockDialog() const;
    DecryptedCopiesSheet *copiesSheet() const;

  private:
    QList<ClipModel> menuEvents() const;

    LibraryWindowController &m_controller;
    UserDefaults &m_defaults;
    FolderChooser &m_folders;
    QThreadPool &m_pool;
    QWidget *m_window;
    KeyServices m_services;
    QPointer<QObject> m_unlock; // an UnlockClipsDialog
    QPointer<QObject> m_copies; // a DecryptedCopiesSheet
};
