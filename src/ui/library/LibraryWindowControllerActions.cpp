// The actions of the library window on events and on the library: removal and trash, the
// context menu's folder entries, tags, rename, moving events, relinking, import and the
// library move.
#include "library/EventKey.h"
#include "ui/library/LibraryWindowController.h"

#include "highlights/MomentReelDraft.h"

#include "library/EncryptedEvents.h"
#include "library/LibraryViewModel.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"
#include "platform/FreeSpace.h"
#include "platform/GuardedCall.h"
#include "platform/UserDefaults.h"
#include "ui/common/FileManagerReveal.h"
#include "ui/library/FolderChooser.h"
#include "ui/library/LibraryTexts.h"

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace
{
// Settings keys for where each folder panel was last pointed. The move flow stores the chosen
// folder itself, while relink and import store its parent.
constexpr const char *lastMoveFolderKey = "LastMoveClipFolderPath";
constexpr const char *lastRelinkFolderKey = "LastRelinkFolderPath";
constexpr const char *lastImportFolderKey = "LastImportFolderPath";
} // namespace

// ---- Removal and trash ----

void LibraryWindowController::removeSelectedEvents()
{
    // The successor is taken before anything is removed, because each removal rebuilds the ordered
    // list. Afterwards the selection shrinks to that one event, or becomes empty when there is
    // none.
    const auto successor = visiblelist::successorClipID(m_list.ordered, m_selection.ids);
    for (const ClipModel &clip : selectedEvents())
        m_model.removeEvent(clip);
    m_selection.ids = successor ? QSet<QString>{*successor} : QSet<QString>{};
    requestScroll(successor);
    notify();
}

// The first half of the batch trash. The successor is recorded while the selection is still whole,
// and the confirmation flag is raised. Either trashSelectedEvents or cancelBatchTrash lowers the
// flag again.
void LibraryWindowController::confirmDeleteSelectedEvents()
{
    m_batchDeleteSuccessorID = visiblelist::successorClipID(m_list.ordered, m_selection.ids);
    m_showBatchTrashConfirm = true;
    notify();
}

int LibraryWindowController::batchTrashCount() const
{
    // Counts the same selectedEvents list that trashSelectedEvents passes to trash, so the
    // confirmation shows the number that will actually be trashed.
    return int(selectedEvents().size());
}

void LibraryWindowController::trashSelectedEvents()
{
    m_showBatchTrashConfirm = false;
    // Trashing runs asynchronously. The selection moves to the saved successor immediately,
    // without waiting for the folders to answer.
    trash(selectedEvents());
    const auto successor = m_batchDeleteSuccessorID;
    m_selection.ids = successor ? QSet<QString>{*successor} : QSet<QString>{};
    requestScroll(successor);
    m_batchDeleteSuccessorID.reset();
    notify();
}

void LibraryWindowController::trash(const QList<ClipModel> &clips)
{
    // One report for the whole batch, once every folder has answered, naming each event that
    // stayed; a report still on screen keeps what it said and gains the new lines.
    struct Batch {
        qsizetype waiting = 0;
        QStringList failures;
    };
    // Every callback shares one counter and one failure list, so the batch lives until the last
    // answer arrives, whatever order the answers come in.
    auto batch = std::make_shared<Batch>();
    // With three clips and one failure, waiting falls 3, 2, 1, 0 and only the answer that reaches
    // 0 publishes the single failure line. An empty list starts no callback, so nothing is
    // reported.
    batch->waiting = clips.size();
    QPointer<LibraryWindowController> self(this);
    for (const ClipModel &clip : clips)
        m_model.trashEvent(clip, [self, batch](std::optional<QString> error) {
            if (error)
                batch->failures.append(*error);
            // Returns early while answers are still outstanding, when every clip succeeded (so an
            // existing report is left untouched), or when the controller has been destroyed.
            if (--batch->waiting > 0 || batch->failures.isEmpty() || !self)
                return;
            QStringList lines = batch->failures;
            // Text already on screen comes first, and this batch's failures follow on new lines.
            if (self->m_trashError)
                lines.prepend(*self->m_trashError);
            self->m_trashError = lines.join(u'\n');
            self->notify();
        });
}

void LibraryWindowController::clearTrashError()
{
    m_trashError.reset();
    notify();
}

