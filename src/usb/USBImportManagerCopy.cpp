// The destination, the copy run (new files of a drive's events) and the copy of selected
// drive events.

#include "library/EventFolderScan.h"
#include "library/LibraryDefaults.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Paths.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "usb/USBCopyRun.h"
#include "usb/USBImportManager.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <sys/stat.h>

namespace
{

using paths::parentOf;

// Maps the three known folder names to short labels for the per-file item text in copyNextFile.
// Any other name, including an empty one, comes back unchanged.
QString categoryLabel(const QString &name)
{
    if (name == QLatin1String("SentryClips"))
        return QStringLiteral("Sentry");
    if (name == QLatin1String("SavedClips"))
        return QStringLiteral("Saved");
    if (name == QLatin1String("RecentClips"))
        return QStringLiteral("Recent");
    return name;
}

// The "s" is left off only when n is exactly 1. So plural(1, "new event") gives "1 new event",
// while 0 and 2 both take the plural, as in "0 events" and "2 events".
QString plural(int n, const char *word)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(word) + (n == 1 ? "" : "s");
}

// "2 events imported." / "2 imported, 1 skipped." (skipped: imported before).
QString importedText(int imported, int skipped)
{
    // Only a positive skipped count switches to the short form, which drops the word "event". Zero
    // goes through plural(), so importedText(1, 0) gives "1 event imported."
    return skipped > 0 ? QStringLiteral("%1 imported, %2 skipped.").arg(imported).arg(skipped)
                       : plural(imported, "event") + QStringLiteral(" imported.");
}

// The end of a copy that left events on the drive: what was imported, then the destination
// folders whose events were not copied as a folder of that name with other files is there.
QString leftOnDriveText(const QString &imported, const QStringList &folders)
{
    // The singular wording is used only for exactly one folder, so an empty list would get the
    // plural text. Each folder path then goes on its own line after the first sentence.
    const bool one = folders.size() == 1;
    QString text = imported + QLatin1Char(' ') +
                   (one ? QStringLiteral("One was not copied, as a folder of its name with other files "
                                         "is already there:")
                        : QStringLiteral("These were not copied, as a folder of each one's name with "
                                         "other files is already there:"));
    for (const QString &folder : folders)
        text += QStringLiteral("\n") + folder;
    text += one ? QStringLiteral("\nNothing in that folder was changed; the event is still on the drive.")
                : QStringLiteral("\nNothing in those folders was changed; the events are still on the "
                                 "drive.");
    return text;
}

using paths::isRealFolder;

// Reports progress from the copying thread at most ten times a second.
class ProgressThrottle
{
  public:
    // True at most once per 100 ms of the steady clock, and each true result restarts the
    // interval. Each file or item copy makes its own throttle, so its first report goes through.
    bool due()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::milliseconds(100))
            return false;
        m_last = now;
        return true;
    }

  private:
    // Starts at the clock's epoch, so the first call to due() passes unless the clock began less
    // than 100 ms ago.
    std::chrono::steady_clock::time_point m_last{};
};

} // namespace

// ---- Destination ----

std::optional<QString> USBImportManager::chooseDestination()
{
    // No start folder is suggested. If the panel is dismissed, nothing is saved. A chosen folder
    // is returned even when its bookmark could not be stored, so the copy goes ahead but the next
    // one asks again.
    const auto folder = choose(QStringLiteral("Choose a local folder where Tesla clips will be copied."),
                               QStringLiteral("Choose Destination"), std::nullopt);
    if (!folder)
        return std::nullopt;
    saveDestinationBookmark(*folder);
    return folder;
}

// If no bookmark can be made, the previously stored destination bookmark stays as it was.
void USBImportManager::saveDestinationBookmark(const QString &folder)
{
    const auto bookmark = FolderBookmark::create(folder, m_deps.bookmarkVolumes);
    if (!bookmark)
        return;
    m_defaults.setData(QString::fromLatin1(destinationBookmarkKey), bookmark->toBytes());
}

