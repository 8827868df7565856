#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppPools;
class AudioEngine;
class AudioOutput;
class EngineAudioLanes;
#ifndef Q_MOC_RUN
#include "library/EventEncryption.h"
#include "model/ClipModel.h"
#include "ui/keys/KeyServices.h"
#include "ui/viewer/EventFolderRename.h"
#endif

class AnglePickerSheet;
class EncryptedClipsNotice;
class UnlockClipsDialog;
class EventHeader;
class OnlineMapsPrompt;
class EventSidecarStore;
class ViewerAudioLaneHost;
class MasterClock;
class ViewerEventLibrary;
class UndoCoordinator;
class UserDefaults;
class ViewerView;
class ViewerViewModel;
class ViewerMoments;
struct Moment;

// What the library opens for an event: reads the event folder on the thread pool, then builds
// the real players on one master clock and shows a ViewerView. Until the folder is read the
// window is empty (nothing blocks the GUI thread). Owns the clock the view model runs on; the
// sidecar store is the process's one (or the one given, which outlives the window), shared with
// the library. A read-only window (developer tools) writes nothing into the event folder. A
// background save of its event that fails is shown in this window. GUI thread only.
class ViewerWindow : public QWidget
{
    Q_OBJECT

  public:
    // `pools` (the program's) outlive the window.
    ViewerWindow(const QString &folder, UserDefaults &defaults, AppPools &pools, QWidget *parent = nullptr,
                 UndoCoordinator *undoCoordinator = nullptr, bool readOnly = false,
                 EventSidecarStore *sidecar = nullptr);
    ~ViewerWindow() override;

    // An editable viewer of the event in `folder` shown in a top-level window other than
    // `window`, or null. One event has one editor: a second would overwrite the first's edits.
    static ViewerWindow *openElsewhere(const QString &folder, const QWidget *window);

    // Null until the folder has been read.
    ViewerView *view() const { return m_view; }
    EngineAudioLanes *audioLanes() const { return m_audioLanes.get(); }
    AudioEngine *audioEngine() const { return m_audioEngine.get(); }
    QString folder() const { return m_folder; }

    // The event folder went to the Trash: from now on nothing is written into it (closing the
    // window must neither save into the trashed folder nor create it again).
    void eventWasTrashed();

    // ---- The event header, its alerts and the folder access (ViewerWindowEvent.cpp) ----
    // Links the window to the library's records of its event and shows the event header (tags,
    // name and rename, folder rename, the remove menu). Without a library there is no header.
    void attachLibrary(std::unique_ptr<ViewerEventLibrary> library, const ClipModel &initialClip);
    // The library's current record of the event (after renames and moves), else the record
    // the window was opened with.
    ClipModel currentClip() const;
    QString eventName() const { return m_eventName; }
    QString clipURL() const { return m_folder; }
    EventHeader *eventHeader() const { return m_header; }
    // The event's moments, looked up from the moment the window opens.
    ViewerMoments &moments() const { return *m_moments; }
    // Stores the rename field's text (blank: the folder's name) as the event's display name.
    void commitRename(const QString &renameText);
    // Renames the folder to the display name (the library answers now or later); a failure
    // shows "Rename Failed".
    void renameFolderToMatchEvent();
    std::optional<QString> folderRenameError() const { return m_folderRenameError; }
    void removeFromLibrary();
    // "Delete from Disk": asks first; "Move to Trash" saves, trashes and closes.
    void confirmDeleteFromDisk();
    void trashEvent();
    QMessageBox *deleteFromDiskAlert() const { return m_deleteAlert; }
    QMessageBox *renameFailedAlert() const { return m_renameAlert; }
    // Whether this window holds access to its event folder.
    bool holdsFolderAccess() const { return bool(m_access); }
    // A share of the folder access for an export: it stays open while the export holds it,
    // also after the window closed, and is closed once when the last holder lets go.
    std::shared_ptr<void> folderAccessForExport();
    // Where the send-to-highlights control goes (right of the header); empty until one is put.
    QWidget *toolbarTrailing() const { return m_toolbarTrailing; }
    // Reports a trash that failed after the window closed (the library window shows it).
    std::function<void(const QString &message)> onTrashFailed;
    // The event header's "Draft Reel from Moments" (beside the moments count and in the event
    // menu), given the moments the viewer shows; unset: not offered (a viewer outside the library).
    void setDraftReelFromMoments(std::function<void(const std::vector<Moment> &moments)> draft);