void LibraryWindowController::cancelBatchTrash()
{
    m_showBatchTrashConfirm = false;
    m_batchDeleteSuccessorID.reset();
    notify();
}

void LibraryWindowController::confirmDeleteEvent(const ClipModel &clip)
{
    // A copy of the clip is kept for the confirmation dialog. trashConfirmedEvent or cancelTrash
    // clears it.
    m_clipToTrash = clip;
    notify();
}

void LibraryWindowController::trashConfirmedEvent()
{
    // With no pending clip nothing is trashed, but the state is still cleared and observers are
    // notified.
    if (m_clipToTrash)
        trash({*m_clipToTrash});
    m_clipToTrash.reset();
    notify();
}

void LibraryWindowController::cancelTrash()
{
    m_clipToTrash.reset();
    notify();
}

void LibraryWindowController::removeEventFromLibrary(const ClipModel &clip)
{
    // A row of the list itself may be handed in: the removal rebuilds the list.
    const QString id = clip.id;
    // Only an event the visible list shows has a successor. One that is not shown is just dropped
    // from the selection.
    bool listed = false;
    for (const ClipModel &row : m_list.ordered)
        listed = listed || row.id == id;
    const auto successor = listed ? visiblelist::successorClipID(m_list.ordered, {id}) : std::nullopt;
    m_model.removeEvent(clip);
    // A successor replaces the whole selection, which drops any other selected events. Without
    // one, the rest of the selection stays as it was.
    if (successor)
        m_selection.ids = {*successor};
    else
        m_selection.ids.remove(id);
    notify();
}

// ---- Context menu and folder entries ----

void LibraryWindowController::requestEventContextMenu(const ClipModel &clip,
                                                      std::function<void(QList<MenuEntry>)> ready)
{
    // Offline events have no folder to read, so their menu is built right away from what is
    // already known.
    if (clip.isOffline) {
        ready(eventContextMenu(clip));
        return;
    }
    // The folder's colours are read on the tag writer (after the tag writes asked for before),
    // never on the GUI thread; the menu opens when they are known.
    QPointer<LibraryWindowController> self(this);
    // The callback's bool is ignored, because the menu is rebuilt from the state that was just
    // read. If the controller is gone by then, ready is never called.
    m_model.checkFinderColors(clip, [self, clip, ready = std::move(ready)](bool) {
        if (self)
            ready(self->eventContextMenu(clip));
    });
}

// Collects the facts that the free function eventContextMenu turns into menu entries. Events
// without encryption records keep ContextMenuFacts' defaults for the key fields.
QList<MenuEntry> LibraryWindowController::eventContextMenu(const ClipModel &clip)
{
    ContextMenuFacts facts;
    facts.isOffline = clip.isOffline;
    facts.nameMatches = folderNameMatches(clip.folderURL, clip.name);
    // What was last read of the folder's colours (see requestEventContextMenu).
    facts.colourDiffers = !clip.isOffline && m_model.finderColorNeedsSync(clip);
    facts.hasTags = !m_model.tags(clip).isEmpty();
    facts.selectedCount = int(selectedEvents().size());
    facts.clickedIsSelected = m_selection.ids.contains(clip.id);
    if (const EventEncryption *encryption = m_model.encryptedEvents().of(clip.cacheKey)) {
        facts.needsKeys = encryption->needsKeys();
        // True when more files are encrypted than are locked, wrong-keyed or broken combined. With
        // 5 encrypted and 2 locked, 1 wrong-keyed and 1 broken, one file is unlocked, so this is
        // true. With 4 in those groups it is false.
        facts.hasUnlockedFiles =
            encryption->encrypted > encryption->locked + encryption->wrongKey + encryption->broken;
    }
    return ::eventContextMenu(facts);
}

