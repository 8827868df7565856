#include "viewer/MinuteTrashRun.h"

#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "model/PlateTrackStore.h"
#include "model/TrashUndoStore.h"
#include "platform/AppPools.h"
#include "platform/GuardedCall.h"
#include "platform/PoolTask.h"
#include "platform/TsanHandOver.h"
#include "platform/UserDefaults.h"
#include "viewer/MinuteTrashJournal.h"
#include "viewer/TrashRemap.h"
#include "viewer/ViewerSources.h"
#include "viewer/ViewerViewModel.h"

#include <QCoreApplication>
#include <QPointer>

#include <list>

namespace minutetrash
{

namespace
{
// Frees the folder once the files are done, also when the operation's ending never runs; after
// the ending freed it this finds another ticket or none and does nothing. Any thread: the
// freeing runs on the application's thread.
void releaseMinuteTrashTicket(const QString &folder, quint64 ticket)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, handover::carry([folder, ticket] { FolderOperations::end(folder, ticket); }),
            Qt::QueuedConnection);
}

// The file moves under way. A program that quits while one runs waits for its files and lets
// its ending (snapshot, edit, reload) run before the settings and sidecars are written a last
// time, so nothing is left half done. Started, waited for and dropped on the GUI thread; the
// tasks' own hand-over is one the thread sanitizer sees.
std::list<PoolTask<bool>> &runningMoves()
{
    static std::list<PoolTask<bool>> moves;
    return moves;
}

void startMove(QThreadPool &pool, std::function<void()> work)
{
    static bool hooked = false;
    if (!hooked) {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            hooked = true;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
                // An ending may start the operation's next move (a recovery's files after its
                // plan): until none is left.
                while (!runningMoves().empty()) {
                    for (PoolTask<bool> &move : runningMoves())
                        move.wait();
                    runningMoves().clear();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                }
            });
        }
    }
    std::list<PoolTask<bool>> &moves = runningMoves();
    moves.remove_if([](const PoolTask<bool> &move) { return move.isFinished(); });
    moves.emplace_back(pool, [work = std::move(work)] {
        work();
        return true;
    });
}

// The model's edit carried over to fewer (or more) minutes, and saved, when the model has gone:
// what was stored for the event is the edit as it stood.
void remapStoredEdit(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &folder,
                     const EditState &edit, const TrashRemap &remap, const QString &fallbackCamera)
{
    const EditState next = remap.remap(edit, fallbackCamera);
    EditSegmentStore(defaults, sidecar).save(next.segments, folder);
    InOutPointStore(defaults, sidecar)
        .save(edit.inPoint ? next.inPoint : std::nullopt, edit.outPoint ? next.outPoint : std::nullopt,
              folder);
    PlateTrackStore(defaults, sidecar).save(next.plateTracks, folder);
}

EditState capturedEdit(const ViewerViewModel &model)
{
    EditState edit;
    edit.segments = model.editSegments();
    edit.plateTracks = model.plateTracks();
    edit.inPoint = model.inPoint();
    edit.outPoint = model.outPoint();
    edit.sourceDuration = model.sourceDuration();
    return edit;
}

// The end of a trash on the GUI thread, once the files are done: the edit loses the minutes
// that went (in the model, or in the stores when the model is gone), then the record says how
// the trash ended and how it left the edit.
struct TrashEnding {
    UserDefaults *defaults;
    EventSidecarStore *sidecar;
    QPointer<ViewerViewModel> vm;
    QString folder;
    quint64 ticket;
    TrashUndoSnapshot pending;
    std::optional<TrashUndoSnapshot> older;
    bool olderLive;
    QStringList minuteKeys;
    MinuteDurations durations;
    EditState edit;
    QString fallbackCamera;
    std::function<void(const TrashOutcome &)> done;

    void run(const TrashOutcome &outcome, const ViewerSources &sources) const
    {
        TrashUndoStore store(*defaults);
        if (!outcome.refused.isEmpty()) {
            // Nothing moved: the older record is the event's again.
            if (older)
                store.save(*older, folder);
            else
                store.remove(folder);
            finish(outcome);
            return;
        }
        // Only the minutes whose files really went leave the edit. It is in the stores before
        // the record says the trash ended; a stop in between is caught at the next open, as the
        // record's journal names the edit the remap starts from.
        const QSet<QString> went(outcome.trashedKeys.begin(), outcome.trashedKeys.end());
        if (vm) {
            if (!went.isEmpty()) {
                vm->remapEditsAfterTrash(went, minuteKeys, durations);
                vm->flushPendingSaves();
            }
        } else if (!went.isEmpty()) {
            remapStoredEdit(*defaults, *sidecar, folder, edit, TrashRemap(went, minuteKeys, durations),
                            fallbackCamera);
        }
        if (auto snapshot = finalSnapshot(pending, older, olderLive, outcome)) {
            snapshot->liveEditDigest = storedEditDigest(*defaults, *sidecar, folder);
            snapshot->liveEditWithout.clear();
            for (const QString &k : snapshot->trashedKeys)
                if (!sources.cameraSources.availableMinuteKeys.contains(k))
                    snapshot->liveEditWithout.push_back(k);
            store.save(*snapshot, folder);
        } else {
            store.remove(folder);
        }
        if (vm)
            vm->loadSources(sources);
        finish(outcome);
    }

