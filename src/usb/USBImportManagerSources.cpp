// Open in place, import sources, the start of a copy, and the drive browser's operations.

#include "platform/FileRename.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "usb/DriveEventScan.h"
#include "usb/USBCopyRun.h"
#include "usb/USBImportManager.h"

#include <QFile>

#include <sys/stat.h>

namespace
{

// lstat does not follow links, so even a dangling symbolic link counts as an existing entry.
bool entryExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

using paths::isRealFolder;

// The one prompt message shared by every import-source choice through chooseImportSource.
const QString kImportSourceMessage = QStringLiteral("Select the Tesla drive or folder to import clips from.");

} // namespace

// With no chooser, a dismissed panel or an empty answer, there is no folder. A chosen path is
// returned standardized. A missing start folder is passed as an empty string.
std::optional<QString> USBImportManager::choose(const QString &message, const QString &prompt,
                                                const std::optional<QString> &start) const
{
    if (!m_deps.chooser)
        return std::nullopt;
    const std::optional<QString> chosen = m_deps.chooser({message, prompt, start.value_or(QString())});
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return paths::standardized(*chosen);
}

// The stored volume name is used only if FileRename::isValidName accepts it. The first mount root
// under which an entry of that name exists wins.
std::optional<QString> USBImportManager::storedVolumePath() const
{
    const std::optional<QString> name = m_defaults.string(QString::fromLatin1(sourceVolumeKey));
    if (!name || !FileRename::isValidName(*name))
        return std::nullopt;
    for (const QString &root : m_deps.volumes.mountRoots()) {
        const QString path = root + QLatin1Char('/') + *name;
        if (entryExists(path))
            return path;
    }
    return std::nullopt;
}

// The drive is opened where it is: the chosen folder goes straight to the library with no copy.
// The panel starts at the detected volume.
void USBImportManager::openInPlace(LibraryViewModel &library)
{
    set(m_showDetectedDriveBanner, false);
    const auto folder =
        choose(QStringLiteral("Select the TeslaCam folder to open directly from this drive. The drive "
                              "must remain connected to play or export clips."),
               QStringLiteral("Open in Place"), m_detectedVolumeURL);
    if (folder)
        library.importFolders({*folder});
}

// The same as openInPlace, but the panel starts at the stored volume, and the drive banner is left
// as it is.
void USBImportManager::chooseFolderToOpenInPlace(LibraryViewModel &library)
{
    const auto folder =
        choose(QStringLiteral("Select the TeslaCam folder to open directly from the drive. The drive "
                              "must remain connected to play or export clips."),
               QStringLiteral("Open in Place"), storedVolumePath());
    if (folder)
        library.importFolders({*folder});
}

std::optional<QString> USBImportManager::chooseImportSource(const std::optional<QString> &suggestedDirectory)
{
    return choose(kImportSourceMessage, QStringLiteral("Import"), suggestedDirectory);
}

// Without a real TeslaCam folder under the given folder, the list is empty. Otherwise each path
// from teslaCamSubfolderPaths is joined to the folder and kept if it is a real folder.
QStringList USBImportManager::teslaCamCategoryFolders(const QString &folder) const
{
    QStringList found;
    const QString base = paths::standardized(folder);
    if (!isRealFolder(base + QStringLiteral("/TeslaCam")))
        return found;
    for (const QString &sub : teslaCamSubfolderPaths()) {
        const QString path = base + QLatin1Char('/') + sub;
        if (isRealFolder(path))
            found.append(path);
    }
    return found;
}

// The optional is cleared after stopping, so a second call on the same value does nothing.
void USBImportManager::releaseAccess(std::optional<QString> &access)
{
    if (access)
        FolderAccess::stop(*access);
    access.reset();
}

// Returns true after showing an error. Busy is checked first. Then each source and the root are
// compared with the destination, skipping empty paths, and either one lying inside the other
// refuses the copy. Callers pass empty paths when they only want the busy message.
bool USBImportManager::refuseNestedOrBusy(const QString &sourceRoot, const QStringList &sources,
                                          const QString &destination)
{
    if (isBusy()) {
        setCopyError(copyRunningText);
        set(m_showCopyError, true);
        return true;
    }
    QStringList all = sources;
    all.append(sourceRoot);
    for (const QString &source : std::as_const(all)) {
        if (source.isEmpty() || destination.isEmpty())
            continue;
        if (FolderCopy::isSameOrInside(destination, source) ||
            FolderCopy::isSameOrInside(source, destination)) {
            setCopyError(nestedFoldersText);
            set(m_showCopyError, true);
            return true;
        }
    }
    return false;
}