void LibraryWindowController::perform(LibraryCommand command, const ClipModel &clip)
{
    // Each command maps to one action on the clicked event. Moving, drafting a reel and the
    // encryption commands widen to the whole selection when the clicked event is part of a
    // multi-selection.
    switch (command) {
    case LibraryCommand::none:
        break;
    case LibraryCommand::relinkEvent:
        chooseRelinkFolder(clip);
        break;
    case LibraryCommand::applyAllToFolder:
        applyAllToFolder(clip);
        break;
    case LibraryCommand::renameFolderToMatchEvent:
        renameFolderToMatchEvent(clip);
        break;
    case LibraryCommand::colorFolderToMatchTags:
        colorFolderToMatchTags(clip);
        break;
    case LibraryCommand::beginTagging:
        beginTagging(clip);
        break;
    case LibraryCommand::beginRenaming:
        beginRenaming(clip);
        break;
    case LibraryCommand::revealInFinder:
        revealInFinder(clip);
        break;
    case LibraryCommand::moveToFolder:
        moveEventFromMenu(clip);
        break;
    case LibraryCommand::draftReelFromMoments:
        draftReelFromMoments(clip);
        break;
    case LibraryCommand::removeFromLibrary:
        removeEventFromLibrary(clip);
        break;
    case LibraryCommand::deleteFromDisk:
        confirmDeleteEvent(clip);
        break;
    case LibraryCommand::unlockEncryptedClips:
    case LibraryCommand::saveDecryptedCopies:
        // Without a handler installed, the two encryption commands do nothing.
        if (onEncryptionCommand)
            onEncryptionCommand(command, menuEvents(clip));
        break;
    }
}

void LibraryWindowController::clearRenameError()
{
    m_renameError.reset();
    notify();
}

void LibraryWindowController::renameFolderToMatchEvent(const ClipModel &clip)
{
    QPointer<LibraryWindowController> self(this);
    // The badges, durations and sizes are refreshed after every rename, whether it failed or not.
    // A failure is kept in m_renameError for display.
    m_model.renameEventFolder(clip, [self](std::optional<QString> error) {
        if (!self)
            return;
        if (error)
            self->m_renameError = *error;
        self->m_model.refreshEditBadges();
        self->m_model.refreshEventDurations();
        self->m_model.refreshEventSizes();
        self->notify();
    });
}

void LibraryWindowController::applyAllToFolder(const ClipModel &clip)
{
    QString name = clip.name;
    // Builds the path the renamed folder is looked up by. Slashes and colons become dashes and the
    // name is trimmed, so "Trip 1/2: Coast " under /Videos becomes /Videos/Trip 1-2- Coast.
    name.replace(u'/', u'-').replace(u':', u'-');
    const QString target = standardizedPath(parentPath(clip.folderURL) + u'/' + name.trimmed());
    QPointer<LibraryWindowController> self(this);
    m_model.renameEventFolder(clip, [self, target](std::optional<QString> error) {
        if (!self)
            return;
        // A failed rename stops here, so tags are only synced to a folder that was renamed.
        if (error) {
            self->m_renameError = *error;
            self->notify();
            return;
        }
        // The clip handed in still carries the old path, so the renamed event is found again by
        // its new one. Only the first match is synced, and if nothing matches, no tag sync runs.
        for (const ClipModel &entry : self->m_model.clips())
            if (standardizedPath(entry.folderURL) == target) {
                // Tag failures arrive later and share m_renameError with rename failures.
                self->m_model.syncTagsToFinder(entry, [self](std::optional<QString> tagError) {
                    if (!self || !tagError)
                        return;
                    self->m_renameError = *tagError;
                    self->notify();
                });
                break;
            }
        self->m_model.refreshEditBadges();
        self->m_model.refreshEventDurations();
        self->m_model.refreshEventSizes();
        self->notify();
    });
}

void LibraryWindowController::colorFolderToMatchTags(const ClipModel &clip)
{
    QPointer<LibraryWindowController> self(this);
    // Colour sync failures use the same m_renameError message as folder renames.
    m_model.syncTagsToFinder(clip, [self](std::optional<QString> error) {
        if (!self)
            return;
        if (error)
            self->m_renameError = *error;
        self->notify();
    });
}

void LibraryWindowController::revealInFinder(const ClipModel &clip)
{
    QPointer<LibraryWindowController> self(this);
    const QString folder = clip.folderURL;
    // The callback given to reveal stores a message naming the folder, and observers then show it.
    filemanagerreveal::reveal(folder, m_deps.fileManager, [self, folder] {
        if (!self)
            return;
        self->m_showInFilesError = librarytexts::showInFilesFailedMessage(folder);
        self->notify();
    });
}

void LibraryWindowController::clearShowInFilesError()
{
    m_showInFilesError.reset();
    notify();
}