// On success the returned path has folder access started, and the caller owns releasing it;
// copyToDestination and importSelectedEvents keep it as destinationAccess. Any failure to read,
// resolve or find a real folder gives nullopt, which leads callers to ask for a destination.
std::optional<QString> USBImportManager::resolveSavedDestination()
{
    const auto bytes = m_defaults.data(QString::fromLatin1(destinationBookmarkKey));
    if (!bytes)
        return std::nullopt;
    const FolderBookmark::Resolution resolved = FolderBookmark::resolve(*bytes, m_deps.bookmarkVolumes);
    if (resolved.status != FolderBookmark::Status::resolved)
        return std::nullopt;
    const QString path = paths::standardized(resolved.path);
    const bool started = FolderAccess::start(path);
    // A stale bookmark is rewritten from the standardized path before the folder check, so it is
    // refreshed even when the path then turns out not to be a usable folder.
    if (resolved.isStale)
        saveDestinationBookmark(path);
    if (!isRealFolder(path)) {
        // Access is stopped only if this call started it, so a failed start is not paired with a
        // stop.
        if (started)
            FolderAccess::stop(path);
        return std::nullopt;
    }
    return path;
}

// Unlike resolveSavedDestination, this neither starts folder access, standardizes the path, nor
// checks that it is a real folder.
std::optional<QString> USBImportManager::storedDestinationPath() const
{
    const auto resolver = storedDestinationResolver();
    return resolver ? (*resolver)() : std::nullopt;
}

// The stored bytes and the volume list are copied into the resolver when it is made. Later calls
// therefore resolve that bookmark even after forgetDestination or a new choice. With nothing
// stored there is no resolver at all.
std::optional<USBImportManager::DestinationResolver> USBImportManager::storedDestinationResolver() const
{
    const auto bytes = m_defaults.data(QString::fromLatin1(destinationBookmarkKey));
    if (!bytes)
        return std::nullopt;
    return DestinationResolver(
        [bytes = *bytes, volumes = m_deps.bookmarkVolumes]() -> std::optional<QString> {
            const FolderBookmark::Resolution resolved = FolderBookmark::resolve(bytes, volumes);
            if (resolved.status != FolderBookmark::Status::resolved)
                return std::nullopt;
            return resolved.path;
        });
}

void USBImportManager::forgetDestination()
{
    // With the key gone, resolveSavedDestination returns nullopt and the next copy asks for a
    // destination again.
    m_defaults.remove(QString::fromLatin1(destinationBookmarkKey));
}

// ---- Pauses ----

void USBImportManager::yield(const std::shared_ptr<CopyRun> &, std::function<void()> then)
{
    // The run is ignored. The continuation is posted so it runs on a later turn of the event loop
    // instead of inside the current call.
    guarded::post(this, std::move(then));
}

void USBImportManager::wait(const std::shared_ptr<CopyRun> &run, double seconds,
                            std::function<void(bool cancelled)> then)
{
    // An already cancelled run still gets its answer asynchronously, as cancelRun gives it, never
    // from inside this call.
    if (run->cancelRequested) {
        guarded::post(this, [then = std::move(then)] { then(true); });
        return;
    }
    // The callback lives in a slot shared by the timer closure and run->waitThen. run->waitThen is
    // only locked, never owned, so whichever of the timer and cancelRun empties the slot first is
    // the only one to call it.
    auto pending = std::make_shared<std::function<void(bool cancelled)>>(std::move(then));
    run->waitThen = pending;
    QPointer<USBImportManager> self(this);
    run->waitId = scheduler().schedule(seconds, [self, run, pending] {
        // Skipped if the manager is gone, or if cancelRun already took the callback and left the
        // slot empty.
        if (!self || !*pending)
            return;
        run->waitId = 0;
        run->waitThen.reset();
        // A moved-from std::function has no guaranteed state, so the slot is nulled explicitly so
        // that cancelRun's check sees it as taken.
        auto then = std::move(*pending);
        *pending = nullptr;
        then(false);
    });
}

// Two flags are set. cancelRequested is checked on the main thread between files and items. The
// atomic cancel is what the worker's copy options point at, so a file copy in progress stops too.
// Without a pending wait, the run ends at its next cancellation point.
void USBImportManager::cancelRun(const std::shared_ptr<CopyRun> &run)
{
    run->cancelRequested = true;
    run->cancel->store(true);
    // The lock fails once the timer closure is gone, and an empty slot means the timer already
    // delivered its answer. In either case the wait needs nothing further here.
    if (const auto pending = run->waitThen.lock(); pending && *pending) {
        scheduler().cancel(run->waitId);
        run->waitId = 0;
        run->waitThen.reset();
        auto then = std::move(*pending);
        *pending = nullptr;
        // Ends after cancelCopy() has shown "Cancelling…", like any other cancellation point.
        guarded::post(this, [then = std::move(then)] { then(true); });
    }
}

