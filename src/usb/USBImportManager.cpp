// The manager's state, settings, drive detection and cancelling.

#include "usb/USBImportManager.h"

#include "platform/FileRename.h"
#include "platform/GuardedCall.h"
#include "platform/MountWatcher.h"
#include "platform/Paths.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "usb/USBCopyRun.h"

#include <QDebug>
#include <QFile>
#include <QThreadPool>

#include <mutex>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

const QString USBImportManager::noEventsText =
    QStringLiteral("No event folders found in the selected location. Select the Tesla USB drive root or the "
                   "TeslaCam folder, or "
                   "use \"Move to Folder…\" from the event's right-click menu to copy a single event.");
const QString USBImportManager::noCategoryFoldersText =
    QStringLiteral("No TeslaCam clip folders found on this drive.");
const QString USBImportManager::nestedFoldersText =
    QStringLiteral("The destination can’t be the source folder, lie inside it or hold it. Choose another "
                   "destination folder.");
const QString USBImportManager::copyRunningText =
    QStringLiteral("A copy is already running. Wait for it to finish or cancel it first.");

// abandonRunningCopy sets afterLast while jobs are counted here. The job whose end drops `running`
// to zero takes afterLast out and runs it on that job's thread.
struct USBImportManager::WorkTail {
    std::mutex mutex;
    int running = 0;                 // guarded by mutex: jobs given to the executor, not yet ended
    std::function<void()> afterLast; // guarded by mutex: runs once `running` drops to zero
};

// m_workTail is created once and shared with every job run() starts, so those jobs still have it
// after the manager is destroyed.
USBImportManager::USBImportManager(UserDefaults &defaults, QThreadPool &pool, Dependencies dependencies,
                                   QObject *parent)
    : QObject(parent), m_defaults(defaults), m_pool(pool), m_deps(std::move(dependencies)),
      m_workTail(std::make_shared<WorkTail>())
{
    m_autoDetectEnabled = m_defaults.contains(QString::fromLatin1(autoDetectKey))
                              ? m_defaults.boolForKey(QString::fromLatin1(autoDetectKey))
                              : true;
}

// abandonRunningCopy handles the run whose file work has not ended. m_copyTask may still hold a
// run, and its flag is raised as well so its job stops at the next chunk.
USBImportManager::~USBImportManager()
{
    abandonRunningCopy();
    // A copy in flight stops soon; its hand-backs find no manager and drop.
    if (m_copyTask)
        m_copyTask->cancel->store(true);
}

// Does nothing without a running copy. Otherwise it marks the run cancelled, drops any pending
// pause, hands what was copied to the library, gives back both accesses and clears m_runningCopy.
// The removal of the partial event and of empty created folders runs after the last counted job.
void USBImportManager::abandonRunningCopy()
{
    const std::shared_ptr<CopyRun> run = m_runningCopy;
    if (!run)
        return;
    // An ended run has no events to hand over unless it ended by a cancel (a failure hands none).
    const bool handOver = !run->ended || run->cancelRequested;
    run->cancelRequested = true;
    run->cancel->store(true);
    // Cancelling the scheduled call releases the continuation it owns, and resetting waitThen
    // drops the run's weak reference to it.
    if (run->waitId) {
        scheduler().cancel(run->waitId);
        run->waitId = 0;
    }
    run->waitThen.reset();

    // What the run has copied goes to the library now, while it is still there: the folders are
    // walked (finding only complete events) and the destination is remembered, so an event the
    // stopping job still completes is found by the next reload.
    QString destination;
    QSet<QString> categories;
    // A run without selected items takes its destination and categories from the manager's fields.
    // It hands over only when at least one event was numbered and the import is not already marked
    // done.
    if (run->items.isEmpty()) {
        if (handOver && !m_importAlreadyDone && run->eventNumber >= 1 && m_affectedDestination) {
            destination = *m_affectedDestination;
            categories = m_affectedCategoryNames;
        }
    } else if (handOver && run->itemIndex < run->items.size()) {
        destination = run->destination;
        categories = run->categories;
        categories.insert(run->items.at(run->itemIndex).categoryName); // the one being copied
    }
    // With no usable category folder, nothing is handed over and no second hand-over is prepared.
    QStringList folders;
    for (const QString &name : std::as_const(categories))
        if (const QString folder = paths::child(destination, name); !folder.isEmpty())
            folders.append(folder);
    if (!folders.isEmpty()) {
        // run->library is a QPointer, so a library already destroyed leads to the warning instead.
        if (run->library)
            run->library->addImportedEvents(folders, destination);
        else
            qWarning().noquote() << "The drive import stopped; the events it copied are in" << destination;
    }
    releaseAccess(run->sourceAccess);
    releaseAccess(run->destinationAccess);
    m_runningCopy.reset();

    // The event in progress (never one that took its name) and the category folders the copy
    // made and left empty go once the job still running has stopped. That job may still give an
    // event its name: a library that is still there then walks the folders once more.
    std::function<void()> handOverAgain;
    // This is made only when a live library received folders. guarded::bind ties the call to that
    // library object.
    if (!folders.isEmpty() && run->library) {
        handOverAgain = guarded::bind<>(
            run->library.data(), std::function<void()>([library = run->library.data(), folders, destination] {
                library->addImportedEvents(folders, destination);
            }));
    }
    // Captures the partial event and the created folders by value because the run is released.
    // rmdir removes only empty folders, so a category folder that received events stays.
    std::function<void()> removePartial = [partial = run->current, created = run->createdFolders] {
        if (partial)
            partial->discard();
        for (const QString &folder : created)
            ::rmdir(QFile::encodeName(folder).constData());
    };
    bool now = false;
    {
        // The count is checked and afterLast is set under the same mutex, so a job ending at the
        // same moment either finds afterLast set or has already reached zero.
        std::lock_guard lock(m_workTail->mutex);
        if (m_workTail->running > 0) {
            m_workTail->afterLast = [removePartial, handOverAgain] {
                removePartial();
                if (handOverAgain)
                    handOverAgain();
            };
        } else {
            now = true;
        }
    }
    // With no job running nothing can still complete an event, so only the removal runs. It goes
    // off the GUI thread and is not counted through run().
    if (now) {
        if (m_deps.executor)
            m_deps.executor(std::move(removePartial));
        else
            m_pool.start(std::move(removePartial));
    }
}