void LibraryWindowController::setFileManager(filemanagerreveal::Dependencies fileManager)
{
    // Later calls to revealInFinder use these dependencies.
    m_deps.fileManager = std::move(fileManager);
}

// ---- Tags ----

void LibraryWindowController::beginTagging(const ClipModel &clip)
{
    // The event is held by id, so only one event is tagged at a time.
    m_taggingClipID = clip.id;
    notify();
}

void LibraryWindowController::endTagging()
{
    m_taggingClipID.reset();
    notify();
}

TagMenu LibraryWindowController::tagMenu(const ClipModel &clip) const
{
    return singleTagMenu(m_model.tags(clip));
}

void LibraryWindowController::toggleTag(EventTag tag, const ClipModel &clip)
{
    m_model.toggleTag(tag, clip);
    notify();
}

void LibraryWindowController::clearTags(const ClipModel &clip)
{
    m_model.clearTags(clip);
    notify();
}

void LibraryWindowController::setShowBatchTagPicker(bool show)
{
    m_showBatchTagPicker = show;
    notify();
}

TagMenu LibraryWindowController::batchTagMenu() const
{
    const QList<ClipModel> events = selectedEvents();
    // Tag sets are gathered in selection order and passed with the event count, so the menu can
    // tell which tags every event has and which only some have.
    QList<QSet<EventTag>> sets;
    for (const ClipModel &clip : events)
        sets.append(m_model.tags(clip));
    return ::batchTagMenu(sets, int(events.size()));
}

void LibraryWindowController::applyBatchTag(EventTag tag, bool allHave)
{
    const QList<ClipModel> events = selectedEvents();
    QList<QSet<EventTag>> sets;
    for (const ClipModel &clip : events)
        sets.append(m_model.tags(clip));
    // batchTagToggles returns indices into events. The sets are built in the same order as events,
    // and that is what makes each index name the right event.
    for (int index : batchTagToggles(tag, sets, allHave))
        m_model.toggleTag(tag, events.at(index));
    notify();
}

void LibraryWindowController::clearBatchTags()
{
    // Every selected event loses all of its tags, one model call per event.
    for (const ClipModel &clip : selectedEvents())
        m_model.clearTags(clip);
    notify();
}

// ---- Rename ----

void LibraryWindowController::beginRenaming(const ClipModel &clip)
{
    m_renamingText = clip.name;
    m_renamingClipID = clip.id;
    notify();
}

void LibraryWindowController::commitRename()
{
    // With no rename in progress, commit does nothing.
    if (!m_renamingClipID)
        return;
    const QString id = *m_renamingClipID;
    const bool wasSelected = m_selection.ids.contains(id);
    // The event is found by id in the model, so the rename applies to the event as it is now. If
    // it has left the library, nothing is renamed but editing still ends.
    for (const ClipModel &clip : m_model.clips())
        if (clip.id == id) {
            m_model.renameEvent(clip, m_renamingText);
            break;
        }
    m_renamingClipID.reset();
    // A renamed event that was selected becomes the only selected event, even if others were
    // selected alongside it.
    if (wasSelected)
        m_selection.ids = {id};
    notify();
}

void LibraryWindowController::cancelRename()
{
    m_renamingClipID.reset();
    notify();
}

// ---- Move to a folder ----

void LibraryWindowController::moveSelectedEvents()
{
    moveEventsToFolder(selectedEvents());
}

QList<ClipModel> LibraryWindowController::menuEvents(const ClipModel &clip) const
{
    // The clicked event alone is used unless it belongs to a selection of two or more.
    if (!(m_selection.ids.size() > 1 && m_selection.ids.contains(clip.id)))
        return {clip};
    // In the order the list shows them (a reel is named after the first one the user sees).
    QList<ClipModel> events;
    for (const ClipModel &listed : std::as_const(m_list.ordered))
        if (m_selection.ids.contains(listed.id))
            events.append(listed);
    // If none of the selected ids are in the visible list, the selection is used in its own order.
    return events.isEmpty() ? selectedEvents() : events;
}

void LibraryWindowController::draftReelFromMoments(const ClipModel &clip)
{
    draftReelFromEvents(menuEvents(clip));
}