// ---- The copy run ----

void USBImportManager::copyEventsStep(const std::shared_ptr<CopyRun> &run)
{
    // Sources are scanned one per round trip: status on the main thread, scan on a worker, then
    // results appended on the main thread before the next step. Only after the last source does
    // the second phase build the copy plan.
    if (run->sourceIndex < run->sources.size()) {
        const QString source = run->sources.at(run->sourceIndex);
        setCopyStatus(QStringLiteral("Scanning ") + paths::lastComponent(source) + QStringLiteral("…"));
        yield(run, [this, run, source] {
            // The excluded paths are read again from defaults for each source. A missing setting
            // means nothing is excluded.
            const QStringList excludedList =
                librarydefaults::stringArray(m_defaults,
                                             QString::fromLatin1(LibraryViewModel::excludedPathsKey))
                    .value_or(QStringList());
            const QSet<QString> excluded(excludedList.begin(), excludedList.end());
            const guarded::Route back(this); // made here: the worker reports through it
            USBImportManager *const self = this;
            this->run([self, back, run, source, excluded, pool = &m_pool] {
                const QStringList found = findEventFolders(source, excluded, *pool);
                back.post([self, run, source, found] {
                    const QString category = paths::lastComponent(source);
                    for (const QString &folder : found)
                        run->entries.append(
                            EventEntry{folder, category, paths::standardized(folder) == source});
                    ++run->sourceIndex;
                    // Recursing from the posted reply keeps every step on the main thread, and
                    // each scan waits for the one before it.
                    self->copyEventsStep(run);
                });
            });
        });
        return;
    }
    if (run->entries.isEmpty()) {
        // If nothing was found in any source, the run ends with noEventsText as its error, which
        // goes through endCopyRun's failure branch to reportFailure.
        endCopyRun(run, noEventsText, false);
        return;
    }
    setCopyStatus(QStringLiteral("Checking for new events…"));
    yield(run, [this, run] {
        const guarded::Route back(this); // made here: the worker reports through it
        USBImportManager *const self = this;
        // The worker gets its own copies of these values. run itself is only touched again in the
        // reply posted back to the main thread.
        const QList<EventEntry> entries = run->entries;
        const QString destination = run->destination;
        const QTimeZone zone = m_deps.zone;
        this->run([self, back, run, entries, destination, zone] {
            USBCopyPlan plan = USBCopyPlan::collectNewFiles(entries, destination, zone);
            back.post([self, run, plan = std::move(plan)] {
                run->plan = plan;
                USBImportManager *m = self;
                // There are three outcomes. If nothing is to be copied but some events were left
                // on the drive, the run ends with that text as its error. If there is nothing at
                // all, a status shows for 1.5 s. Otherwise the count is shown, then a 0.8 s pause,
                // then the file copy.
                if (plan.files.isEmpty() && !plan.leftOnDrive.isEmpty()) {
                    m->endCopyRun(
                        run,
                        leftOnDriveText(importedText(plan.newEvents, plan.alreadyImported), plan.leftOnDrive),
                        false);
                    return;
                }
                if (plan.files.isEmpty()) {
                    // With 3 events already imported this reads "All 3 event(s) already imported."
                    m->setCopyStatus(
                        plan.alreadyImported >= 1
                            ? QStringLiteral("All %1 event(s) already imported.").arg(plan.alreadyImported)
                            : QStringLiteral("No new files to copy."));
                    m->wait(run, 1.5, [m, run](bool cancelled) {
                        if (!cancelled)
                            m->setIsCopying(false);
                        // If cancelled during the pause, m_importAlreadyDone is still false, so
                        // endCopyRun takes its discard branch. No event has begun, so it reports
                        // just "Cancelled".
                        m->endCopyRun(run, std::nullopt, cancelled);
                    });
                    return;
                }
                // With 2 new events this reads "2 new events to copy".
                m->setCopyStatus(plural(plan.newEvents, "new event") + QStringLiteral(" to copy"));
                m->yield(run, [m, run] {
                    // Cancelling during this pause ends the run before any file is copied.
                    m->wait(run, 0.8, [m, run](bool cancelled) {
                        if (cancelled) {
                            m->endCopyRun(run, std::nullopt, true);
                            return;
                        }
                        m->setCopyStatus(QStringLiteral("0 of %1 files").arg(run->plan.files.size()));
                        m->setCopyCurrentItem(QString());
                        m->copyNextFile(run);
                    });
                });
            });
        });
    });
}

