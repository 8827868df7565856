/*
 * Holds the editing state of one highlight reel and turns each user action into either a store
 * operation or a change of its own members, followed by changed(). Every edit reads the reel by
 * id, changes a copy and hands the copy back to the store in a single call, so the store's pointer
 * is never written through. Preview and export builds are made on the GUI thread by makeJob and
 * run on the general pool, and each returns its result as a callback. Each folder access a build
 * opens is closed on that build's every end: an error, a cancel, a finished export, a closed
 * preview, or the destructor.
 */
#include "ui/highlights/CompilationEditorController.h"

#include "highlights/CompilationStore.h"
#include "highlights/ReelExporter.h"
#include "model/EventSidecarStore.h"
#include "model/LUTEventStore.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Scheduler.h"
#include "platform/TsanHandOver.h"
#include "platform/UserDefaults.h"
#include "ui/common/FileManagerReveal.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/highlights/ReelEditorText.h"
#include "ui/viewer/EventFolderRename.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <map>

namespace
{
// These settings live in UserDefaults rather than in the reel, so every editor reading the same
// defaults shares one bulk transition and duration.
const QString kBulkTransitionKey = QStringLiteral("compilation.bulkTransition");
const QString kBulkDurationKey = QStringLiteral("compilation.bulkTransitionDuration");
const QString kBurnLogoKey = QStringLiteral("compilationBurnLogo");
// Holds a fully encoded file URL of the folder last exported to; the read at exportCompilation
// also accepts a plain path.
const QString kExportDirectoryKey = QStringLiteral("compilationExportDirectory");

// Returned by compilation() when the store lacks the id; it carries the id that was asked for, so
// comparisons with m_id still match.
Compilation placeholderReel(const QUuid &id)
{
    Compilation reel = Compilation::make(QStringLiteral("Highlight Reel"));
    reel.id = id;
    return reel;
}
} // namespace