void LibraryWindowController::draftReelFromEvents(const QList<ClipModel> &events,
                                                  const QHash<QString, std::vector<Moment>> &shown)
{
    std::vector<momentreel::DraftEvent> drafted;
    for (const ClipModel &event : std::as_const(events)) {
        momentreel::DraftEvent d;
        d.eventFolderPath = event.cacheKey;
        d.eventName = event.name;
        d.start = event.eventDate;
        // Moments the caller passes under an event's cacheKey take precedence over those the event
        // reports itself.
        const auto held = shown.constFind(event.cacheKey);
        d.moments = held != shown.constEnd() ? *held : moments(event);
        drafted.push_back(std::move(d));
    }
    // The clips end where the footage does, which only the camera files' headers tell (the
    // library's own length is the minutes' count until it has read them).
    guarded::runOn(
        m_model.pools().general(), this,
        [drafted = std::move(drafted)]() mutable {
            // Only events that have moments have their footage length read. The rest keep the
            // default length.
            for (momentreel::DraftEvent &event : drafted)
                if (!event.moments.empty())
                    event.length = momentreel::footageLength(event.eventFolderPath);
            return std::move(drafted);
        },
        [this](std::vector<momentreel::DraftEvent> withLengths) {
            const auto draft = momentreel::draftReel(withLengths);
            // With no draft, no compilation is stored and the message is shown instead.
            if (!draft) {
                m_draftReelError = QStringLiteral("No moments were found in the selected events.");
                notify();
                return;
            }
            // Without a compilation store, the draft is dropped without a message.
            if (!m_compilations)
                return;
            // The reel opens only if storing it returns an id.
            if (const auto id = momentreel::storeDraft(*m_compilations, *draft))
                openCompilation(*id);
        });
}

void LibraryWindowController::clearDraftReelError()
{
    m_draftReelError.reset();
    notify();
}

void LibraryWindowController::moveEventFromMenu(const ClipModel &clip)
{
    // Uses the same rule as menuEvents, but in selectedEvents order rather than list order.
    if (m_selection.ids.size() > 1 && m_selection.ids.contains(clip.id))
        moveEventsToFolder(selectedEvents());
    else
        moveEventsToFolder({clip});
}

void LibraryWindowController::moveEventsToFolder(const QList<ClipModel> &events)
{
    // An empty list, or a move already running, ends here before the folder panel is shown.
    if (events.isEmpty() || m_isMovingClip)
        return;
    FolderPanelRequest request;
    request.message = librarytexts::moveFolderPanelMessage(int(events.size()));
    request.prompt = QStringLiteral("Move Here");
    // The panel starts at the last move destination. Failing that, when the first event is
    // external, it starts at the Movies folder: the injected one, or the system's. Otherwise the
    // request keeps its default start folder.
    if (const auto last = m_defaults.string(QString::fromLatin1(lastMoveFolderKey)))
        request.startFolder = *last;
    else if (events.first().isExternal)
        request.startFolder = m_deps.moviesFolder.isEmpty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                                  : m_deps.moviesFolder;
    const QStringList chosen = m_chooser.chooseFolders(request);
    if (chosen.isEmpty())
        return;
    const QString destination = chosen.first();
    // The destination is remembered before moving, so it is kept even if every move fails.
    m_defaults.setString(QString::fromLatin1(lastMoveFolderKey), destination);
    QStringList access;
    // The access list holds the destination only when access started, so the final step stops only
    // access that was granted.
    if (FolderAccess::start(destination))
        access.append(destination);
    m_moveClipBatchTotal = int(events.size());
    m_moveClipBatchCurrent = 0;
    m_isMovingClip = true;
    notify();
    // Moves run one at a time, and each one starts the next from its completion callback.
    runMoveStep(events, destination, access, 0, {}, {});
}