// Copies one file of the plan per round trip. It expects each event's files to be consecutive in
// plan.files, because a key already seen is copied into whichever staged event is current.
void USBImportManager::copyNextFile(const std::shared_ptr<CopyRun> &run)
{
    const int count = int(run->plan.files.size());
    const int i = run->fileIndex;
    // Past the last file, the run moves on to finishing the last event and updating the library.
    if (i >= count) {
        finishCopyRun(run);
        return;
    }
    // Checked between files. A cancel during a file's copy reaches the worker through
    // options.cancel instead.
    if (run->cancelRequested) {
        endCopyRun(run, std::nullopt, true);
        return;
    }
    const USBCopyPlan::FilePair pair = run->plan.files.at(i);
    const QString eventFolder = parentOf(pair.dest);
    const QString eventName = paths::lastComponent(eventFolder);
    const QString categoryName = paths::lastComponent(parentOf(eventFolder));
    // For a destination like D/SentryClips/E/front.mp4, eventFolder is D/SentryClips/E and the key
    // is "SentryClips/E".
    const QString key = categoryName + QLatin1Char('/') + eventName;

    std::shared_ptr<StagedEventCopy> finishing;
    const bool newEvent = !run->seenEvents.contains(key);
    // m_currentCopyEventDest marks an event in progress across files. When a new event starts
    // while one is in progress, the earlier one counts as complete, and its staged copy goes to
    // the worker to be finished first.
    if (newEvent) {
        run->seenEvents.insert(key);
        if (m_currentCopyEventDest) {
            ++m_completedEventCount;
            finishing = run->current;
        }
        m_currentCopyEventDest = eventFolder;
        m_affectedCategoryNames.insert(categoryName);
        ++run->eventNumber;
        run->current = std::make_shared<StagedEventCopy>(eventFolder);
    }
    const std::shared_ptr<StagedEventCopy> current = run->current;
    // Event 2 of 5 in SentryClips named E gives "2/5  Sentry  E", with two spaces between the
    // parts.
    const QString itemText = QStringLiteral("%1/%2  %3  %4")
                                 .arg(run->eventNumber)
                                 .arg(run->plan.newEvents)
                                 .arg(categoryLabel(categoryName), eventName);

    const guarded::Route back(this); // made here: the worker reports through it
    USBImportManager *const self = this;
    StagedEventCopy::Options options;
    options.cancel = run->cancel.get();
    options.readHook = m_deps.readHook;
    auto throttle = std::make_shared<ProgressThrottle>();
    // Clamped to 1 so that an empty file does not divide by zero below.
    const int64_t size = std::max<int64_t>(pair.size, 1);
    // Runs on the worker thread. The overall value is (file index + fraction done) / file count,
    // so half of file 2 of 4 gives (2 + 0.5) / 4 = 0.625. Posted values are dropped once the run
    // has ended or cancel was asked, so a late tick cannot overwrite the final state.
    options.progress = [self, back, run, throttle, i, count, size](int64_t done) {
        if (!throttle->due())
            return;
        const double value = (i + std::min(1.0, double(done) / double(size))) / count;
        back.post([self, run, value] {
            if (!run->ended && !run->cancelRequested)
                self->setCopyProgress(value);
        });
    };
    // On the worker the order is: finish the previous event, begin the new one, then copy the
    // file. The first error stops the later steps.
    this->run([self, back, run, finishing, current, newEvent, pair, options, itemText, i, count] {
        QString error;
        StagedEventCopy::FileResult result;
        // The event before is complete: it takes its name now, before anything else happens.
        if (finishing)
            error = finishing->finish();
        if (error.isEmpty() && newEvent)
            error = current->begin();
        if (error.isEmpty())
            result = current->copyFile(pair.source, paths::lastComponent(pair.dest), options);
        back.post([self, run, error, result, itemText, i, count] {
            USBImportManager *m = self;
            if (!error.isEmpty() || !result.error.isEmpty()) {
                // An error from finishing or beginning an event takes precedence over the file
                // copy's own error.
                m->endCopyRun(run, error.isEmpty() ? result.error : error, false);
                return;
            }
            if (result.cancelled) {
                m->endCopyRun(run, std::nullopt, true);
                return;
            }
            // After each file the progress is set exactly, so 3 of 4 files done gives 0.75,
            // replacing any throttled estimate.
            m->setCopyProgress(double(i + 1) / double(count));
            m->setCopyCurrentItem(itemText);
            m->setCopyStatus(QStringLiteral("%1 of %2 files").arg(i + 1).arg(count));
            // The index advances only on success, so a failed or cancelled file leaves fileIndex
            // on that file.
            ++run->fileIndex;
            m->copyNextFile(run);
        });
    });
}