    void finish(const TrashOutcome &outcome) const
    {
        FolderOperations::end(folder, ticket);
        if (done)
            done(outcome);
    }
};

// The end of a recovery on the GUI thread, once the files are back.
struct RecoveryEnding {
    UserDefaults *defaults;
    EventSidecarStore *sidecar;
    QPointer<ViewerViewModel> vm;
    QString folder;
    quint64 ticket;
    QStringList keysBefore;
    EditState edit;
    QString fallbackCamera;
    std::function<void(const RecoverOutcome &)> done;

    void run(const RecoverOutcome &outcome, const ViewerSources &sources) const
    {
        TrashUndoStore store(*defaults);
        std::optional<TrashUndoSnapshot> current = store.load(folder);
        // Its journal says it ended, and goes on naming the files it brought back.
        if (current && current->recovery && !current->recovery->ended) {
            current->recovery->ended = true;
            store.save(*current, folder);
        }
        const QStringList &keysAfter = sources.cameraSources.availableMinuteKeys;
        const bool whole = current && snapshotRecovered(*current, keysAfter, sources.trashFilesRemain);
        // Minutes back, but not all: the edit, made without them, is carried over to the
        // minutes now present (never left on footage it was not made on).
        QSet<QString> back;
        for (const QString &k : keysAfter)
            if (!keysBefore.contains(k))
                back.insert(k);
        const bool reexpress = !whole && !back.isEmpty();
        if (vm) {
            // A whole recovery gives the edit back as the model reloads.
            if (reexpress) {
                vm->remapEditsAfterRecovery(back, keysAfter, sources.minuteDurations);
                vm->flushPendingSaves();
            }
        } else if (whole) {
            const StoredEdit stored = loadStoredEdit(*defaults, *sidecar, folder);
            saveStoredEdit(*defaults, *sidecar, folder,
                           recoveredEdit(*current, editDigest(stored), editStateOf(stored, fallbackCamera),
                                         keysAfter, sources.minuteDurations, fallbackCamera));
            store.remove(folder);
        } else if (reexpress) {
            remapStoredEdit(*defaults, *sidecar, folder, edit,
                            TrashRemap::reinsertion(back, keysAfter, sources.minuteDurations),
                            fallbackCamera);
        }
        // Some minutes still missing: the record keeps their way back and learns how this
        // recovery left the edit, so a later whole recovery still tells the user's changes from
        // its own.
        if (reexpress && current) {
            TrashUndoSnapshot next = *current;
            next.liveEditDigest = storedEditDigest(*defaults, *sidecar, folder);
            next.liveEditWithout.clear();
            for (const QString &k : current->trashedKeys)
                if (!keysAfter.contains(k))
                    next.liveEditWithout.push_back(k);
            store.save(next, folder);
        }
        if (vm)
            vm->loadSources(sources);
        FolderOperations::end(folder, ticket);
        if (done)
            done(outcome);
    }
};

} // namespace

QString busyText()
{
    return QStringLiteral("Another trash or recovery of this event is still running.");
}

QString startTrash(ViewerViewModel &model, const std::vector<MinuteFilesToTrash> &minutes,
                   std::function<void(const TrashOutcome &)> done)
{
    const QString folder = model.folderURL();
    const quint64 ticket = FolderOperations::tryBegin(folder);
    if (!ticket)
        return busyText();
    QStringList selectedKeys;
    for (const MinuteFilesToTrash &m : minutes)
        selectedKeys.push_back(m.key);
    UserDefaults &defaults = model.environment().defaults;
    EventSidecarStore &sidecar = model.environment().sidecar;
    const QStringList minuteKeys = model.cameraSources().availableMinuteKeys;
    const MinuteDurations durations = model.minuteDurations();
    TrashUndoStore store(defaults);
    const std::optional<TrashUndoSnapshot> older = store.load(folder);
    // Found on the worker that read the event: an older snapshot whose files are all gone from
    // the Trash is replaced, not merged.
    const bool olderLive = older && model.trashFilesRemain();
    // The stores hold the edit as it stands, so its digest names what this trash remaps.
    model.flushPendingSaves();
    const QString editBefore = storedEditDigest(defaults, sidecar, folder);
    TrashUndoSnapshot pending =
        pendingSnapshot(older, olderLive, minuteKeys, model.editSegments(), model.plateTracks(),
                        model.inPoint(), model.outPoint(), selectedKeys, editBefore);
    // The journal: what a later open needs to finish this trash if the program stops half way.
    pending.journal = startJournal(minuteKeys, durations, editBefore, minutes);
    // The undo record goes first: without it nothing moves. A refused save writes nothing, so
    // the older record stays as it was.
    if (!store.save(pending, folder)) {
        FolderOperations::end(folder, ticket);
        return QStringLiteral("The undo information could not be stored, so nothing was moved.");
    }
    // The worker waits for it to be on disk before the first file moves.
    std::function<bool()> snapshotOnDisk = defaults.flusher();
    const EditState edit = capturedEdit(model);
    const QString fallbackCamera = model.activeCameraLabel();
    QPointer<ViewerViewModel> vm(&model);
    // The ending is bound to the settings, which live as long as the program, not to the model:
    // a viewer closed meanwhile still gets its snapshot, its remapped edit and its files.
    const TrashEnding ending{&defaults, &sidecar,   vm,        folder, ticket,         pending, older,
                             olderLive, minuteKeys, durations, edit,   fallbackCamera, done};
    auto finished = guarded::bind<TrashOutcome, ViewerSources>(
        &defaults,
        std::function<void(TrashOutcome, ViewerSources)>(
            [ending](TrashOutcome outcome, ViewerSources sources) { ending.run(outcome, sources); }));
    QThreadPool *pool = &model.environment().pools.general();
    startMove(*pool, [pool, minutes, folder, finished, ticket, snapshotOnDisk, pending, older, olderLive] {
        if (!snapshotOnDisk()) {
            TrashOutcome refused;
            refused.refused =
                QStringLiteral("The undo information could not be written to the settings file, so nothing "
                               "was moved.");
            finished(refused, ViewerSources{});
            releaseMinuteTrashTicket(folder, ticket);
            return;
        }
        reachStep(QStringLiteral("stored"), 1);
        const TrashOutcome outcome = trashMinuteFiles(minutes);
        ViewerSources::ReadExtras extras;
        extras.trashSnapshot = finalSnapshot(pending, older, olderLive, outcome);
        finished(outcome, ViewerSources::read(folder, *pool, extras));
        releaseMinuteTrashTicket(folder, ticket);
    });
    return QString();
}