// All state travels by value from step to step. index is the event now being moved, and failures
// and warnings accumulate the outcomes so far.
void LibraryWindowController::runMoveStep(QList<ClipModel> events, QString destination, QStringList access,
                                          int index, QStringList failures, QStringList warnings)
{
    // After the last event, the running flag is lowered, any summary is shown, and folder access
    // is stopped.
    if (index >= events.size()) {
        m_isMovingClip = false;
        const QString summary = librarytexts::moveSummary(failures, warnings);
        if (!summary.isEmpty())
            m_moveClipError = summary;
        for (const QString &folder : std::as_const(access))
            FolderAccess::stop(folder);
        notify();
        return;
    }
    // The event may have changed since the flow began (renamed, relinked): move what the
    // library holds now under that id; one that left the library fails by name.
    const ClipModel original = events.at(index);
    // The event is looked up by id in the current library, and if several entries match, the last
    // one is used.
    std::optional<ClipModel> current;
    for (const ClipModel &clip : m_model.clips())
        if (clip.id == original.id)
            current = clip;
    auto next = [this, events, destination, access, index, failures, warnings,
                 name = original.name](std::optional<QString> result) mutable {
        // A result beginning "WARN:" is listed as a warning by name only. Any other text is a
        // failure of the form "name: text", and no result means success. The name is the one the
        // event had when the flow began.
        if (result && result->startsWith(QStringLiteral("WARN:")))
            warnings.append(name);
        else if (result)
            failures.append(name + QStringLiteral(": ") + *result);
        // Progress counts events handled, so it reads 1 of N after the first answer.
        m_moveClipBatchCurrent = index + 1;
        notify();
        runMoveStep(events, destination, access, index + 1, failures, warnings);
    };
    if (!current) {
        // An event missing from the library fails straight away, and the chain goes on to the next
        // event.
        next(QStringLiteral("The event is no longer in the library."));
        return;
    }
    QPointer<LibraryWindowController> self(this);
    // If the controller is destroyed mid-move, the chain ends at that step.
    m_model.copyOrMoveEvent(*current, destination, [self, next](std::optional<QString> result) mutable {
        if (self)
            next(std::move(result));
    });
}

void LibraryWindowController::clearMoveClipError()
{
    m_moveClipError.reset();
    notify();
}

// ---- Relink and the offline banner ----

void LibraryWindowController::chooseRelinkFolder(const ClipModel &clip)
{
    FolderPanelRequest request;
    request.message = librarytexts::relinkPanelMessage(clip.name);
    request.prompt = QStringLiteral("Relink");
    // Opens at the last relink location, or else beside the event's current folder.
    request.startFolder =
        m_defaults.string(QString::fromLatin1(lastRelinkFolderKey)).value_or(parentPath(clip.folderURL));
    const QStringList chosen = m_chooser.chooseFolders(request);
    if (chosen.isEmpty())
        return;
    const QString folder = chosen.first();
    // The parent of the chosen folder is saved before the folder check, so the next panel opens
    // beside it.
    m_defaults.setString(QString::fromLatin1(lastRelinkFolderKey), parentPath(folder));
    // An injected folder test takes precedence over the file system query.
    const bool isFolder = m_deps.isFolder ? m_deps.isFolder(folder) : QFileInfo(folder).isDir();
    if (!isFolder) {
        m_relinkError = QStringLiteral("The selected item is not a folder.");
        notify();
        return;
    }
    // Relinking takes no callback here, so observers are notified right away.
    m_model.relinkEvent(clip, folder);
    notify();
}

void LibraryWindowController::clearRelinkError()
{
    m_relinkError.reset();
    notify();
}

void LibraryWindowController::grantVolumeAccess()
{
    const auto prompt = m_model.pendingAccessVolumePrompt();
    // The panel opens only while the model has a volume prompt waiting.
    if (!prompt)
        return;
    FolderPanelRequest request;
    request.message = librarytexts::grantAccessPanelMessage(prompt->name);
    request.prompt = QStringLiteral("Grant Access");
    // Where drives are mounted on this system, rather than one fixed folder.
    const QStringList roots = m_model.volumes().mountRoots();
    // Opens at the first mount root, or at the file system root when none are known.
    request.startFolder = roots.isEmpty() ? QStringLiteral("/") : roots.first();
    const QStringList chosen = m_chooser.chooseFolders(request);
    if (chosen.isEmpty())
        return;
    // The prompt is cleared, the granted folder is imported, and then moved events are relinked
    // against what is now reachable.
    m_model.clearPendingAccessVolumePrompt();
    m_model.importFolders({chosen.first()});
    m_model.relinkMovedEvents();
    notify();
}

void LibraryWindowController::dismissVolumePrompt()
{
    m_model.clearPendingAccessVolumePrompt();
    notify();
}