// The last staged event is finished on the worker, but only if one is in progress. Then it is
// counted, the library gets the category folders, and the import is marked done. The run ends with
// either the left-on-drive text or a 1.5 s "Done" status.
void USBImportManager::finishCopyRun(const std::shared_ptr<CopyRun> &run)
{
    const std::shared_ptr<StagedEventCopy> last = m_currentCopyEventDest ? run->current : nullptr;
    const guarded::Route back(this); // made here: the worker reports through it
    USBImportManager *const self = this;
    this->run([self, back, run, last] {
        const QString error = last ? last->finish() : QString();
        back.post([self, run, error] {
            USBImportManager *m = self;
            if (!error.isEmpty()) {
                m->endCopyRun(run, error, false);
                return;
            }
            if (m->m_currentCopyEventDest) {
                ++m->m_completedEventCount;
                m->m_currentCopyEventDest.reset();
                run->current.reset();
            }
            m->setCopyStatus(QStringLiteral("Adding to library…"));
            // Categories come from every scanned entry, not only from events copied in this run. A
            // category whose paths::child result is empty is skipped.
            QSet<QString> categories;
            for (const EventEntry &entry : std::as_const(run->entries))
                categories.insert(entry.categoryName);
            QStringList folders;
            for (const QString &name : std::as_const(categories))
                if (const QString folder = paths::child(run->destination, name); !folder.isEmpty())
                    folders.append(folder);
            if (run->library)
                run->library->addImportedEvents(folders, run->destination);
            // Set before the final pause. A cancel during that pause takes endCopyRun's short
            // branch, which neither discards anything nor adds to the library again.
            m->m_importAlreadyDone = true;
            const QString imported = importedText(run->plan.newEvents, run->plan.alreadyImported);
            if (!run->plan.leftOnDrive.isEmpty()) {
                // This message ends the run through the error branch, so reportFailure shows it
                // even though every new file was copied.
                m->endCopyRun(run, leftOnDriveText(imported, run->plan.leftOnDrive), false);
                return;
            }
            m->setCopyStatus(QStringLiteral("Done — ") + imported);
            m->wait(run, 1.5, [m, run](bool cancelled) {
                if (!cancelled)
                    m->setIsCopying(false);
                m->endCopyRun(run, std::nullopt, cancelled);
            });
        });
    });
}

// Each run ends once, because later calls see run->ended and return. A successful end only
// releases access, because callers have already cleared isCopying. A cancel after the import was
// done only resets state. Any other cancel or error first discards the event in progress on a
// worker.
void USBImportManager::endCopyRun(const std::shared_ptr<CopyRun> &run, const std::optional<QString> &error,
                                  bool cancelled)
{
    if (run->ended)
        return;
    run->ended = true;
    if (!error && !cancelled) {
        releaseAccess(run->sourceAccess);
        releaseAccess(run->destinationAccess);
        if (m_runningCopy == run)
            m_runningCopy.reset();
        return;
    }
    // By this point finishCopyRun has finished and cleared the current event and updated the
    // library, so nothing remains to discard or add.
    if (cancelled && m_importAlreadyDone) {
        setCopyStatus(QStringLiteral("Cancelled"));
        resetRunFields();
        setCopyCurrentItem(QString());
        scheduleDelayedReset(run->generation, 1.5);
        releaseAccess(run->sourceAccess);
        releaseAccess(run->destinationAccess);
        if (m_runningCopy == run)
            m_runningCopy.reset();
        return;
    }
    // The event in progress goes, whether the run was cancelled or failed: no partial event is
    // ever left under an event's name, and nothing that was there before is touched.
    const std::shared_ptr<StagedEventCopy> partial = run->current;
    const guarded::Route back(this); // made here: the worker reports through it
    USBImportManager *const self = this;
    this->run([self, back, run, partial, error, cancelled] {
        if (partial)
            partial->discard();
        back.post([self, run, error, cancelled] {
            USBImportManager *m = self;
            run->current.reset();
            // finishCopyRun never ran, so the events finished so far are added to the library
            // here, using the destination and categories recorded on the manager. Two events
            // finished when cancelled during a third gives "Cancelled — 2 events imported".
            if (cancelled) {
                m->m_currentCopyEventDest.reset();
                const int n = m->m_completedEventCount;
                if (n >= 1) {
                    if (m->m_affectedDestination && m->m_activeCopyLibraryModel) {
                        QStringList folders;
                        for (const QString &name : std::as_const(m->m_affectedCategoryNames))
                            if (const QString f = paths::child(*m->m_affectedDestination, name); !f.isEmpty())
                                folders.append(f);
                        m->m_activeCopyLibraryModel->addImportedEvents(folders, *m->m_affectedDestination);
                    }
                    m->setCopyStatus(QStringLiteral("Cancelled — ") + plural(n, "event") +
                                     QStringLiteral(" imported"));
                } else {
                    m->setCopyStatus(QStringLiteral("Cancelled"));
                }
                m->resetRunFields();
                m->setCopyCurrentItem(QString());
                m->scheduleDelayedReset(run->generation, 1.5);
            } else {
                // A failure only reports its message. The reset of the run's fields and the
                // delayed reset are done only on the cancelled branch.
                m->reportFailure(*error);
            }
            // Access is released in the posted reply, after the discard on the worker, so the
            // destination stays accessible while the partial event is removed.
            m->releaseAccess(run->sourceAccess);
            m->releaseAccess(run->destinationAccess);
            if (m->m_runningCopy == run)
                m->m_runningCopy.reset();
        });
    });
}

