// vp-edit: edits of an event folder from the command line, exactly as the viewer makes them.
//
//   vp-edit trash FOLDER [--minutes KEY,...] [--settings FILE]
//       moves the chosen minutes (default: the ones the trash dialog preselects, those no edit,
//       In-to-Out range or blur keyframe uses) to the Trash as the dialog does: the undo snapshot
//       first, the files, the stored edit remapped; prints
//       {"trashed":[keys],"trashPaths":[...],"snapshot":true|false}.
//   vp-edit recover FOLDER [--settings FILE]
//       brings the files of the stored snapshot back and the edit with them; prints
//       {"recovered":[keys]}. A recovery that stopped half way is finished as the event opens
//       (files it brought back already count as recovered, never as failures).
// Both use the Trash under XDG_DATA_HOME (else ~/.local/share) and the settings file given
// (else the program's own). Runs on one event wait for each other (the event's lock, held from
// the start to the end of a run). On failure they print {"error": TEXT}, exit 1 and leave the
// event as it was (minutes that went are brought back); a save that did not reach the disk also
// names the file and the system's reason on standard error.
//
// For tests of a trash or recovery cut short: with VP_EDIT_KILL_AT=STEP:N in the environment the
// tool kills itself (SIGKILL) when the run reaches that step ("stored": the undo record is on
// disk; "info": the N-th file's .trashinfo is written; "moved": the N-th file is in the Trash;
// "back": the N-th file is back from the Trash).

#include "model/EventSidecarStore.h"
#include "model/TrashUndoStore.h"
#include "platform/AppPools.h"
#include "platform/FailedSaves.h"
#include "platform/FileLock.h"
#include "platform/FileSizeLimit.h"
#include "platform/Json.h"
#include "platform/NativeArguments.h"
#include "platform/OrderedFileWriter.h"
#include "platform/ProgramIdentity.h"
#include "platform/Scheduler.h"
#include "platform/ToolName.h"
#include "platform/UserDefaults.h"
#include "viewer/MinuteTrash.h"
#include "viewer/MinuteTrashJournal.h"
#include "viewer/MinuteTrashRun.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VirtualClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>

namespace
{

const char *const kUsage = "usage: vp-edit trash FOLDER [--minutes KEY,...] [--settings FILE]\n"
                           "       vp-edit recover FOLDER [--settings FILE]\n";

int editFailure(const QString &text)
{
    Json out = Json::object();
    out["error"] = json::fromQString(text);
    std::printf("%s\n", json::dump(out).constData());
    std::fflush(stdout);
    return 1;
}

OrderedJson editStringArray(const QStringList &list)
{
    OrderedJson a = OrderedJson::array();
    for (const QString &s : list)
        a.push_back(s.toStdString());
    return a;
}

// Runs the event loop until `done` is set.
void runUntil(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char **argv)
{
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-edit");
    if (toolname::asksForHelp(argc, argv))
        return toolname::printHelp(QString::fromLatin1(kUsage));
    filesizelimit::failWritesInsteadOfEnding();
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    AppPools pools;
    programidentity::apply();
    const QStringList args = nativearguments::fromCommandLine(argc, argv);
    // A path that is not UTF-8 and names nothing: refused rather than used under another name.
    if (const std::optional<QString> refused = nativearguments::refusal())
        return editFailure(*refused);
    QString command, folder, settingsFile;
    std::optional<QStringList> minutesArg;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--settings") || a == QLatin1String("--minutes")) {
            if (i + 1 >= args.size())
                return editFailure(a + QStringLiteral(" needs a value"));
            const QString v = args[++i];
            if (a == QLatin1String("--settings"))
                settingsFile = v;
            else
                minutesArg = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (command.isEmpty()) {
            command = a;
        } else if (folder.isEmpty()) {
            folder = a;
        } else {
            return editFailure(QStringLiteral("unexpected argument: ") + a);
        }
    }
    if ((command != QLatin1String("trash") && command != QLatin1String("recover")) || folder.isEmpty())
        return toolname::printUsageError(QString::fromLatin1(kUsage), 2);
    if (!QFileInfo(folder).isDir())
        return editFailure(QStringLiteral("not a folder: ") + folder);
    if (command == QLatin1String("recover") && minutesArg)
        return editFailure(QStringLiteral("--minutes belongs to trash"));
    // One trash or recovery of an event at a time, whichever program runs it: the event's lock
    // (the one its record's saves take) is held from before anything is read until the last
    // write has landed, so a second run starts from what this one left.
    const FileLock eventLock(EventSidecarStore::filePath(EventSidecarStore::folderKey(folder)));