void LibraryWindowController::startRelink()
{
    // The flag guards against re-entry, and only the relink's completion callback lowers it.
    if (m_isRelinking)
        return;
    m_isRelinking = true;
    notify();
    QPointer<LibraryWindowController> self(this);
    m_model.relinkMovedEvents([self] {
        if (!self)
            return;
        self->m_isRelinking = false;
        self->notify();
    });
}

// ---- Import ----

void LibraryWindowController::openImportPanel()
{
    FolderPanelRequest request;
    request.message = QStringLiteral("Select one or more dashcam clip folders to import.");
    request.prompt = QStringLiteral("Import");
    request.allowsMultiple = true;
    // Opens at the parent last saved for import, or with no start folder on the first use.
    request.startFolder = m_defaults.string(QString::fromLatin1(lastImportFolderKey)).value_or(QString());
    const QStringList chosen = m_chooser.chooseFolders(request);
    if (chosen.isEmpty())
        return;
    // Only the first chosen folder's parent is remembered.
    m_defaults.setString(QString::fromLatin1(lastImportFolderKey), parentPath(chosen.first()));
    m_model.importFolders(chosen);
}

void LibraryWindowController::handleFolderDrop(const QStringList &localPaths)
{
    // Each dropped path is imported in its own call, and empty paths are skipped.
    for (const QString &path : localPaths)
        if (!path.isEmpty())
            m_model.importFolders({path});
}

void LibraryWindowController::openFolders(const QStringList &folders)
{
    if (folders.isEmpty())
        return;
    // The folders are stored before importing. openListedFolder returns early while an import runs
    // or the library is not loaded, which leaves them stored for a later call.
    m_foldersToOpen = folders;
    m_model.importFolders(folders);
    openListedFolder();
}

void LibraryWindowController::openListedFolder()
{
    if (m_foldersToOpen.isEmpty() || m_model.isImporting() || !m_model.isLoaded())
        return;
    // The list is taken and emptied here, so each request is tried only once.
    const QStringList folders = std::exchange(m_foldersToOpen, {});
    for (const QString &folder : folders) {
        // Folders and events are matched by eventKey rather than by comparing raw paths.
        const QString key = eventKey(folder);
        for (const ClipModel &clip : m_model.clips()) {
            if (eventKey(clip.folderURL) != key)
                continue;
            const bool shown = !m_navigationPath.isEmpty() &&
                               m_navigationPath.last().kind == NavigationItem::Kind::event &&
                               eventKey(m_navigationPath.last().clip.folderURL) == key;
            // Over another screen the event opens on top of it: that screen stays as it was, and
            // Back returns to it.
            if (!shown && !isDetached(clip))
                openEvent(clip);
            // The first folder that matches ends the loop, so at most one event opens. If that
            // event is already showing or detached, nothing opens and the later folders are not
            // tried.
            return;
        }
    }
}

// ---- Library move ----

void LibraryWindowController::chooseLibraryMigrationDestination()
{
    // The root selection is reset before the panel opens, and presentLibraryMigration resets it
    // again once a destination is chosen.
    m_migrateLibrarySelectedRoots.clear();
    for (const LibraryRoot &root : m_model.libraryRoots())
        m_migrateLibrarySelectedRoots.insert(root.path);
    FolderPanelRequest request;
    request.message = QStringLiteral("Choose where to move your library. Your library folder will be "
                                     "recreated inside the destination you select.");
    request.prompt = QStringLiteral("Select Destination");
    const QStringList chosen = m_chooser.chooseFolders(request);
    if (chosen.isEmpty())
        return;
    presentLibraryMigration(chosen.first());
}

void LibraryWindowController::presentLibraryMigration(const QString &destination)
{
    m_migrateLibraryDestURL = destination;
    // Clearing the outcome keeps an earlier run's result from showing on the new form.
    m_migrateLibraryOutcome.reset();
    // Each showing of the form starts with every library root ticked and none added by hand.
    m_migrateLibrarySelectedRoots.clear();
    for (const LibraryRoot &root : m_model.libraryRoots())
        m_migrateLibrarySelectedRoots.insert(root.path);
    m_migrateLibraryManualRoots.clear();
    notify();
}