// ---- The copy of selected drive events ----

void USBImportManager::copyNextSelected(const std::shared_ptr<CopyRun> &run)
{
    // Once every item is handled, the library gets the destination's category folders for the
    // events handled, and the run ends. It ends either with the left-on-drive text or with a 1.5 s
    // "Done" status.
    const int count = int(run->items.size());
    if (run->itemIndex >= count) {
        setCopyStatus(QStringLiteral("Adding to library…"));
        QStringList folders;
        for (const QString &name : std::as_const(run->categories))
            if (const QString folder = paths::child(run->destination, name); !folder.isEmpty())
                folders.append(folder);
        if (run->library)
            run->library->addImportedEvents(folders, run->destination);
        if (!run->leftOnDrive.isEmpty()) {
            // Events left on the drive are taken out of the imported count. For 5 items with 2
            // left, the text begins "3 events imported." and names the two folders.
            endSelected(
                run, leftOnDriveText(importedText(count - int(run->leftOnDrive.size()), 0), run->leftOnDrive),
                false);
            return;
        }
        setCopyStatus(QStringLiteral("Done — ") + importedText(count, 0));
        wait(run, 1.5, [this, run](bool cancelled) {
            if (cancelled) {
                endSelected(run, std::nullopt, true);
                return;
            }
            setIsCopying(false);
            endSelected(run, std::nullopt, false);
        });
        return;
    }
    if (run->cancelRequested) {
        endSelected(run, std::nullopt, true);
        return;
    }
    // n is 1-based for display, so the first item shows "1 of N events".
    const int n = run->itemIndex + 1;
    const DriveEventItem item = run->items.at(run->itemIndex);
    const QString categoryFolder = paths::child(run->destination, item.categoryName);
    // The event keeps its drive folder's name, placed under the destination folder named after its
    // category.
    const QString eventDest = paths::child(categoryFolder, paths::lastComponent(item.folderURL));
    setCopyCurrentItem(QStringLiteral("%1/%2  %3").arg(n).arg(count).arg(item.name));
    setCopyStatus(QStringLiteral("%1 of %2 events").arg(n).arg(count));
    if (categoryFolder.isEmpty() || eventDest.isEmpty()) {
        // An empty path from paths::child ends the run with EINVAL's error text for that event.
        endSelected(run, StagedEventCopy::errorText(item.name, EINVAL), false);
        return;
    }

    const guarded::Route back(this); // made here: the worker reports through it
    USBImportManager *const self = this;
    // An injected copier from m_deps is used when set, otherwise FolderCopy::copyFolder.
    const FolderCopier copier =
        m_deps.folderCopier
            ? m_deps.folderCopier
            : FolderCopier([](const QString &s, const QString &t, const FolderCopy::Options &o) {
                  return FolderCopy::copyFolder(s, t, o);
              });
    auto throttle = std::make_shared<ProgressThrottle>();
    const int index = run->itemIndex;
    FolderCopy::Options options;
    options.cancel = run->cancel.get();
    // Reports with no known total are ignored. Otherwise the value is (item index + fraction) /
    // item count, so 30 of 60 bytes into item 1 of 4 gives 0.375.
    options.progress = [self, back, run, throttle, index, count](int64_t done, int64_t total) {
        if (total <= 0 || !throttle->due())
            return;
        const double value = (index + std::min(1.0, double(done) / double(total))) / count;
        back.post([self, run, value] {
            if (!run->ended && !run->cancelRequested)
                self->setCopyProgress(value);
        });
    };
    const QString source = item.folderURL;
    this->run([self, back, run, copier, options, source, categoryFolder, eventDest] {
        QString error;
        bool cancelled = false;
        bool createdCategory = false;
        struct stat st;
        // lstat does not follow symbolic links, so a link in place of the category folder is not a
        // directory and fails with ENOTDIR's text. Any mkpath failure is reported with EACCES's
        // text.
        if (::lstat(QFile::encodeName(categoryFolder).constData(), &st) != 0) {
            if (!QDir().mkpath(categoryFolder))
                error = StagedEventCopy::errorText(paths::lastComponent(categoryFolder), EACCES);
            else
                createdCategory = true;
        } else if (!S_ISDIR(st.st_mode)) {
            error = StagedEventCopy::errorText(paths::lastComponent(categoryFolder), ENOTDIR);
        }
        // An event already there, even an incomplete one, stays as it is: nothing is added to it
        // or replaced in it. Unless it holds the drive's files, the drive's footage was not
        // imported, and the end of the copy says so.
        bool leftOnDrive = false;
        // The folder is copied only when nothing at all exists at the event's destination. If
        // something is there, the files are only compared, and the event is marked left on the
        // drive unless the destination holds every regular file of the source.
        if (error.isEmpty() && ::lstat(QFile::encodeName(eventDest).constData(), &st) != 0) {
            const FolderCopy::Result result = copier(source, eventDest, options);
            cancelled = result.cancelled;
            error = result.error;
        } else if (error.isEmpty()) {
            leftOnDrive =
                USBCopyPlan::holding(USBCopyPlan::regularFiles(eventDest),
                                     USBCopyPlan::regularFiles(source)) != USBCopyPlan::Holding::everyFile;
        }
        back.post([self, run, error, cancelled, createdCategory, categoryFolder, eventDest, leftOnDrive] {
            USBImportManager *m = self;
            // Recorded even when the item then fails, so endSelected can remove the folder again.
            if (createdCategory)
                run->createdFolders.append(categoryFolder);
            if (!error.isEmpty()) {
                m->endSelected(run, error, false);
                return;
            }
            if (cancelled) {
                m->endSelected(run, std::nullopt, true);
                return;
            }
            // The finished item is looked up on the main thread by the index that has not yet
            // advanced.
            const DriveEventItem &done = run->items.at(run->itemIndex);
            run->categories.insert(done.categoryName);
            if (leftOnDrive)
                run->leftOnDrive.append(eventDest);
            ++run->itemIndex;
            // Progress after each item is exact: 2 of 4 items done gives 0.5.
            m->setCopyProgress(double(run->itemIndex) / double(run->items.size()));
            m->copyNextSelected(run);
        });
    });
}

void USBImportManager::endSelected(const std::shared_ptr<CopyRun> &run, const std::optional<QString> &error,
                                   bool cancelled)
{
    // Repeated calls return here, so each run ends once. A successful end changes no status,
    // because callers have already cleared isCopying.
    if (run->ended)
        return;
    run->ended = true;
    if (cancelled) {
        setCopyStatus(QStringLiteral("Cancelled"));
        setCopyCurrentItem(QString());
        // The cancelled status resets after 1.0 s, not the 1.5 s the event copy uses.
        scheduleDelayedReset(run->generation, 1.0);
    } else if (error) {
        reportFailure(*error);
    }
    // A category folder this copy made and left empty goes again.
    if (!run->createdFolders.isEmpty() && (cancelled || error)) {
        const QStringList folders = run->createdFolders;
        this->run([folders] {
            for (const QString &folder : folders)
                ::rmdir(QFile::encodeName(folder).constData());
        });
    }
    releaseAccess(run->sourceAccess);
    releaseAccess(run->destinationAccess);
    if (m_runningCopy == run)
        m_runningCopy.reset();
}