    // ---- The sheets over the viewer (ViewerWindowSheets.cpp) ----
    // The export options sheet and the minute-file trash dialog are built by their own screens:
    // the factory returns the dialog (owned by the window while it shows); the window opens it
    // window-modal and clears the viewer's flag when it finishes. Without a factory the request
    // is dropped and the flag cleared; without a trash factory the control bar's trash button is
    // disabled.
    std::function<QDialog *(ViewerWindow &)> exportSheetFactory;
    std::function<QDialog *(ViewerWindow &)> trashClipsSheetFactory;
    // The angle picker sheet while it shows, else null.
    AnglePickerSheet *anglePickerSheet() const;
    QDialog *presentedSheet() const { return m_sheet; }
    // "Export Error": shows the text (empty when none) until OK.
    void showExportError(const std::optional<QString> &error);
    QMessageBox *exportErrorAlert() const { return m_exportErrorAlert; }
    // "Could Not Save" while it shows: a save of this event that failed.
    QMessageBox *saveFailedAlert() const { return m_saveFailedAlert; }
    // The notice of a damaged record set aside as the event opened, while it shows.
    QMessageBox *setAsideNotice() const { return m_setAsideNotice; }
    // The question whether the maps may go online, while it shows over this window.
    QMessageBox *onlineMapsQuestion() const;

    // ---- Footage the car encrypted (ViewerWindowEncryption.cpp) ----
    // What the event's camera files say about the car's encryption, once looked at: in the
    // background as the window opens, and again whenever keys arrive (ClipKeyWatcher::shared()).
    // While no key here opens them, a notice stands in place of the cameras; once the keys arrive
    // the event is read again and plays.
    const std::optional<EventEncryption> &encryption() const { return m_encryption; }
    EncryptedClipsNotice *encryptedClipsNotice() const;
    // "Unlock…": the unlock dialog for this event, window-modal over the window.
    void openUnlockDialog();
    UnlockClipsDialog *unlockDialog() const;
    // What that dialog uses (the library window gives its own); empty members: the real ones.
    KeyServices unlockServices;

  signals:
    void viewReady();
    // The event's files were read again because their keys arrived.
    void eventReloaded();
    // The event was removed or trashed: the owner closes the window.
    void dismissRequested();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    // Builds the view of the model read (once the control bar's pictures are ready too).
    void showModel(std::unique_ptr<ViewerViewModel> model);
    void presentSheet(const QString &name);
    void presentAnglePicker();
    QPointer<AnglePickerSheet> m_anglePicker;
    QPointer<QDialog> m_sheet;
    QPointer<QMessageBox> m_exportErrorAlert;
    QPointer<QMessageBox> m_saveFailedAlert;
    QPointer<QMessageBox> m_keptCopyAlert; // a save that went in beside another program's change
    QPointer<QMessageBox> m_setAsideNotice;
    QPointer<OnlineMapsPrompt> m_onlineMaps;
    void holdFolderReadOnly();
    void showSaveFailed(const QString &path, const QString &reason);
    bool m_holdsReadOnly = false;
    QString m_readOnlyFolder;

    void refreshHeader();
    void showRenameFailed();
    void folderRenameAnswered(eventfolderrename::Outcome outcome);
    void openFolderAccess();

    std::unique_ptr<ViewerEventLibrary> m_library;
    ClipModel m_initialClip;
    QString m_eventName;
    std::optional<QString> m_folderRenameError;
    EventHeader *m_header = nullptr;
    std::function<void(const std::vector<Moment> &moments)> m_draftReelFromMoments;
    QWidget *m_toolbar = nullptr;
    QWidget *m_toolbarTrailing = nullptr;
    QPointer<QMessageBox> m_deleteAlert;
    QPointer<QMessageBox> m_renameAlert;
    std::shared_ptr<void> m_access; // the folder access this window opened, shared with exports
    bool m_readOnly = false;

  private:
    QString m_folder;
    UserDefaults &m_defaults;
    AppPools &m_pools;
    std::unique_ptr<MasterClock> m_clock;
    EventSidecarStore *m_sidecar = nullptr; // not owned
    ViewerMoments *m_moments = nullptr;     // a child
    // The event's audio: the mixer, its output (a device, or the null sink without one) and the
    // lanes the model drives; they go after the view and its model.
    std::unique_ptr<AudioEngine> m_audioEngine;
    std::unique_ptr<AudioOutput> m_audioOutput;
    std::unique_ptr<ViewerAudioLaneHost> m_audioHost;
    std::unique_ptr<EngineAudioLanes> m_audioLanes;
    ViewerView *m_view = nullptr;
    // The control bar's pictures, drawn on a worker as the window opens; the model of a folder
    // read before they are ready is built (with its view) once they are, so that the bar never
    // draws them on the GUI thread.
    bool m_barPicturesReady = false;
    QPointer<UndoCoordinator> m_coordinator;
    std::function<void()> m_waitingBuild;

    void lookAtEncryption();
    void applyEncryption(const EventEncryption &encryption);
    void showEncryptionState();
    void reloadEvent();
    std::optional<EventEncryption> m_encryption;
    uint64_t m_encryptionTicket = 0; // raised by every look started
    bool m_noticeDismissed = false;
    bool m_reloadWhenShown = false;
    QPointer<QDialog> m_unlockDialog;
};