MigrationPlan LibraryWindowController::migrationPlan() const
{
    MigrationPlanInput input;
    // The plan is rebuilt from the model and the form's state on every call. Without a
    // destination, an empty path is passed.
    input.clips = m_model.clips();
    input.libraryRoots = m_model.libraryRoots();
    input.manualRoots = m_migrateLibraryManualRoots;
    input.selectedRoots = m_migrateLibrarySelectedRoots;
    input.destination = m_migrateLibraryDestURL.value_or(QString());
    input.sizes = m_model.eventSizeCacheStorage();
    return planMigration(input);
}

int64_t LibraryWindowController::availableSpace() const
{
    // Returns zero without a destination, or when the free space cannot be read.
    if (!m_migrateLibraryDestURL)
        return 0;
    // An injected free-space function takes precedence over the file system query.
    const auto free = m_deps.freeSpace ? m_deps.freeSpace(*m_migrateLibraryDestURL)
                                       : ::FreeSpace::availableBytes(*m_migrateLibraryDestURL);
    return free.value_or(0);
}

void LibraryWindowController::setMigrationRootSelected(const QString &path, bool selected)
{
    if (selected)
        m_migrateLibrarySelectedRoots.insert(path);
    else
        m_migrateLibrarySelectedRoots.remove(path);
    notify();
}

void LibraryWindowController::addMigrationRoot()
{
    FolderPanelRequest request;
    request.message = QStringLiteral("Choose the library folder you want to move.");
    request.prompt = QStringLiteral("Add Folder");
    const QStringList chosen = m_chooser.chooseFolders(request);
    if (chosen.isEmpty())
        return;
    // The path is standardized before being compared with the displayed roots. A folder that is
    // already listed is ignored without a message.
    const QString path = standardizedPath(chosen.first());
    for (const LibraryRoot &root : migrationPlan().displayedRoots)
        if (root.path == path)
            return;
    // A new manual root is added and ticked in one step.
    m_migrateLibraryManualRoots.append(LibraryRoot::make(path, m_model.volumes()));
    m_migrateLibrarySelectedRoots.insert(path);
    notify();
}

void LibraryWindowController::removeManualMigrationRoot(const QString &path)
{
    // Removes the root from both the manual list and the ticked set.
    m_migrateLibraryManualRoots.removeIf([&](const LibraryRoot &root) { return root.path == path; });
    m_migrateLibrarySelectedRoots.remove(path);
    notify();
}

void LibraryWindowController::startLibraryMigration()
{
    // The library's own flag rises only once the background estimate is done: a second click
    // before that would start a second run.
    if (!m_migrateLibraryDestURL || m_libraryMigrationRunning || m_model.isMigratingLibrary())
        return;
    // This controller's own flag rises at once and is lowered only by the completion callback.
    m_libraryMigrationRunning = true;
    const QString destination = *m_migrateLibraryDestURL;
    QSet<QString> manual;
    for (const LibraryRoot &root : std::as_const(m_migrateLibraryManualRoots))
        manual.insert(root.path);
    // Access to the destination is stopped in the callback only if it started, and that happens
    // even after the controller is gone.
    const bool started = FolderAccess::start(destination);
    QPointer<LibraryWindowController> self(this);
    m_model.migrateLibrary(destination, m_migrateLibrarySelectedRoots, manual,
                           [self, destination, started](LibraryMigrationOutcome outcome) {
                               if (started)
                                   FolderAccess::stop(destination);
                               if (!self)
                                   return;
                               self->m_libraryMigrationRunning = false;
                               // Completion clears the manual roots and keeps the outcome. The
                               // destination stays, so the form can show the result until
                               // finishLibraryMigration.
                               self->m_migrateLibraryManualRoots.clear();
                               self->m_migrateLibraryOutcome = outcome;
                               self->notify();
                           });
    notify();
}

void LibraryWindowController::cancelLibraryMigrationSetup()
{
    // The ticked roots are left as they are, and the next presentLibraryMigration resets them.
    m_migrateLibraryDestURL.reset();
    m_migrateLibraryManualRoots.clear();
    notify();
}

void LibraryWindowController::cancelRunningMigration()
{
    // Only the model's flag is set here. The run's completion callback reports the outcome.
    m_model.setLibraryMigrationCancelFlag(true);
}

void LibraryWindowController::finishLibraryMigration()
{
    m_migrateLibraryDestURL.reset();
    m_migrateLibraryOutcome.reset();
    notify();
}