// The chosen folder is the source root. Its TeslaCam category folders are the sources, or the
// folder itself when it has none. Access is held only if starting it succeeded.
void USBImportManager::copyFromUSB(LibraryViewModel &library)
{
    if (isBusy()) {
        refuseNestedOrBusy(QString(), {}, QString());
        return;
    }
    std::optional<QString> suggestion;
    if (const auto volume = storedVolumePath())
        suggestion = volume;
    const auto chosen = chooseImportSource(suggestion);
    if (!chosen)
        return;
    std::optional<QString> access;
    if (FolderAccess::start(*chosen))
        access = *chosen;
    QStringList sources = teslaCamCategoryFolders(*chosen);
    if (sources.isEmpty())
        sources = {*chosen};
    copyToDestination(*chosen, sources, access, library);
}

// Needs a detected drive. Unlike copyFromUSB there is no fallback: a drive without category
// folders is an error, and the access just taken is released.
void USBImportManager::importFromDrive(LibraryViewModel &library)
{
    if (!m_detectedVolumeURL)
        return;
    set(m_showDetectedDriveBanner, false);
    if (isBusy()) {
        refuseNestedOrBusy(QString(), {}, QString());
        return;
    }
    const auto chosen = chooseImportSource(m_detectedVolumeURL);
    if (!chosen)
        return;
    std::optional<QString> access;
    if (FolderAccess::start(*chosen))
        access = *chosen;
    const QStringList sources = teslaCamCategoryFolders(*chosen);
    if (sources.isEmpty()) {
        releaseAccess(access);
        setCopyError(noCategoryFoldersText);
        set(m_showCopyError, true);
        return;
    }
    copyToDestination(*chosen, sources, access, library);
}

// A saved destination comes back with access held, which this copy owns. A newly chosen one does
// not, because destinationAccess stays empty. Both access holds are released here on every path
// that starts no run.
void USBImportManager::copyToDestination(const QString &sourceRoot, const QStringList &sources,
                                         const std::optional<QString> &access, LibraryViewModel &library)
{
    std::optional<QString> sourceAccess = access;
    std::optional<QString> destination = resolveSavedDestination();
    std::optional<QString> destinationAccess = destination;
    if (!destination)
        destination = chooseDestination();
    if (!destination || refuseNestedOrBusy(sourceRoot, sources, *destination)) {
        releaseAccess(sourceAccess);
        releaseAccess(destinationAccess);
        return;
    }
    // startCopy takes only the source access, so the destination access is handed to the run
    // afterwards, or released if no run started.
    startCopy(sources, *destination, sourceAccess, library);
    if (m_runningCopy)
        m_runningCopy->destinationAccess = destinationAccess;
    else
        releaseAccess(destinationAccess);
}

// The fields reset here on the manager are the ones endCopyRun reads to add already finished
// events to the library after a cancel. Each run gets the next copy generation, which is passed to
// scheduleDelayedReset.
void USBImportManager::startCopy(const QStringList &sourceFolders, const QString &destination,
                                 const std::optional<QString> &accessedSource, LibraryViewModel &library)
{
    std::optional<QString> access = accessedSource;
    // The source access path doubles as the root for the nesting check. A refused start gives its
    // source access back.
    if (refuseNestedOrBusy(accessedSource.value_or(QString()), sourceFolders, destination)) {
        releaseAccess(access);
        return;
    }
    setIsCopying(true);
    setCopyProgress(0);
    setCopyStatus(QStringLiteral("Scanning…"));
    setCopyCurrentItem(QString());
    setCopyError(std::nullopt);
    m_activeCopyLibraryModel = &library;
    m_affectedDestination = paths::standardized(destination);
    m_affectedCategoryNames.clear();
    m_currentCopyEventDest.reset();
    m_completedEventCount = 0;
    m_importAlreadyDone = false;

    auto run = std::make_shared<CopyRun>();
    run->generation = ++m_copyGeneration;
    run->destination = paths::standardized(destination);
    run->library = &library;
    run->sourceAccess = access;
    for (const QString &folder : sourceFolders)
        run->sources.append(paths::standardized(folder));
    m_copyTask = run;
    m_runningCopy = run;
    // The first step is posted rather than called, so it runs on a later turn of the event loop,
    // after the initial status has been set.
    guarded::post(this, [this, run] { copyEventsStep(run); });
}