    if (const QByteArray at = qgetenv("VP_EDIT_KILL_AT"); !at.isEmpty()) {
        const QList<QByteArray> parts = at.split(':');
        const QString step = QString::fromLatin1(parts.value(0));
        const int n = parts.value(1, "1").toInt();
        minutetrash::setStepHook([step, n](const QString &reached, int count) {
            if (reached == step && count == n)
                std::raise(SIGKILL);
        });
    }

    UserDefaults defaults(settingsFile.isEmpty() ? UserDefaults::defaultFilePath() : settingsFile);
    // As it was before the event opens: the open finishes a recovery that stopped half way.
    const std::optional<TrashUndoSnapshot> beforeOpen = TrashUndoStore(defaults).load(folder);
    EventSidecarStore sidecar;
    ManualScheduler scheduler;
    VirtualClock clock;
    ViewerViewModel::Environment env{
        defaults, sidecar, scheduler, AppPools::current(), FakeCameraPlayer::factory(clock), nullptr, {}};
    const ViewerSources sources =
        ViewerSources::read(folder, env.pools.general(), ViewerViewModel::readExtras(env, folder));
    auto model = std::make_unique<ViewerViewModel>(sources, env);
    ViewerViewModel &vm = *model;
    // Whether every change so far reached the disk: the settings, the event's record and any
    // other file written on the way.
    auto settle = [&] {
        vm.flushPendingSaves();
        const bool synced = defaults.sync();
        return OrderedFileWriter::shared()->flushAll() && synced;
    };

    if (command == QLatin1String("recover")) {
        // The snapshot's minutes the event holds again.
        auto printRecovered = [&](const TrashUndoSnapshot &snapshot) {
            QStringList keys;
            for (const QString &k : snapshot.trashedKeys)
                if (vm.cameraSources().availableMinuteKeys.contains(k))
                    keys.push_back(k);
            OrderedJson out = OrderedJson::object();
            out["recovered"] = editStringArray(keys);
            std::printf("%s\n", json::dump(out).constData());
            return 0;
        };
        const std::optional<TrashUndoSnapshot> snapshot = TrashUndoStore(defaults).load(vm.folderURL());
        if (!snapshot) {
            // The open finished an earlier recovery that had stopped half way, whole.
            if (beforeOpen && beforeOpen->recovery && !beforeOpen->recovery->ended) {
                if (!settle()) {
                    failedsaves::report("vp-edit");
                    return editFailure(QStringLiteral("the recovery could not be saved"));
                }
                return printRecovered(*beforeOpen);
            }
            return editFailure(QStringLiteral("the event has no trashed minutes to recover"));
        }
        bool done = false;
        minutetrash::RecoverOutcome outcome;
        const QString refused =
            minutetrash::startRecovery(vm, *snapshot, [&](const minutetrash::RecoverOutcome &o) {
                outcome = o;
                done = true;
            });
        if (!refused.isEmpty())
            return editFailure(refused);
        runUntil(done);
        if (!settle()) {
            failedsaves::report("vp-edit");
            return editFailure(QStringLiteral("the recovery could not be saved"));
        }
        if (!outcome.failedNames.isEmpty())
            return editFailure(minutetrash::recoveryErrorText(outcome.failedNames.size()));
        return printRecovered(*snapshot);
    }

