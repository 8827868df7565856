#include "viewer/MinuteTrashRun.h"

#include "model/TrashUndoStore.h"
#include "platform/GuardedCall.h"
#include "viewer/ViewerSources.h"
#include "viewer/ViewerViewModel.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace minutetrash
{

namespace
{
// Frees the folder once the files are done, also when the model that would have ended the
// operation is gone; after the model ended it this finds another ticket or none and does nothing.
// Any thread: the freeing runs on the application's thread.
void releaseMinuteTrashTicket(const QString &folder, quint64 ticket)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [folder, ticket] { FolderOperations::end(folder, ticket); }, Qt::QueuedConnection);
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
    const QStringList minuteKeys = model.cameraSources().availableMinuteKeys;
    const MinuteDurations durations = model.minuteDurations();
    TrashUndoStore store(model.environment().defaults);
    const std::optional<TrashUndoSnapshot> older = store.load(folder);
    const TrashUndoSnapshot pending =
        pendingSnapshot(older, minuteKeys, model.editSegments(), model.plateTracks(), model.inPoint(),
                        model.outPoint(), selectedKeys);
    // The undo record goes first: without it nothing moves. A refused save writes nothing, so
    // the older record stays as it was.
    if (!store.save(pending, folder)) {
        FolderOperations::end(folder, ticket);
        return QStringLiteral("The undo information could not be stored, so nothing was moved.");
    }
    ViewerViewModel *vm = &model;
    auto finished = guarded::bind<TrashOutcome, ViewerSources>(
        vm, std::function<void(TrashOutcome, ViewerSources)>(
                [vm, folder, ticket, pending, older, minuteKeys, durations, done](TrashOutcome outcome,
                                                                                  ViewerSources sources) {
                    TrashUndoStore store(vm->environment().defaults);
                    if (const auto snapshot = finalSnapshot(pending, older, outcome))
                        store.save(*snapshot, folder);
                    else
                        store.remove(folder);
                    // Only the minutes whose files really went leave the edit.
                    const QSet<QString> went(outcome.trashedKeys.begin(), outcome.trashedKeys.end());
                    if (!went.isEmpty())
                        vm->remapEditsAfterTrash(went, minuteKeys, durations);
                    vm->loadSources(sources);
                    FolderOperations::end(folder, ticket);
                    if (done)
                        done(outcome);
                }));
    QThreadPool::globalInstance()->start([minutes, folder, finished, ticket] {
        const TrashOutcome outcome = trashMinuteFiles(minutes);
        finished(outcome, ViewerSources::read(folder));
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
    ViewerViewModel *vm = &model;
    auto finished = guarded::bind<RecoverOutcome, ViewerSources>(
        vm, std::function<void(RecoverOutcome, ViewerSources)>(
                [vm, folder, ticket, done](RecoverOutcome outcome, ViewerSources sources) {
                    vm->loadSources(sources, std::nullopt, outcome.stillInTrash);
                    FolderOperations::end(folder, ticket);
                    if (done)
                        done(outcome);
                }));
    QThreadPool::globalInstance()->start([snapshot, folder, finished, ticket] {
        const RecoverOutcome outcome = recoverMinuteFiles(snapshot, folder);
        finished(outcome, ViewerSources::read(folder));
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