// ---- Drive browser ----

void USBImportManager::browseDriveEvents()
{
    set(m_showDetectedDriveBanner, false);
    // Any access from a browse still open is given back before the new drive is taken.
    // m_grantedDriveURL is set even if starting access fails, so a later release stops it anyway.
    const auto chosen = chooseImportSource(m_detectedVolumeURL);
    if (!chosen)
        return;
    // A browse still open (its panel answered twice) gives its drive back first.
    releaseAccess(m_grantedDriveURL);
    FolderAccess::start(*chosen);
    m_grantedDriveURL = *chosen;
    m_driveEvents.clear();
    emit changed();
    set(m_isScanningDrive, true);
    set(m_showDriveBrowser, true);

    // Each browse takes a new generation. A scan's results are kept only if no later browse has
    // started.
    const uint64_t generation = ++m_scanGeneration;
    const QString root = *chosen;
    const QTimeZone zone = m_deps.zone;
    const guarded::Route back(this); // made here: the worker reports through it
    USBImportManager *const self = this;
    run([self, back, generation, root, zone] {
        QList<DriveEventItem> items = scanDriveEvents(root, zone);
        back.post([self, generation, items = std::move(items)] {
            // A browse begun meanwhile owns the list now.
            if (self->m_scanGeneration != generation)
                return;
            self->m_driveEvents = items;
            emit self->changed();
            self->set(self->m_isScanningDrive, false);
        });
    });
}

// Closing gives back the drive access and empties the list, emitting changed only if the list had
// items.
void USBImportManager::closeDriveBrowser()
{
    set(m_showDriveBrowser, false);
    releaseAccess(m_grantedDriveURL);
    if (!m_driveEvents.isEmpty()) {
        m_driveEvents.clear();
        emit changed();
    }
}

// The selected events are opened in place by their drive paths, then drive access is given back
// and the list is cleared.
void USBImportManager::openSelectedInPlace(const QList<DriveEventItem> &items, LibraryViewModel &library)
{
    set(m_showDriveBrowser, false);
    QStringList folders;
    for (const DriveEventItem &item : items)
        folders.append(item.folderURL);
    if (!folders.isEmpty())
        library.importFolders(folders);
    releaseAccess(m_grantedDriveURL);
    if (!m_driveEvents.isEmpty()) {
        m_driveEvents.clear();
        emit changed();
    }
}

// The browse's drive access moves into the run. m_grantedDriveURL is cleared first, so closing the
// browser later cannot release it a second time. An empty selection just gives the access back.
void USBImportManager::importSelectedEvents(const QList<DriveEventItem> &items, LibraryViewModel &library)
{
    set(m_showDriveBrowser, false);
    if (items.isEmpty()) {
        releaseAccess(m_grantedDriveURL);
        return;
    }
    std::optional<QString> drive = m_grantedDriveURL;
    m_grantedDriveURL.reset();
    if (isBusy()) {
        refuseNestedOrBusy(QString(), {}, QString());
        releaseAccess(drive);
        return;
    }
    std::optional<QString> destination = resolveSavedDestination();
    std::optional<QString> destinationAccess = destination;
    if (!destination)
        destination = chooseDestination();
    QStringList sources;
    for (const DriveEventItem &item : items)
        sources.append(item.folderURL);
    // The drive is the root and the selected event folders are the sources for the nesting check.
    // On refusal, both the drive access and the destination access are released.
    if (!destination || refuseNestedOrBusy(drive.value_or(QString()), sources, *destination)) {
        releaseAccess(drive);
        releaseAccess(destinationAccess);
        return;
    }
    // Unlike startCopy, the manager's per-copy fields are left alone, because endSelected does not
    // read them.
    setIsCopying(true);
    setCopyProgress(0);
    setCopyStatus(QStringLiteral("Preparing…"));
    setCopyCurrentItem(QString());
    setCopyError(std::nullopt);

    auto run = std::make_shared<CopyRun>();
    run->generation = ++m_copyGeneration;
    run->destination = paths::standardized(*destination);
    run->library = &library;
    run->sourceAccess = drive;
    run->destinationAccess = destinationAccess;
    run->items = items;
    m_copyTask = run;
    m_runningCopy = run;
    guarded::post(this, [this, run] { copyNextSelected(run); });
}