    // The rows as the dialog builds them, and its default selection unless minutes are named.
    const minutetrash::WorkInputs work = minutetrash::workInputs(vm);
    const std::vector<minutetrash::MinuteRow> rows = minutetrash::buildRows(
        work, minutetrash::statMinuteFiles(minutetrash::minuteFilesOf(vm.cameraSources()), vm.folderURL()));
    QSet<QString> selected;
    if (minutesArg) {
        for (const QString &k : *minutesArg) {
            if (std::none_of(rows.begin(), rows.end(),
                             [&](const minutetrash::MinuteRow &r) { return r.id == k; }))
                return editFailure(QStringLiteral("no minute ") + k + QStringLiteral(" in the event"));
            selected.insert(k);
        }
    } else {
        selected = minutetrash::defaultSelection(rows);
    }
    if (!minutetrash::canMoveToTrash(rows, selected, false))
        return editFailure(selected.isEmpty() && rows.size() > 1 ? QStringLiteral("no minute to move")
                                                                 : minutetrash::footerNote(rows, selected));
    std::vector<minutetrash::MinuteFilesToTrash> minutes;
    for (const auto &r : rows)
        if (selected.contains(r.id))
            minutes.push_back({r.id, r.urls});
    // An earlier trash whose files are still in the Trash stays recoverable whatever this one does.
    const std::optional<TrashUndoSnapshot> earlier = TrashUndoStore(defaults).load(vm.folderURL());
    const bool earlierLive = earlier && vm.trashFilesRemain();
    bool done = false;
    minutetrash::TrashOutcome outcome;
    const QString refused = minutetrash::startTrash(vm, minutes, [&](const minutetrash::TrashOutcome &o) {
        outcome = o;
        done = true;
    });
    if (!refused.isEmpty())
        return editFailure(refused);
    runUntil(done);
    const bool stored = settle();
    if (!stored)
        failedsaves::report("vp-edit");
    if (!outcome.refused.isEmpty())
        return editFailure(outcome.refused);
    // A trash whose undo snapshot or remapped edit did not reach the disk could not be undone
    // later: it is undone now, like one whose files did not all move.
    if (!outcome.failures.isEmpty() || !stored) {
        // Leave the event as it was: what this run moved comes back (never an earlier trash's
        // minutes), the edit is carried back over them, and the earlier record is the event's again.
        if (!outcome.trashedPaths.isEmpty()) {
            TrashUndoSnapshot thisRun;
            thisRun.trashedKeys = outcome.trashedKeys;
            thisRun.trashedFilePaths = outcome.trashedPaths;
            bool back = false;
            if (minutetrash::startRecovery(vm, thisRun, [&](const minutetrash::RecoverOutcome &) {
                    back = true;
                }).isEmpty())
                runUntil(back);
        }
        if (earlierLive)
            TrashUndoStore(defaults).save(*earlier, vm.folderURL());
        else
            TrashUndoStore(defaults).remove(vm.folderURL());
        settle();
        if (outcome.failures.isEmpty())
            return editFailure(QStringLiteral("the trash could not be saved, so it was undone"));
        return editFailure(minutetrash::trashErrorMessage(outcome.failures));
    }
    // In this key order, as the tool's users read it.
    OrderedJson out = OrderedJson::object();
    out["trashed"] = editStringArray(outcome.trashedKeys);
    QStringList shownPaths; // as the user named them, not through a descriptor
    for (const QString &path : outcome.trashedPaths)
        shownPaths << nativearguments::forDisplayEscaped(path);
    out["trashPaths"] = editStringArray(shownPaths);
    // On disk, not only in memory.
    out["snapshot"] = stored && TrashUndoStore(defaults).load(vm.folderURL()).has_value();
    std::printf("%s\n", json::dump(out).constData());
    return 0;
}
