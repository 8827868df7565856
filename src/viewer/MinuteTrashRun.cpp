#include "viewer/MinuteTrashRun.h"

#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "model/PlateTrackStore.h"
#include "model/TrashUndoStore.h"
#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerPool.h"
#include "viewer/TrashRemap.h"
#include "viewer/ViewerSources.h"
#include "viewer/ViewerViewModel.h"

#include <QCoreApplication>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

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
// time, so nothing is left half done.
QList<QFuture<void>> &runningMoves()
{
    static QList<QFuture<void>> moves;
    return moves;
}

void startMove(std::function<void()> work)
{
    static bool hooked = false;
    if (!hooked) {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            hooked = true;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
                for (QFuture<void> &move : runningMoves())
                    move.waitForFinished();
                runningMoves().clear();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            });
        }
    }
    QList<QFuture<void>> &moves = runningMoves();
    moves.erase(
        std::remove_if(moves.begin(), moves.end(), [](const QFuture<void> &f) { return f.isFinished(); }),
        moves.end());
    moves.push_back(QtConcurrent::run(&WorkerPool::shared(), handover::carry(std::move(work))));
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
    const TrashUndoSnapshot pending =
        pendingSnapshot(older, olderLive, minuteKeys, model.editSegments(), model.plateTracks(),
                        model.inPoint(), model.outPoint(), selectedKeys);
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
    auto finished = guarded::bind<TrashOutcome, ViewerSources>(
        &defaults,
        std::function<void(TrashOutcome, ViewerSources)>(
            [&defaults, &sidecar, vm, folder, ticket, pending, older, olderLive, minuteKeys, durations, edit,
             fallbackCamera, done](TrashOutcome outcome, ViewerSources sources) {
                TrashUndoStore store(defaults);
                if (!outcome.refused.isEmpty()) {
                    // Nothing moved: the older record is the event's again.
                    if (older)
                        store.save(*older, folder);
                    else
                        store.remove(folder);
                } else if (const auto snapshot = finalSnapshot(pending, older, olderLive, outcome)) {
                    store.save(*snapshot, folder);
                } else {
                    store.remove(folder);
                }
                // Only the minutes whose files really went leave the edit.
                const QSet<QString> went(outcome.trashedKeys.begin(), outcome.trashedKeys.end());
                if (vm) {
                    if (!went.isEmpty())
                        vm->remapEditsAfterTrash(went, minuteKeys, durations);
                    if (outcome.refused.isEmpty())
                        vm->loadSources(sources);
                } else if (!went.isEmpty()) {
                    remapStoredEdit(defaults, sidecar, folder, edit, TrashRemap(went, minuteKeys, durations),
                                    fallbackCamera);
                }
                FolderOperations::end(folder, ticket);
                if (done)
                    done(outcome);
            }));
    startMove([minutes, folder, finished, ticket, snapshotOnDisk, pending, older, olderLive] {
        if (!snapshotOnDisk()) {
            TrashOutcome refused;
            refused.refused =
                QStringLiteral("The undo information could not be written to the settings file, so nothing "
                               "was moved.");
            finished(refused, ViewerSources{});
            releaseMinuteTrashTicket(folder, ticket);
            return;
        }
        const TrashOutcome outcome = trashMinuteFiles(minutes);
        ViewerSources::ReadExtras extras;
        extras.trashSnapshot = finalSnapshot(pending, older, olderLive, outcome);
        finished(outcome, ViewerSources::read(folder, extras));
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
    auto finished = guarded::bind<RecoverOutcome, ViewerSources>(
        &defaults,
        std::function<void(RecoverOutcome, ViewerSources)>(
            [&defaults, &sidecar, vm, folder, ticket, keysBefore, edit, fallbackCamera,
             done](RecoverOutcome outcome, ViewerSources sources) {
                TrashUndoStore store(defaults);
                const std::optional<TrashUndoSnapshot> current = store.load(folder);
                const QStringList &keysAfter = sources.cameraSources.availableMinuteKeys;
                const bool whole =
                    current && snapshotRecovered(*current, keysAfter, sources.trashFilesRemain);
                // Minutes back, but not all: the edit, made without them, is carried over to the
                // minutes now present (never left on footage it was not made on).
                QSet<QString> back;
                for (const QString &k : keysAfter)
                    if (!keysBefore.contains(k))
                        back.insert(k);
                const bool reexpress = !whole && !back.isEmpty();
                const TrashRemap remap = TrashRemap::reinsertion(back, keysAfter, sources.minuteDurations);
                if (vm) {
                    if (reexpress)
                        vm->remapEditsAfterRecovery(back, keysAfter, sources.minuteDurations);
                    vm->loadSources(sources);
                } else if (whole) {
                    EditSegmentStore(defaults, sidecar).save(current->editSegments, folder);
                    PlateTrackStore(defaults, sidecar).save(current->plateTracks, folder);
                    InOutPointStore(defaults, sidecar)
                        .save(current->inPointStored ? std::optional(current->inPointStored->toMediaTime())
                                                     : std::nullopt,
                              current->outPointStored ? std::optional(current->outPointStored->toMediaTime())
                                                      : std::nullopt,
                              folder);
                    store.remove(folder);
                } else if (reexpress) {
                    remapStoredEdit(defaults, sidecar, folder, edit, remap, fallbackCamera);
                }
                FolderOperations::end(folder, ticket);
                if (done)
                    done(outcome);
            }));
    startMove([snapshot, stored, folder, finished, ticket] {
        const RecoverOutcome outcome = recoverMinuteFiles(snapshot, folder);
        ViewerSources::ReadExtras extras;
        extras.trashSnapshot = stored;
        finished(outcome, ViewerSources::read(folder, extras));
        releaseMinuteTrashTicket(folder, ticket);
    });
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
    const AudioUndoSnapshot &audio = vm.audioSettings();
    work.hasAudio = !audio.musicURL.isEmpty() || !audio.voiceSegments.empty() || !audio.sfxSegments.empty();
    return work;
}

} // namespace minutetrash
