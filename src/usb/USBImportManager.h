#pragma once

#include "library/LibraryViewModel.h"
#include "platform/FolderBookmark.h"
#include "platform/FolderCopy.h"
#include "usb/DriveEventItem.h"
#include "usb/StagedEventCopy.h"
#include "usb/USBCopyPlan.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class MountWatcher;
class QThreadPool;
class UserDefaults;
class Scheduler;

// The USB drive import of one library window: notices a mounted drive that holds a "TeslaCam"
// item, holds the state of the drive browser and of a running copy, opens a drive's folders in
// place or copies their events into a chosen destination, and keeps the import's settings.
//
// Paths stand for the platform's file URLs. A "drive" is a mount whose mount point is a volume
// of the injected VolumeLayout (a folder directly below a mount root such as /media/$USER), or
// any mount whose device /sys calls removable or ejectable.
//
// Threads: a GUI-thread object; every property is read and written there. File work (finding
// events, planning, copying, removing what a stopped copy made) runs off the GUI thread on the pool
// its owner hands it (or through the executor tests inject), one job at a time, and hands its result back
// through a guarded::Route made before it starts, so nothing runs once the manager is gone. A manager
// destroyed during a copy (its window closing, the program quitting) cancels it as cancelCopy() would: the
// events copied so far are handed to the library at once (their destination is remembered by it), and the
// event in progress is removed by a last job once the job still running has stopped; a library that is still
// there is then handed the events once more (the stopped job may have completed one). Delays (the start-up
// check, the pauses of a copy, the delayed end of a cancelled copy) run on the injected scheduler and carry
// the copy's generation: a delay left over from an earlier copy never touches a later one.
//
// Failures reach the user through copyError/showCopyError; detection reports nothing.
class USBImportManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autoDetectEnabled READ autoDetectEnabled WRITE setAutoDetectEnabled NOTIFY changed)
    Q_PROPERTY(bool showDetectedDriveBanner READ showDetectedDriveBanner WRITE setShowDetectedDriveBanner
                   NOTIFY changed)
    Q_PROPERTY(QString detectedVolumeName READ detectedVolumeName NOTIFY changed)
    Q_PROPERTY(bool isCopying READ isCopying NOTIFY changed)
    Q_PROPERTY(double copyProgress READ copyProgress NOTIFY changed)
    Q_PROPERTY(QString copyStatus READ copyStatus NOTIFY changed)
    Q_PROPERTY(QString copyCurrentItem READ copyCurrentItem NOTIFY changed)
    Q_PROPERTY(bool showCopyError READ showCopyError WRITE setShowCopyError NOTIFY changed)
    Q_PROPERTY(bool showDriveBrowser READ showDriveBrowser WRITE setShowDriveBrowser NOTIFY changed)
    Q_PROPERTY(bool isScanningDrive READ isScanningDrive NOTIFY changed)

  public:
    // Runs a job off the GUI thread (the job hands its own result back).
    using Executor = std::function<void(std::function<void()> job)>;
    // Copies one event folder whole (the copy of selected events); FolderCopy's contract.
    using FolderCopier = std::function<FolderCopy::Result(const QString &source, const QString &target,
                                                          const FolderCopy::Options &options)>;

    struct Dependencies {
        VolumeLayout volumes; // mount roots, mount table, /sys
        FolderBookmark::Volumes bookmarkVolumes = FolderBookmark::systemVolumes();
        MountWatcher *mountWatcher = nullptr;         // mount notifications, when given
        Scheduler *scheduler = nullptr;         // nullptr: the GUI thread's timers
        LibraryViewModel::FolderChooser chooser;      // the folder panels; empty: every panel cancels
        Executor executor;                            // empty: the pool the manager is handed
        FolderCopier folderCopier;                    // empty: FolderCopy::copyFolder
        StagedEventCopy::ReadHook readHook;           // tests: failing reads
        QTimeZone zone = QTimeZone::systemTimeZone(); // for the stamps of names
    };

    // Reads "USBAutoDetectEnabled" (absent: on); registers nothing and tests no volume. `pool` (the
    // program's general pool) outlives the manager; the search for events fans out on it as well.
    USBImportManager(UserDefaults &defaults, QThreadPool &pool, Dependencies dependencies,
                     QObject *parent = nullptr);
    ~USBImportManager() override;

    static constexpr const char *autoDetectKey = "USBAutoDetectEnabled";
    static constexpr const char *destinationBookmarkKey = "USBImportDestinationBookmark";
    static constexpr const char *sourceVolumeKey = "USBImportSourceVolumeName";
    static const QString noEventsText; // the text of the one import error
    static const QString noCategoryFoldersText;
    static const QString nestedFoldersText;
    static const QString copyRunningText;

    // ---- Observable state (one `changed` signal; views pull) ----
    bool autoDetectEnabled() const { return m_autoDetectEnabled; }
    void setAutoDetectEnabled(bool enabled); // stores the setting; tests no mounted volume
    bool showDetectedDriveBanner() const { return m_showDetectedDriveBanner; }
    void setShowDetectedDriveBanner(bool show);
    const QString &detectedVolumeName() const { return m_detectedVolumeName; }
    const std::optional<QString> &detectedVolumeURL() const { return m_detectedVolumeURL; }
    bool isCopying() const { return m_isCopying; }
    double copyProgress() const { return m_copyProgress; }
    const QString &copyStatus() const { return m_copyStatus; }
    const QString &copyCurrentItem() const { return m_copyCurrentItem; }
    const std::optional<QString> &copyError() const { return m_copyError; }
    bool showCopyError() const { return m_showCopyError; }
    void setShowCopyError(bool show);
    bool showDriveBrowser() const { return m_showDriveBrowser; }
    void setShowDriveBrowser(bool show); // false from the sheet closing: as closeDriveBrowser()
    bool isScanningDrive() const { return m_isScanningDrive; }
    const QList<DriveEventItem> &driveEvents() const { return m_driveEvents; }
    bool hasCopyTask() const { return m_copyTask != nullptr; }
    const std::optional<QString> &grantedDriveURL() const { return m_grantedDriveURL; }
    int completedEventCount() const { return m_completedEventCount; }

    // ---- Detection ----
    // First call: follows mounts and checks the mounted volumes 1.5 s later. Later calls: nothing.
    void startMonitoring();
    bool isMonitoring() const { return m_monitoring; }
    void volumeDidMount(const QString &mountPath);
    void checkMountedVolumes();
    void checkVolumeForTeslaCam(const QString &mountPath);

    // Asks the running copy to stop; it ends itself at its next cancellation point.
    void cancelCopy();

    // ---- Sources and open in place ----
    void openInPlace(LibraryViewModel &library);
    void chooseFolderToOpenInPlace(LibraryViewModel &library);
    void copyFromUSB(LibraryViewModel &library);
    void importFromDrive(LibraryViewModel &library);
    std::optional<QString> chooseImportSource(const std::optional<QString> &suggestedDirectory);
    QStringList teslaCamCategoryFolders(const QString &folder) const;
    // Refuses (with a message) while a copy runs, and a destination that is a source or lies
    // inside one (or holds one).
    void startCopy(const QStringList &sourceFolders, const QString &destination,
                   const std::optional<QString> &accessedSource, LibraryViewModel &library);
    // Where "/Volumes/NAME" would be here: NAME below the first mount root that has it.
    std::optional<QString> storedVolumePath() const;

    // ---- Drive browser ----
    void browseDriveEvents();
    void browse() { browseDriveEvents(); }
    void closeDriveBrowser();
    void openSelectedInPlace(const QList<DriveEventItem> &items, LibraryViewModel &library);
    void importSelectedEvents(const QList<DriveEventItem> &items, LibraryViewModel &library);

    // ---- Destination ----
    std::optional<QString> chooseDestination();
    void saveDestinationBookmark(const QString &folder);
    std::optional<QString> resolveSavedDestination();
    // The stored destination's path when it resolves (no access started); for the import menu.
    // Resolving looks at the mount table and the drive: see storedDestinationResolver().
    std::optional<QString> storedDestinationPath() const;
    // Takes the stored bookmark now and returns the work that resolves it as
    // storedDestinationPath() does; the work may run on any thread. Nothing stored: nullopt.
    using DestinationResolver = std::function<std::optional<QString>()>;
    std::optional<DestinationResolver> storedDestinationResolver() const;
    void forgetDestination();

  signals:
    void changed();

  private:
    struct CopyRun;
    friend struct CopyRun;

    void set(bool &field, bool value);
    void set(double &field, double value);
    void set(QString &field, const QString &value);
    void setCopyStatus(const QString &text) { set(m_copyStatus, text); }
    void setCopyCurrentItem(const QString &text) { set(m_copyCurrentItem, text); }
    void setCopyProgress(double value) { set(m_copyProgress, value); }
    void setIsCopying(bool value) { set(m_isCopying, value); }
    void setCopyError(const std::optional<QString> &text);
    void reportFailure(const QString &text); // copyError, showCopyError, isCopying false

    bool isDriveMount(const MountEntry &mount) const;
    void run(std::function<void()> job);
    Scheduler &scheduler() const;
    std::optional<QString> choose(const QString &message, const QString &prompt,
                                  const std::optional<QString> &start) const;
    bool refuseNestedOrBusy(const QString &sourceRoot, const QStringList &sources,
                            const QString &destination);
    // Copies `sources` (below `sourceRoot`) to the saved destination, or one the user picks; lets
    // go of both folders' access when nothing starts.
    void copyToDestination(const QString &sourceRoot, const QStringList &sources,
                           const std::optional<QString> &access, LibraryViewModel &library);

    // Copy run (USBImportManagerCopy.cpp).
    void copyEventsStep(const std::shared_ptr<CopyRun> &run);
    void copyNextFile(const std::shared_ptr<CopyRun> &run);
    void finishCopyRun(const std::shared_ptr<CopyRun> &run);
    void endCopyRun(const std::shared_ptr<CopyRun> &run, const std::optional<QString> &error, bool cancelled);
    void copyNextSelected(const std::shared_ptr<CopyRun> &run);
    void endSelected(const std::shared_ptr<CopyRun> &run, const std::optional<QString> &error,
                     bool cancelled);
    // Pauses the run; `then` runs after the delay, or at once with cancelled = true when the
    // copy is cancelled first.
    void wait(const std::shared_ptr<CopyRun> &run, double seconds, std::function<void(bool cancelled)> then);
    void yield(const std::shared_ptr<CopyRun> &run, std::function<void()> then);
    // Sets isCopying to false after the delay unless a newer copy began meanwhile.
    void scheduleDelayedReset(uint64_t generation, double seconds);
    void resetRunFields();
    void cancelRun(const std::shared_ptr<CopyRun> &run);
    // The manager is going while a copy's file work has not ended: cancels it, hands the events
    // copied so far to the library, and leaves the removal of the event in progress to the
    // executor, after the last job still running (USBImportManager.cpp).
    void abandonRunningCopy();
    bool isBusy() const { return m_runningCopy != nullptr; }
    void releaseAccess(std::optional<QString> &access);

    UserDefaults &m_defaults;
    QThreadPool &m_pool;
    Dependencies m_deps;

    bool m_autoDetectEnabled = true;
    bool m_showDetectedDriveBanner = false;
    QString m_detectedVolumeName;
    std::optional<QString> m_detectedVolumeURL;
    bool m_isCopying = false;
    double m_copyProgress = 0;
    QString m_copyStatus;
    QString m_copyCurrentItem;
    std::optional<QString> m_copyError;
    bool m_showCopyError = false;
    bool m_showDriveBrowser = false;
    bool m_isScanningDrive = false;
    QList<DriveEventItem> m_driveEvents;
    bool m_monitoring = false;
    std::shared_ptr<CopyRun> m_copyTask;    // the handle cancelCopy() uses (cleared by it)
    std::shared_ptr<CopyRun> m_runningCopy; // the copy whose file work has not ended
    std::optional<QString> m_grantedDriveURL;
    std::optional<QString> m_currentCopyEventDest;
    int m_completedEventCount = 0;
    std::optional<QString> m_affectedDestination;
    QSet<QString> m_affectedCategoryNames;
    QPointer<LibraryViewModel> m_activeCopyLibraryModel;
    bool m_importAlreadyDone = false;

    // The executor's jobs still running and what runs after the last of them; shared with the
    // jobs, so it outlives the manager.
    struct WorkTail;
    std::shared_ptr<WorkTail> m_workTail;

    uint64_t m_copyGeneration = 0; // raised by every copy that starts
    uint64_t m_scanGeneration = 0; // raised by every browse that starts a scan
};