// Everything one build needs, copied on the GUI thread.
struct CompilationEditorController::BuildJob {
    Compilation reel;
    bool isPreview = true;
    ReelBuildSettings settings;
    CompilationBuild::Services services;
    Build build;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

CompilationEditorController::CompilationEditorController(CompilationStore &store, const QUuid &compilationID,
                                                         UserDefaults &defaults, AppPools &pools,
                                                         Dependencies dependencies, QObject *parent)
    : QObject(parent), m_store(store), m_id(compilationID), m_defaults(defaults), m_pools(pools),
      m_deps(std::move(dependencies))
{
    m_scheduler = m_deps.scheduler ? m_deps.scheduler : &Scheduler::qt();
    // Read once here; after that, only toggleBurnLogo changes it and writes it back.
    m_burnLogo = defaults.boolValue(kBurnLogoKey).value_or(false);
    // Queued: a store operation made from inside a row's handler finishes before the rows are
    // rebuilt under it.
    connect(&store, &CompilationStore::compilationsChanged, this, &CompilationEditorController::reelChanged,
            Qt::QueuedConnection);
}

CompilationEditorController::~CompilationEditorController()
{
    // The flags tell running workers to stop, and the dwell timer is cancelled so its closure,
    // which captures this, never runs after destruction.
    if (m_exportCancel)
        m_exportCancel->store(true);
    if (m_previewCancel)
        m_previewCancel->store(true);
    if (m_dwell)
        m_scheduler->cancel(m_dwell);
    closeAccesses(m_previewAccessed);
    closeAccesses(m_exportAccessed);
}

Compilation CompilationEditorController::compilation() const
{
    // The store's pointer is only read here; a copy is returned, so callers hold nothing that a
    // later store change could invalidate.
    if (const Compilation *reel = m_store.compilation(m_id))
        return *reel;
    return placeholderReel(m_id);
}

std::vector<Compilation> CompilationEditorController::otherReels() const
{
    std::vector<Compilation> others;
    for (const Compilation &reel : m_store.compilations())
        if (reel.id != m_id)
            others.push_back(reel);
    return others;
}

// ---- Transitions ----

ClipTransition CompilationEditorController::bulkTransition() const
{
    // A missing key and a stored value that fromRawValue rejects both give a cut.
    const auto raw = m_defaults.string(kBulkTransitionKey);
    return raw ? ClipTransition::fromRawValue(*raw).value_or(ClipTransition::cut)
               : ClipTransition(ClipTransition::cut);
}

double CompilationEditorController::bulkTransitionDuration() const
{
    // Falls back to 0.5 s when no duration was ever stored.
    return m_defaults.doubleValue(kBulkDurationKey).value_or(0.5);
}

void CompilationEditorController::setBulkTransition(ClipTransition transition)
{
    m_defaults.setString(kBulkTransitionKey, transition.rawValue());
    emitChanged();
}

void CompilationEditorController::setBulkTransitionDuration(double seconds)
{
    // Clamped before it is stored, so the value bulkTransitionDuration reads back is always in the
    // editor's range.
    m_defaults.setDouble(kBulkDurationKey, reeleditortext::clampTransitionDuration(seconds));
    emitChanged();
}

void CompilationEditorController::applyToAll()
{
    // With fewer than two clips nothing is written, matching canApplyToAll; otherwise every clip
    // gets the same transition in one store update.
    const Compilation *stored = m_store.compilation(m_id);
    if (!stored || stored->clips.size() < 2)
        return;
    Compilation reel = *stored;
    const ClipTransition transition = bulkTransition();
    const double duration = bulkTransitionDuration();
    for (CompilationClip &clip : reel.clips) {
        clip.transition = transition;
        clip.transitionDuration = duration;
    }
    m_store.update(reel);
}

// When the reel is gone, change is never called and nothing is written.
void CompilationEditorController::updateReel(const std::function<void(Compilation &)> &change)
{
    const Compilation *stored = m_store.compilation(m_id);
    if (!stored)
        return;
    Compilation reel = *stored;
    change(reel);
    m_store.update(reel);
}

void CompilationEditorController::updateClip(const QUuid &clipID,
                                             const std::function<void(CompilationClip &)> &change)
{
    // Only the changed clip is sent, through updateClip; an id not in the reel changes nothing.
    const Compilation *stored = m_store.compilation(m_id);
    if (!stored)
        return;
    for (const CompilationClip &clip : stored->clips)
        if (clip.id == clipID) {
            CompilationClip copy = clip;
            change(copy);
            m_store.updateClip(copy, m_id);
            return;
        }
}

void CompilationEditorController::setIntroTransition(ClipTransition transition)
{
    updateReel([&](Compilation &reel) { reel.introTransition = transition; });
}

void CompilationEditorController::setIntroDuration(double seconds)
{
    updateReel(
        [&](Compilation &reel) { reel.introDuration = reeleditortext::clampTransitionDuration(seconds); });
}

void CompilationEditorController::setOutroTransition(ClipTransition transition)
{
    updateReel([&](Compilation &reel) { reel.outroTransition = transition; });
}

void CompilationEditorController::setOutroDuration(double seconds)
{
    updateReel(
        [&](Compilation &reel) { reel.outroDuration = reeleditortext::clampTransitionDuration(seconds); });
}

void CompilationEditorController::setClipTransition(const QUuid &clipID, ClipTransition transition)
{
    updateClip(clipID, [&](CompilationClip &clip) { clip.transition = transition; });
}

void CompilationEditorController::setClipTransitionDuration(const QUuid &clipID, double seconds)
{
    updateClip(clipID, [&](CompilationClip &clip) {
        clip.transitionDuration = reeleditortext::clampTransitionDuration(seconds);
    });
}

// ---- Clip rows ----

void CompilationEditorController::toggleOverlay(const QUuid &clipID, int switchIndex)
{
    // The table maps each switch index to a bool member of CompilationClip; an index outside it,
    // for example -1 or the table's size, is ignored.
    const auto &table = reeleditortext::overlaySwitches();
    if (switchIndex < 0 || switchIndex >= static_cast<int>(table.size()))
        return;
    bool CompilationClip::*field = table[switchIndex].field;
    updateClip(clipID, [field](CompilationClip &clip) { clip.*field = !(clip.*field); });
}

void CompilationEditorController::removeClip(const QUuid &clipID)
{
    m_store.removeClip(clipID, m_id);
}

void CompilationEditorController::moveClipTo(const QUuid &clipID, const QUuid &targetID)
{
    moveOrCopy(clipID, targetID, false);
}

void CompilationEditorController::copyClipTo(const QUuid &clipID, const QUuid &targetID)
{
    moveOrCopy(clipID, targetID, true);
}

void CompilationEditorController::moveOrCopy(const QUuid &clipID, const QUuid &targetID, bool copy)
{
    // A missing source reel, target reel or clip makes the call do nothing.
    const Compilation *source = m_store.compilation(m_id);
    const Compilation *target = m_store.compilation(targetID);
    if (!source || !target)
        return;
    const auto it = std::find_if(source->clips.begin(), source->clips.end(),
                                 [&](const CompilationClip &clip) { return clip.id == clipID; });
    if (it == source->clips.end())
        return;
    // When the store says the target already holds this clip, nothing moves; instead the message
    // is set and stays until clearDuplicateAlert.
    if (m_store.containsClip(*it, targetID)) {
        m_duplicateAlertMessage = reeleditortext::duplicateMessage(it->displayName(), target->name);
        emitChanged();
        return;
    }
    if (copy)
        m_store.copyClip(clipID, m_id, targetID);
    else
        m_store.moveClip(clipID, m_id, targetID);
}

void CompilationEditorController::clearDuplicateAlert()
{
    m_duplicateAlertMessage.reset();
    emitChanged();
}

void CompilationEditorController::openClipInViewer(const QUuid &clipID)
{
    const Compilation *reel = m_store.compilation(m_id);
    if (!reel)
        return;
    for (const CompilationClip &clip : reel->clips) {
        if (clip.id != clipID)
            continue;
        // Nothing is emitted when no eventInLibrary check was given or when the library does not
        // list the clip's event.
        if (!m_deps.eventInLibrary || !m_deps.eventInLibrary(clip.eventFolderPath))
            return;
        emit openClipRequested(CompilationClipEdit{clip, m_id, reel->name});
        return;
    }
}

// ---- Reordering ----

void CompilationEditorController::dragEntered(int slot)
{
    m_hoverTargetOffset = slot;
    emitChanged();
}

void CompilationEditorController::dragLeft()
{
    m_hoverTargetOffset.reset();
    emitChanged();
}

void CompilationEditorController::dropOnSlot(int slot, const QString &payload)
{
    // The payload is a clip id as text; trimming lets a trailing newline from the drag still
    // parse.
    const QUuid id(payload.trimmed());
    if (id.isNull()) {
        // Text that names no clip moves nothing, and the drag is over all the same: the slot's
        // bar goes.
        dragLeft();
        return;
    }
    // The reel as it is now: the list the slot was drawn from may have changed since the drag
    // began (a removal, another reorder), so the slot must still name a place in it.
    const Compilation *reel = m_store.compilation(m_id);
    const std::vector<CompilationClip> none;
    const std::vector<CompilationClip> &clips = reel ? reel->clips : none;
    const int count = static_cast<int>(clips.size());
    int from = -1;
    for (int i = 0; i < count; ++i)
        if (clips[i].id == id) {
            from = i;
            break;
        }
    // Slot t is the gap before clip t, and slot count is the gap after the last clip. With 3 clips
    // and the dragged clip at 1, slots 1 and 2 leave the order as it is and nothing is moved; slot
    // 0 or slot 3 moves it.
    if (from >= 0 && slot >= 0 && slot <= count && slot != from && slot != from + 1)
        m_store.moveClips(m_id, {from}, slot);
    // The hover bar goes whether or not a move happened.
    m_hoverTargetOffset.reset();
    emitChanged();
}

// ---- Hover dwell ----

void CompilationEditorController::thumbnailEntered(const QUuid &clipID)
{
    // Each enter restarts the 0.4 s dwell. If clip A is entered and then clip B after 0.3 s, A's
    // timer is cancelled and B shows 0.4 s after it was entered. m_dwell is 0 when no timer is
    // pending.
    if (m_dwell)
        m_scheduler->cancel(m_dwell);
    m_dwell = m_scheduler->schedule(0.4, [this, clipID] {
        m_dwell = 0;
        m_hoveringClipID = clipID;
        emitChanged();
    });
}

void CompilationEditorController::thumbnailLeft()
{
    if (m_dwell)
        m_scheduler->cancel(m_dwell);
    m_dwell = 0;
    // changed() is emitted only when a hovered clip was actually cleared.
    if (m_hoveringClipID) {
        m_hoveringClipID.reset();
        emitChanged();
    }
}

void CompilationEditorController::strobeClosed()
{
    // The view closed the strobe itself, so only the hover is cleared; the dwell timer is left
    // alone.
    if (m_hoveringClipID) {
        m_hoveringClipID.reset();
        emitChanged();
    }
}

// ---- Header ----

void CompilationEditorController::beginRename()
{
    // The editable text starts from the current name, or the placeholder's when the reel is gone.
    m_renameText = compilation().name;
    m_isRenaming = true;
    emitChanged();
}

void CompilationEditorController::commitRename()
{
    // An empty or whitespace-only name, such as "  ", renames nothing; the editing ends either
    // way.
    const QString name = m_renameText.trimmed();
    if (!name.isEmpty())
        m_store.rename(m_id, name);
    m_isRenaming = false;
    emitChanged();
}

void CompilationEditorController::cancelRename()
{
    m_isRenaming = false;
    emitChanged();
}

void CompilationEditorController::deleteReel()
{
    // Afterwards compilation() returns the placeholder, since the store no longer holds the id.
    m_store.deleteCompilation(m_id);
}

// ---- Builds ----

QStringList CompilationEditorController::startAccessingClipFolders(const std::vector<CompilationClip> &clips)
{
    QStringList opened;
    for (const CompilationClip &clip : clips)
        if (FolderAccess::start(clip.eventFolderPath))
            opened << clip.eventFolderPath;
    return opened;
}

void CompilationEditorController::closeAccesses(QStringList &folders)
{
    for (const QString &folder : folders)
        FolderAccess::stop(folder);
    folders.clear();
}

std::shared_ptr<CompilationEditorController::BuildJob> CompilationEditorController::makeJob(bool isPreview)
{
    auto job = std::make_shared<BuildJob>();
    // The worker builds from this copy and never reads the store.
    job->reel = compilation();
    job->isPreview = isPreview;
    job->settings = ReelBuildSettings::read(m_defaults, m_burnLogo);
    job->services = m_deps.services ? m_deps.services() : CompilationBuild::defaultServices(m_defaults);
    // The events' LUT states: what their stores hold in memory is taken here, on the GUI thread
    // they belong to; a sidecar file not yet read is read by the worker that builds the job.
    job->services.lutState = LUTEventStore(m_defaults, EventSidecarStore::shared()).anyThreadLoader();
    // An injected build replaces CompilationBuild::build, but the job's services still get the LUT
    // loader, cancel flag and pool set here.
    job->build = m_deps.build ? m_deps.build : Build(&CompilationBuild::build);
    job->services.cancel = job->cancel;
    job->services.pool = &m_pools.general();
    return job;
}

void CompilationEditorController::toggleBurnLogo()
{
    m_burnLogo = !m_burnLogo;
    m_defaults.setBool(kBurnLogoKey, m_burnLogo);
    emitChanged();
}

void CompilationEditorController::startPreview()
{
    // Ignored while a preview is already building or when the reel has no clips.
    if (m_isPreviewLoading || compilation().clips.empty())
        return;
    m_isPreviewLoading = true;
    // The map render of the preview being replaced is cancelled before its result is dropped.
    if (m_previewResult && m_previewResult->mapRenderTask)
        m_previewResult->mapRenderTask->cancel();
    m_previewResult.reset();
    m_previewAccessed = startAccessingClipFolders(compilation().clips);
    emitChanged();

    auto job = makeJob(true);
    m_previewCancel = job->cancel;
    // previewBuilt ignores any result whose generation is no longer the latest one started.
    const uint64_t generation = ++m_previewGeneration;
    guarded::runOn(
        m_pools.general(), this,
        [job]() -> std::shared_ptr<CompilationBuild::Result> {
            auto result = std::make_shared<CompilationBuild::Result>(
                job->build(job->reel, true, job->settings, job->services, {}));
            // The flag is set only by the destructor, so a build that ends after the editor has
            // gone returns null, and the GUI callback drops null results.
            if (job->cancel->load()) {
                // The editor went while the reel was being built: its map job is not wanted.
                if (auto *built = std::get_if<ReelBuildResult>(result.get()); built && built->mapRenderTask)
                    built->mapRenderTask->cancel();
                return nullptr;
            }
            return result;
        },
        [this, generation](const std::shared_ptr<CompilationBuild::Result> &result) {
            if (result)
                previewBuilt(generation, std::move(*result));
        });
}

void CompilationEditorController::previewBuilt(uint64_t generation, CompilationBuild::Result result)
{
    if (generation != m_previewGeneration)
        return;
    m_isPreviewLoading = false;
    // A failed preview uses the same error alert as an export, and its folder accesses are closed
    // at once.
    if (const auto *error = std::get_if<CompilationExportError>(&result)) {
        closeAccesses(m_previewAccessed);
        m_exportError = error->errorDescription();
        emitChanged();
        return;
    }
    auto built = std::make_shared<ReelBuildResult>(std::move(std::get<ReelBuildResult>(result)));
    // The view's size comes from the build; until a first preview it is the member's default of
    // 1920 × 1244.
    m_previewNativeSize = built->renderSize;
    m_previewResult = std::move(built);
    m_showPreview = true;
    emitChanged();
}

void CompilationEditorController::previewClosed()
{
    // Closing cancels the map render, drops the result and ends the preview's folder accesses.
    if (m_previewResult && m_previewResult->mapRenderTask)
        m_previewResult->mapRenderTask->cancel();
    m_previewResult.reset();
    m_showPreview = false;
    closeAccesses(m_previewAccessed);
    emitChanged();
}

void CompilationEditorController::clearExportError()
{
    m_exportError.reset();
    emitChanged();
}

void CompilationEditorController::exportCompilation()
{
    const Compilation reel = compilation();
    // Nothing starts while an export runs, for an empty reel, or without a save panel.
    if (m_isExporting || reel.clips.empty() || !m_deps.savePanel)
        return;
    ExportSavePanelRequest request;
    request.title = QStringLiteral("Export Highlight Reel");
    // A "/" would make the save panel read the name as a folder: the name a folder of that
    // name would take is the one proposed, as for an event's export.
    request.proposedName = eventfolderrename::sanitisedName(reel.name) + QStringLiteral(".mp4");
    if (const auto stored = m_defaults.string(kExportDirectoryKey)) {
        const QUrl url(*stored);
        // A stored value that is not a local file URL is passed on as a path unchanged.
        request.startFolder = url.isLocalFile() ? url.toLocalFile() : *stored;
    }
    const std::optional<QString> chosen = m_deps.savePanel->chooseFile(request);
    // A dismissed panel, or an empty choice, leaves every export state as it was.
    if (!chosen || chosen->isEmpty())
        return;
    const QString file = *chosen;
    // The chosen file's folder is remembered before the export runs, so it is kept even if the
    // export fails.
    m_defaults.setString(kExportDirectoryKey,
                         QUrl::fromLocalFile(QFileInfo(file).absolutePath()).toString(QUrl::FullyEncoded));

    // Every export state from the previous run is reset here, before changed() shows the progress
    // sheet.
    m_isExporting = true;
    m_exportCancelling = false;
    m_exportProgress = 0;
    m_exportStatusText = QStringLiteral("Preparing\u2026");
    m_exportError.reset();
    m_exportedFile.reset();
    m_exportAccessed = startAccessingClipFolders(reel.clips);
    emitChanged();

    auto job = makeJob(false);
    m_exportCancel = job->cancel;
    // Status lines are dropped once the export has ended or a cancel has begun, so the
    // "Cancelling…" text is not overwritten.
    auto status = guarded::bind(this, std::function<void(QString)>([this](QString text) {
                                    if (!m_isExporting || m_exportCancelling)
                                        return;
                                    m_exportStatusText = text;
                                    emitChanged();
                                }));
    auto buildFailed = guarded::bind(
        this, std::function<void(QString)>([this](QString error) { exportBuildFailed(error); }));
    auto built = guarded::bind(this, std::function<void()>([this] { exportBuilt(); }));
    auto progressed = guarded::bind(
        this, std::function<void(int, int)>([this](int done, int total) { exportProgressed(done, total); }));
    auto finished = guarded::bind(this, std::function<void(bool, bool, QString, QString)>(
                                            [this](bool ok, bool cancelled, QString error, QString path) {
                                                exportFinished(ok, cancelled, error, path);
                                            }));
    m_pools.general().start(handover::carry([job, file, status, buildFailed, built, progressed, finished] {
        // The worker's order: build, check the cancel flag, report a build error, announce
        // built(), write the file, then report finished.
        const CompilationBuild::Result result = job->build(job->reel, false, job->settings, job->services,
                                                           [&status](const QString &text) { status(text); });
        // A cancel during the build ends the export as cancelled, so no error alert appears.
        if (job->cancel->load()) {
            finished(false, true, QString(), file);
            return;
        }
        if (const auto *error = std::get_if<CompilationExportError>(&result)) {
            buildFailed(error->errorDescription());
            return;
        }
        const ReelBuildResult &reelResult = std::get<ReelBuildResult>(result);
        built();
        // The writer's own count, handed on once per thousandth so the GUI thread is not
        // flooded by a fast export.
        int lastShown = -1;
        const auto progress = [&](int done, int total) {
            // With total = 3000, done = 1 gives permille 0 and is passed on; done = 2 is also 0
            // and is skipped; done = 3 gives 1 and is passed on. At most 1001 calls reach the GUI
            // thread. The int64 product keeps done × 1000 from overflowing.
            const int permille = total > 0 ? int(int64_t(done) * 1000 / total) : 0;
            if (permille == lastShown)
                return;
            lastShown = permille;
            progressed(done, total);
        };
        const ReelExporter::Outcome outcome =
            ReelExporter::run(reelResult, file, progress, job->cancel.get());
        // A cancel counts only when the writer also failed; an export that completed in spite of a
        // late cancel is a success.
        const bool cancelled = !outcome.succeeded() && job->cancel->load();
        // An empty writer error is replaced by a generic message, so the alert never shows an
        // empty text.
        finished(outcome.succeeded(), cancelled,
                 outcome.error.isEmpty() ? QStringLiteral("Export failed") : outcome.error, file);
    }));
}

void CompilationEditorController::cancelExport()
{
    // A second cancel, or a cancel when no export is running, does nothing.
    if (!m_isExporting || m_exportCancelling)
        return;
    m_exportCancelling = true;
    if (m_exportCancel)
        m_exportCancel->store(true);
    // This text stays until the end of the export, because the status, exportBuilt and
    // exportProgressed paths all skip text changes while cancelling.
    m_exportStatusText = QStringLiteral("Cancelling\u2026");
    emitChanged();
}

void CompilationEditorController::exportBuildFailed(const QString &error)
{
    // The export ends here, and the message goes to the error alert.
    m_exportError = error;
    m_isExporting = false;
    closeAccesses(m_exportAccessed);
    emitChanged();
}

void CompilationEditorController::exportBuilt()
{
    // After a cancel, the text stays "Cancelling…".
    if (m_exportCancelling)
        return;
    m_exportStatusText = QStringLiteral("Exporting\u2026");
    emitChanged();
}

void CompilationEditorController::exportProgressed(int done, int total)
{
    // Progress is ignored once the export has ended or when total is not positive; done = 1500 of
    // 3000 gives 0.5.
    if (!m_isExporting || total <= 0)
        return;
    m_exportProgress = std::clamp(double(done) / double(total), 0.0, 1.0);
    // On the last frame the text switches to the saving step, unless a cancel is under way.
    if (done >= total && !m_exportCancelling)
        m_exportStatusText = QStringLiteral("Saving video file\u2026");
    emitChanged();
}

void CompilationEditorController::exportFinished(bool succeeded, bool cancelled, const QString &error,
                                                 const QString &file)
{
    // Accesses are closed first, on every outcome.
    closeAccesses(m_exportAccessed);
    if (succeeded) {
        // The whole bar is drawn before it gives way to the notice: a fast export hands on its
        // steps faster than the screen is painted.
        m_exportProgress = 1.0;
        emitChanged();
        // Until this posted step runs, m_isExporting stays true and exportedFile stays empty, so
        // the progress sheet is still showing its full bar when the notice replaces it.
        guarded::postAfterPaints(this, [this, file] {
            m_isExporting = false;
            m_exportCancelling = false;
            m_exportedFile = file;
            emitChanged();
        });
        return;
    }
    m_isExporting = false;
    m_exportCancelling = false;
    // A cancelled export ends without an error alert.
    if (!cancelled)
        m_exportError = error;
    emitChanged();
}

void CompilationEditorController::dismissExportNotice()
{
    if (!m_exportedFile)
        return;
    m_exportedFile.reset();
    emitChanged();
}

void CompilationEditorController::showExportedFileInFiles()
{
    // The file is copied first, because dismissExportNotice resets m_exportedFile.
    const std::optional<QString> file = m_exportedFile;
    dismissExportNotice();
    if (!file)
        return;
    // An injected reveal takes precedence; otherwise the file manager is reached through the given
    // fileManager dependencies.
    if (m_deps.reveal)
        m_deps.reveal(*file);
    else
        filemanagerreveal::reveal(*file, m_deps.fileManager);
}