QString startRecovery(ViewerViewModel &model, const TrashUndoSnapshot &snapshot,
                      std::function<void(const RecoverOutcome &)> done)
{
    const QString folder = model.folderURL();
    const quint64 ticket = FolderOperations::tryBegin(folder);
    if (!ticket)
        return busyText();
    UserDefaults &defaults = model.environment().defaults;
    EventSidecarStore &sidecar = model.environment().sidecar;
    const QStringList keysBefore = model.cameraSources().availableMinuteKeys;
    const EditState edit = capturedEdit(model);
    const QString fallbackCamera = model.activeCameraLabel();
    const std::optional<TrashUndoSnapshot> stored = TrashUndoStore(defaults).load(folder);
    QPointer<ViewerViewModel> vm(&model);
    const RecoveryEnding ending{&defaults, &sidecar,       vm,  folder, ticket, keysBefore,
                                edit,      fallbackCamera, done};
    auto finished = guarded::bind<RecoverOutcome, ViewerSources>(
        &defaults,
        std::function<void(RecoverOutcome, ViewerSources)>(
            [ending](RecoverOutcome outcome, ViewerSources sources) { ending.run(outcome, sources); }));
    // A worker finds which files come back; the record's journal names them before the first one
    // moves (a stop half way is finished at the next open), then another worker moves them.
    // The program's pools outlive the model: the second move may start after it has gone.
    std::function<void(RecoveryPlan)> journalAndMove = [settings = &defaults,
                                                        pool = &model.environment().pools.general(), stored,
                                                        folder, finished, ticket](const RecoveryPlan &plan) {
        TrashUndoStore store(*settings);
        std::function<bool()> journalOnDisk;
        if (std::optional<TrashUndoSnapshot> current = store.load(folder)) {
            current->recovery = startRecoveryJournal(plan);
            if (store.save(*current, folder))
                journalOnDisk = settings->flusher();
        }
        startMove(*pool, [pool, plan, journalOnDisk, stored, folder, finished, ticket] {
            // Without it on disk the files still come back: keeping them from the user would be
            // worse than a stop half way that the next open cannot finish.
            if (journalOnDisk)
                journalOnDisk();
            const RecoverOutcome outcome = returnFiles(plan);
            ViewerSources::ReadExtras extras;
            extras.trashSnapshot = stored;
            finished(outcome, ViewerSources::read(folder, *pool, extras));
            releaseMinuteTrashTicket(folder, ticket);
        });
    };
    auto planned = guarded::bind<RecoveryPlan>(&defaults, std::move(journalAndMove));
    startMove(model.environment().pools.general(),
              [snapshot, folder, planned] { planned(planRecovery(snapshot, folder)); });
    return QString();
}

WorkInputs workInputs(const ViewerViewModel &vm)
{
    WorkInputs work;
    work.minuteKeys = vm.cameraSources().availableMinuteKeys;
    work.durations = vm.minuteDurations();
    work.segments = vm.editSegments();
    work.sourceDuration = vm.sourceDuration();
    work.duration = vm.duration();
    work.inPoint = vm.inPoint();
    work.outPoint = vm.outPoint();
    work.plateTracks = vm.plateTracks();
    const AudioMixSettings &audio = vm.audioSettings();
    work.hasAudio = !audio.musicURL.isEmpty() || !audio.voiceSegments.empty() || !audio.sfxSegments.empty();
    return work;
}

} // namespace minutetrash