// ---- Observable fields ----

void USBImportManager::set(bool &field, bool value)
{
    // Emits changed only on a real change, so repeated writes of the same value wake no view.
    if (field == value)
        return;
    field = value;
    emit changed();
}

void USBImportManager::set(double &field, double value)
{
    // The comparison is exact: any different value, however small, emits.
    if (field == value)
        return;
    field = value;
    emit changed();
}

void USBImportManager::set(QString &field, const QString &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void USBImportManager::setCopyError(const std::optional<QString> &text)
{
    // Compares presence and text together; nullopt over nullopt emits nothing.
    if (m_copyError == text)
        return;
    m_copyError = text;
    emit changed();
}

void USBImportManager::reportFailure(const QString &text)
{
    // Each step may emit changed on its own, so a view can see the error before isCopying drops.
    setCopyError(text);
    set(m_showCopyError, true);
    setIsCopying(false);
}

void USBImportManager::setAutoDetectEnabled(bool enabled)
{
    set(m_autoDetectEnabled, enabled);
    // The setting is written even when the value was already the same.
    m_defaults.setBool(QString::fromLatin1(autoDetectKey), enabled);
}

void USBImportManager::setShowDetectedDriveBanner(bool show)
{
    set(m_showDetectedDriveBanner, show);
}

void USBImportManager::setShowCopyError(bool show)
{
    set(m_showCopyError, show);
}

void USBImportManager::setShowDriveBrowser(bool show)
{
    // Closing an open browser is left wholly to closeDriveBrowser; any other value is set
    // directly.
    if (!show && m_showDriveBrowser)
        closeDriveBrowser();
    else
        set(m_showDriveBrowser, show);
}

Scheduler &USBImportManager::scheduler() const
{
    return m_deps.scheduler ? *m_deps.scheduler : Scheduler::qt();
}

// The count rises on the GUI thread before the job is handed off and falls after the job returns.
// The job that brings it to zero runs afterLast outside the lock on its own thread. The tail is
// held by shared_ptr, so this still works after the manager is gone.
void USBImportManager::run(std::function<void()> job)
{
    const std::shared_ptr<WorkTail> tail = m_workTail;
    {
        std::lock_guard lock(tail->mutex);
        // Counting before the handoff makes a queued job that has not started count as running for
        // abandonRunningCopy.
        ++tail->running;
    }
    std::function<void()> counted = [job = std::move(job), tail] {
        job();
        std::function<void()> after;
        {
            std::lock_guard lock(tail->mutex);
            if (--tail->running == 0)
                after = std::exchange(tail->afterLast, nullptr);
        }
        if (after)
            after();
    };
    if (m_deps.executor)
        m_deps.executor(std::move(counted));
    else
        m_pool.start(std::move(counted));
}

// ---- Detection ----

bool USBImportManager::isDriveMount(const MountEntry &mount) const
{
    // The root file system is never a drive. A mount point that is itself a layout volume counts,
    // and otherwise the removable or ejectable check decides, with an unknown answer counting as
    // no drive.
    const QString point = paths::standardized(mount.mountPoint);
    if (point == QLatin1String("/"))
        return false;
    if (m_deps.volumes.volumeMountPath(point) == point)
        return true;
    return m_deps.volumes.isRemovableOrEjectable(point).value_or(false);
}

void USBImportManager::startMonitoring()
{
    if (m_monitoring)
        return;
    m_monitoring = true;
    // Without a watcher, only the delayed check below can find a drive.
    if (m_deps.mountWatcher) {
        connect(m_deps.mountWatcher, &MountWatcher::volumeMounted, this, [this](const QString &path) {
            // Only drives count; a system mount (a boot partition, a snap) is no drive.
            if (const auto mount = m_deps.volumes.mountFor(path); mount && isDriveMount(*mount))
                volumeDidMount(path);
        });
        m_deps.mountWatcher->start();
    }
    QPointer<USBImportManager> self(this);
    // self is a QPointer, so a manager destroyed within the delay is not touched.
    scheduler().schedule(1.5, [self] {
        if (self)
            self->checkMountedVolumes();
    });
}

void USBImportManager::volumeDidMount(const QString &mountPath)
{
    if (mountPath.isEmpty())
        return;
    // Tested after the notification has been delivered, as its own step.
    guarded::post(this, [this, mountPath] {
        // Both conditions are read when the posted call runs, so a copy started in the meantime,
        // or detection turned off, suppresses the check.
        if (m_autoDetectEnabled && !m_isCopying)
            checkVolumeForTeslaCam(mountPath);
    });
}

void USBImportManager::checkMountedVolumes()
{
    if (!m_autoDetectEnabled || m_isCopying)
        return;
    const std::vector<MountEntry> mounts = MountWatcher::realMounts(m_deps.volumes.mounts());
    for (const MountEntry &mount : mounts) {
        if (!isDriveMount(mount))
            continue;
        checkVolumeForTeslaCam(mount.mountPoint);
        // The loop also stops after the first drive when a banner was already showing before the
        // call.
        if (m_showDetectedDriveBanner)
            return;
    }
}

void USBImportManager::checkVolumeForTeslaCam(const QString &mountPath)
{
    const QString volume = paths::standardized(mountPath);
    const QString name = paths::lastComponent(volume);
    struct stat st;
    // lstat succeeds for a file, folder or link named TeslaCam. A volume without one changes
    // nothing, including a banner already shown for another volume.
    if (::lstat(QFile::encodeName(volume + QStringLiteral("/TeslaCam")).constData(), &st) != 0)
        return;
    // The optional URL cannot use set(), so it is compared and emitted here.
    if (m_detectedVolumeURL != volume) {
        m_detectedVolumeURL = volume;
        emit changed();
    }
    set(m_detectedVolumeName, name);
    set(m_showDetectedDriveBanner, true);
    // The volume's name is stored, not its path.
    m_defaults.setString(QString::fromLatin1(sourceVolumeKey), name);
}

// ---- Cancelling ----

void USBImportManager::cancelCopy()
{
    // Only the first call after a copy starts reaches cancelRun because m_copyTask is cleared.
    // Even with no task, the item is cleared and the status reads "Cancelling…".
    if (m_copyTask) {
        cancelRun(m_copyTask);
        m_copyTask.reset();
    }
    setCopyCurrentItem(QString());
    setCopyStatus(QStringLiteral("Cancelling…"));
}

void USBImportManager::scheduleDelayedReset(uint64_t generation, double seconds)
{
    QPointer<USBImportManager> self(this);
    // The generation captured now is compared when the delay fires. Every copy started in between
    // raises m_copyGeneration, so a stale reset does nothing.
    scheduler().schedule(seconds, [self, generation] {
        if (self && self->m_copyGeneration == generation)
            self->setIsCopying(false);
    });
}

void USBImportManager::resetRunFields()
{
    m_currentCopyEventDest.reset();
    m_affectedDestination.reset();
    m_affectedCategoryNames.clear();
    m_completedEventCount = 0;
    m_activeCopyLibraryModel = nullptr;
    // Clearing this lets the next run hand its events over again in abandonRunningCopy.
    m_importAlreadyDone = false;
}
