/*
 * Drives a highlight-reel editor controller against a real compilation store and settings file,
 * all kept in a temporary folder, and tests its frame cache and strobe cycle. The fixture builds
 * each controller through make(), which gives it a manual scheduler, a scripted save panel, a
 * library check over libraryEvents and, optionally, a build callback. Tests change the store
 * directly and read it back through order() or store.compilation(). Some builds and frame loads
 * run on worker pools. Those tests wait with editorWaitFor and use atomics, mutexes or a condition
 * variable to hold a worker at a known point.
 */
#include "highlights/CompilationStore.h"
#include "highlights/ReelFootage.h"
#include "model/EventSidecar.h"
#include "model/EventSidecarStore.h"
#include "model/LUTEventStore.h"
#include "model/PerEventDictionary.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "support/WindowWait.h"
#include "ui/export/ExportSavePanel.h"
#include "ui/highlights/CompilationEditorController.h"
#include "ui/highlights/ReelClipFrameCache.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace compilation_editor_test
{

namespace
{
// The panel's answer: nullopt acts as a cancelled save panel. Every request is kept so tests can
// check the proposed name, title and start folder of each call.
struct ReelScriptedSavePanel : ExportSavePanel {
    std::optional<QString> chooseFile(const ExportSavePanelRequest &request) override
    {
        requests.push_back(request);
        return answer;
    }
    std::optional<QString> answer;
    std::vector<ExportSavePanelRequest> requests;
};

// Each clip gets a new id, a folder of "/events/" plus the name, and a 0 to 4 s range unless other
// times are given. Two clips made from one name therefore share a folder.
CompilationClip editorClip(const QString &name, double in = 0, double out = 4)
{
    CompilationClip c;
    c.id = QUuid::createUuid();
    c.eventFolderPath = QStringLiteral("/events/") + name;
    c.eventName = name;
    c.cameraLabel = QStringLiteral("Front");
    c.inSeconds = in;
    c.outSeconds = out;
    return c;
}

// Waits up to 60 s by default. Callers that ignore the result use it only to let running work
// finish before teardown.
bool editorWaitFor(const std::function<bool()> &done, int ms = 60000)
{
    return window_test::waitUntil(done, ms);
}

// The store and defaults are files in `dir`, so each test starts empty. SetUp creates the reel
// "Road trip" that every editor opens. The scheduler only moves when a test calls advance(), so
// hover timing is exact.
class CompilationEditorTest : public ::testing::Test
{
  protected:
    QTemporaryDir dir;
    CompilationStore store{dir.filePath(QStringLiteral("compilations.json"))};
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    ManualScheduler scheduler;
    ReelScriptedSavePanel panel;
    Compilation reel;
    QStringList libraryEvents;

    void SetUp() override { reel = store.createCompilation(QStringLiteral("Road trip")); }

    // Each call builds a separate controller over the same store and defaults, so a setting one
    // editor saves can be seen by the next. services points the event roots at the shared
    // generated footage.
    std::unique_ptr<CompilationEditorController> make(CompilationEditorController::Build build = {})
    {
        CompilationEditorController::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.savePanel = &panel;
        // A clip counts as in the library only when its folder path has been added to
        // libraryEvents.
        deps.eventInLibrary = [this](const QString &path) { return libraryEvents.contains(path); };
        deps.reveal = [this](const QString &file) { revealed << file; };
        deps.build = std::move(build);
        deps.services = [] {
            // The generated footage stands for the library's folder.
            CompilationBuild::Services services;
            services.eventRoots = [] { return QStringList{ReelFootage::shared().dir.path()}; };
            return services;
        };
        return std::make_unique<CompilationEditorController>(store, reel.id, defaults, AppPools::current(),
                                                             deps);
    }
    QStringList revealed;

    // The reel's clip names in stored order, read fresh from the store each time, so they show
    // what a drop or move actually saved.
    QStringList order() const
    {
        QStringList names;
        for (const CompilationClip &clip : store.compilation(reel.id)->clips)
            names << clip.eventName;
        return names;
    }
    void addClips(const QStringList &names)
    {
        for (const QString &name : names)
            store.addClip(editorClip(name), reel.id);
    }
};
} // namespace

// Slots are the gaps around the four clips, 0 before A up to 4 after D, and B (index 1) is dropped
// into each one. Slots 1 and 2 sit on either side of B, so they leave the order unchanged. Slot 3
// puts B after C, and slot 4 puts it last.
TEST_F(CompilationEditorTest, DropReordersByTheSlotTable)
{
    struct Case {
        int slot;
        const char *order;
    };
    for (const Case c : {Case{0, "B A C D"}, Case{1, "A B C D"}, Case{2, "A B C D"}, Case{3, "A C B D"},
                         Case{4, "A C D B"}}) {
        // The reel is emptied and refilled for each case, so every slot starts from A B C D.
        Compilation fresh = *store.compilation(reel.id);
        fresh.clips.clear();
        store.update(fresh);
        addClips({"A", "B", "C", "D"});
        auto editor = make();
        const QString b = store.compilation(reel.id)->clips[1].id.toString(QUuid::WithoutBraces);
        editor->dragEntered(c.slot);
        EXPECT_EQ(editor->hoverTargetOffset(), c.slot);
        editor->dropOnSlot(c.slot, b);
        EXPECT_EQ(order().join(' '), QString::fromLatin1(c.order)) << c.slot;
        // The hover highlight ends with the drop, whether or not anything moved.
        EXPECT_FALSE(editor->hoverTargetOffset().has_value());
    }
    // Text that is no identifier, or a clip of another reel, moves nothing.
    auto editor = make();
    editor->dragEntered(0);
    editor->dropOnSlot(0, QStringLiteral("hello"));
    editor->dropOnSlot(0, QUuid::createUuid().toString());
    // The order is still the last case's result, A C D B, because neither drop named a clip of
    // this reel.
    EXPECT_EQ(order().join(' '), QStringLiteral("A C D B"));
}

// The slot is checked against the reel as it is when the drop lands: a slot drawn for a longer
// list (clips removed meanwhile) moves nothing.
TEST_F(CompilationEditorTest, DropSlotIsCheckedAtDropTime)
{
    // The drag began on slot 4 of a four-clip list. Removing two clips makes that slot past the
    // end of the two that remain.
    addClips({"A", "B", "C", "D"});
    auto editor = make();
    const QUuid a = store.compilation(reel.id)->clips[0].id;
    editor->dragEntered(4);
    store.removeClip(store.compilation(reel.id)->clips[3].id, reel.id);
    store.removeClip(store.compilation(reel.id)->clips[2].id, reel.id);
    editor->dropOnSlot(4, a.toString());
    EXPECT_EQ(order().join(' '), QStringLiteral("A B"));
    editor->dropOnSlot(-1, a.toString());
    EXPECT_EQ(order().join(' '), QStringLiteral("A B"));
    EXPECT_FALSE(editor->hoverTargetOffset().has_value());
    // Slot 2 is now the end of the two-clip list, so A moves after B.
    editor->dropOnSlot(2, a.toString());
    EXPECT_EQ(order().join(' '), QStringLiteral("B A"));
}

// The second reel holds a clip from the same folder whose range is 0.009 s shorter at each end.
// The editor counts that as the same clip and refuses both the copy and the move.
TEST_F(CompilationEditorTest, MoveAndCopyRefuseADuplicateWithItsMessage)
{
    const Compilation other = store.createCompilation(QStringLiteral("Best of"));
    CompilationClip clip = editorClip(QString(), 10, 20);
    clip.eventFolderPath = QStringLiteral("/events/2024-05-01_10-00-00");
    store.addClip(clip, reel.id);
    CompilationClip near = clip;
    near.id = QUuid::createUuid();
    near.inSeconds += 0.009;
    near.outSeconds -= 0.009;
    store.addClip(near, other.id);
    auto editor = make();
    ASSERT_EQ(editor->otherReels().size(), 1u);
    editor->copyClipTo(clip.id, other.id);
    ASSERT_TRUE(editor->duplicateAlertMessage().has_value());
    EXPECT_EQ(*editor->duplicateAlertMessage(),
              QStringLiteral("\"2024-05-01_10-00-00\" is already in \"Best of\"."));
    EXPECT_EQ(store.compilation(other.id)->clips.size(), 1u);
    editor->moveClipTo(clip.id, other.id);
    // A refused move leaves the clip in the source reel.
    EXPECT_EQ(store.compilation(reel.id)->clips.size(), 1u);
    editor->clearDuplicateAlert();
    EXPECT_FALSE(editor->duplicateAlertMessage().has_value());
    // Another range (0.02 s apart): the copy is made and goes last.
    Compilation changed = *store.compilation(other.id);
    // Moving the stored clip's start 0.02 s away makes the ranges differ enough for the copy to be
    // accepted.
    changed.clips[0].inSeconds = clip.inSeconds + 0.02;
    store.update(changed);
    editor->copyClipTo(clip.id, other.id);
    EXPECT_FALSE(editor->duplicateAlertMessage().has_value());
    EXPECT_EQ(store.compilation(other.id)->clips.size(), 2u);
    editor->moveClipTo(clip.id, other.id); // now a duplicate of the copy
    EXPECT_TRUE(editor->duplicateAlertMessage().has_value());
}

// Apply-to-all needs more than one clip: with one it is off, with three it is on. The defaults are
// a cut of 0.5 s.
TEST_F(CompilationEditorTest, ApplyToAllAndEdgeTransitions)
{
    addClips({"A"});
    auto editor = make();
    EXPECT_FALSE(editor->canApplyToAll());
    addClips({"B", "C"});
    EXPECT_TRUE(editor->canApplyToAll());
    EXPECT_EQ(editor->bulkTransition(), ClipTransition::cut);
    EXPECT_DOUBLE_EQ(editor->bulkTransitionDuration(), 0.5);
    editor->setBulkTransition(ClipTransition::crossDissolve);
    editor->setBulkTransitionDuration(1.0);
    int saves = 0;
    QObject::connect(&store, &CompilationStore::compilationsChanged, [&] { ++saves; });
    editor->applyToAll();
    // All three clips change with a single store save, seen as one compilationsChanged signal.
    EXPECT_EQ(saves, 1);
    for (const CompilationClip &clip : store.compilation(reel.id)->clips) {
        EXPECT_EQ(clip.transition, ClipTransition::crossDissolve);
        EXPECT_DOUBLE_EQ(clip.transitionDuration, 1.0);
    }
    // Apply-to-all leaves the reel's intro transition alone.
    EXPECT_EQ(store.compilation(reel.id)->introTransition, ClipTransition::cut);
    // The choice is a setting: the next editor starts with it.
    auto next = make();
    EXPECT_EQ(next->bulkTransition(), ClipTransition::crossDissolve);
    EXPECT_DOUBLE_EQ(next->bulkTransitionDuration(), 1.0);
    next->setBulkTransitionDuration(10);
    // Durations are clamped. A bulk duration of 10 becomes 3.0, an intro of 0 becomes one frame at
    // 1/30 s, and an outro of 4 becomes 3.0.
    EXPECT_DOUBLE_EQ(next->bulkTransitionDuration(), 3.0);
    next->setIntroTransition(ClipTransition::blackFade);
    next->setIntroDuration(0);
    next->setOutroDuration(4);
    EXPECT_EQ(store.compilation(reel.id)->introTransition, ClipTransition::blackFade);
    EXPECT_DOUBLE_EQ(store.compilation(reel.id)->introDuration, 1.0 / 30);
    EXPECT_DOUBLE_EQ(store.compilation(reel.id)->outroDuration, 3.0);
    const QUuid b = store.compilation(reel.id)->clips[1].id;
    next->setClipTransition(b, ClipTransition::cut);
    EXPECT_EQ(store.compilation(reel.id)->clips[1].transition, ClipTransition::cut);
    // Switching a clip to a cut keeps its stored duration of 1.0, so switching back restores it.
    EXPECT_DOUBLE_EQ(store.compilation(reel.id)->clips[1].transitionDuration, 1.0); // kept under a cut
}

TEST_F(CompilationEditorTest, OverlaySwitchesChangeOneFieldOfOneReel)
{
    CompilationClip clip = editorClip(QStringLiteral("A"));
    clip.burnTelemetryBar = true;
    store.addClip(clip, reel.id);
    const Compilation other = store.createCompilation(QStringLiteral("Other"));
    store.copyClip(clip.id, reel.id, other.id);
    auto editor = make();
    // Overlay index 2 toggles only burnHUD. The telemetry bar flag set before stays on, and the
    // copy in the other reel keeps its own flags.
    editor->toggleOverlay(clip.id, 2); // HUD
    const CompilationClip &stored = store.compilation(reel.id)->clips[0];
    EXPECT_TRUE(stored.burnHUD);
    EXPECT_TRUE(stored.burnTelemetryBar);
    EXPECT_FALSE(stored.burnMap);
    EXPECT_FALSE(store.compilation(other.id)->clips[0].burnHUD);
    editor->toggleOverlay(clip.id, 2);
    EXPECT_FALSE(store.compilation(reel.id)->clips[0].burnHUD);
    editor->removeClip(clip.id);
    EXPECT_TRUE(store.compilation(reel.id)->clips.empty());
}

// Renaming is a begin, edit and commit sequence. Text that is only whitespace ends the rename but
// keeps the old name, and other text is trimmed.
TEST_F(CompilationEditorTest, RenameAndDelete)
{
    auto editor = make();
    editor->beginRename();
    EXPECT_TRUE(editor->isRenaming());
    EXPECT_EQ(editor->renameText(), QStringLiteral("Road trip"));
    editor->setRenameText(QStringLiteral("   "));
    editor->commitRename();
    EXPECT_FALSE(editor->isRenaming());
    EXPECT_EQ(store.compilation(reel.id)->name, QStringLiteral("Road trip"));
    editor->beginRename();
    // The edit field is filled again from the stored name, not from the text that was abandoned.
    EXPECT_EQ(editor->renameText(), QStringLiteral("Road trip")); // not the abandoned text
    editor->setRenameText(QStringLiteral("  Coast road \n"));
    editor->commitRename();
    EXPECT_EQ(store.compilation(reel.id)->name, QStringLiteral("Coast road"));
    editor->deleteReel();
    EXPECT_EQ(store.compilation(reel.id), nullptr);
    // Once the reel is deleted, compilation() returns a placeholder with the default name and no
    // clips.
    EXPECT_EQ(editor->compilation().name, QStringLiteral("Highlight Reel"));
    EXPECT_TRUE(editor->compilation().clips.empty());
    editor->beginRename();
    editor->setRenameText(QStringLiteral("Again"));
    editor->commitRename();
    // Committing a rename after the delete does not bring the reel back into the store.
    EXPECT_TRUE(store.compilations().size() == 0);
}

// The strobe opens only after 0.4 s of uninterrupted hover. Leaving at 0.3 s cancels it. Entering
// B at 0.2 s after A restarts the wait, so B opens 0.4 s after its own entry, not at 0.3 s.
TEST_F(CompilationEditorTest, HoverDwellOpensTheStrobeAfterFourTenths)
{
    addClips({"A", "B"});
    auto editor = make();
    const QUuid a = store.compilation(reel.id)->clips[0].id;
    const QUuid b = store.compilation(reel.id)->clips[1].id;
    editor->thumbnailEntered(a);
    scheduler.advance(0.3);
    editor->thumbnailLeft();
    scheduler.advance(0.5);
    EXPECT_FALSE(editor->hoveringClipID().has_value());
    editor->thumbnailEntered(a);
    scheduler.advance(0.2);
    editor->thumbnailEntered(b);
    scheduler.advance(0.3);
    EXPECT_FALSE(editor->hoveringClipID().has_value());
    scheduler.advance(0.1);
    EXPECT_EQ(editor->hoveringClipID(), b);
    editor->thumbnailLeft();
    // Leaving clears the open strobe at once, without waiting for the scheduler.
    EXPECT_FALSE(editor->hoveringClipID().has_value());
}

// The open request is emitted only for a clip whose folder is in the library. Its payload carries
// the reel's id and name and the clip.
TEST_F(CompilationEditorTest, OpenInViewerNeedsTheEventInTheLibrary)
{
    addClips({"A"});
    auto editor = make();
    std::vector<CompilationClipEdit> opened;
    QObject::connect(editor.get(), &CompilationEditorController::openClipRequested,
                     [&](const CompilationClipEdit &edit) { opened.push_back(edit); });
    const QUuid a = store.compilation(reel.id)->clips[0].id;
    editor->openClipInViewer(a);
    EXPECT_EQ(opened.size(), 0u);
    libraryEvents << QStringLiteral("/events/A");
    editor->openClipInViewer(a);
    ASSERT_EQ(opened.size(), 1u);
    const CompilationClipEdit edit = opened.front();
    EXPECT_EQ(edit.compilationID, reel.id);
    EXPECT_EQ(edit.compilationName, QStringLiteral("Road trip"));
    EXPECT_EQ(edit.compilationClip.id, a);
}

// Both clips come from the same folder, yet one access is opened per clip. The scripted build
// fails with an empty composition.
TEST_F(CompilationEditorTest, FailedPreviewShowsTheMessageAndClosesItsAccesses)
{
    addClips({"A", "A"});
    const int before = FolderAccess::openCount();
    auto editor =
        make([](const Compilation &, bool, const ReelBuildSettings &, const CompilationBuild::Services &,
                const CompilationBuild::Status &) -> CompilationBuild::Result {
            return CompilationExportError{CompilationExportError::emptyComposition, {}};
        });
    editor->startPreview();
    EXPECT_TRUE(editor->isPreviewLoading());
    EXPECT_EQ(editor->previewAccessedFolders().size(), 2); // one per clip, same folder twice
    ASSERT_TRUE(editorWaitFor([&] { return !editor->isPreviewLoading(); }));
    // The error code is turned into a message for the user. The preview stays hidden.
    EXPECT_EQ(editor->exportError(), QStringLiteral("No video content found in the selected clip range"));
    EXPECT_FALSE(editor->showPreview());
    EXPECT_TRUE(editor->previewAccessedFolders().isEmpty());
    // After the failure the editor lists no accessed folders, and the global count of open
    // accesses is back where it started.
    EXPECT_EQ(FolderAccess::openCount(), before);
    editor->clearExportError();
    EXPECT_FALSE(editor->exportError().has_value());
}

// A build still running when the editor goes writes nothing into it and leaves no folder open;
// the builds succeed, so only the editor's going keeps the export from writing its file.
TEST_F(CompilationEditorTest, BuildsOutlivingTheEditorAreDropped)
{
    // The clip uses real generated footage, so the real CompilationBuild::build succeeds once the
    // gate opens.
    CompilationClip clip = editorClip(QStringLiteral("A"), 0, 2);
    clip.eventFolderPath = ReelFootage::shared().first;
    store.addClip(clip, reel.id);
    const int before = FolderAccess::openCount();
    std::atomic<bool> release{false};
    std::atomic<int> built{0};
    // The callback reports one status and then spins until release is set, which keeps both the
    // preview and the export builds running while the editor is destroyed.
    auto editor = make([&](const Compilation &compilation, bool isPreview, const ReelBuildSettings &settings,
                           const CompilationBuild::Services &services,
                           const CompilationBuild::Status &status) -> CompilationBuild::Result {
        if (status)
            status(QStringLiteral("Loading telemetry\u2026"));
        while (!release.load())
            QThread::msleep(1);
        CompilationBuild::Result result =
            CompilationBuild::build(compilation, isPreview, settings, services, {});
        EXPECT_TRUE(std::holds_alternative<ReelBuildResult>(result));
        ++built;
        return result;
    });
    const QString out = dir.filePath(QStringLiteral("out.mp4"));
    panel.answer = out;
    editor->startPreview();
    editor->exportCompilation();
    EXPECT_TRUE(editor->isExporting());
    // The editor is destroyed while both builds are still blocked. Its folder accesses must
    // already be closed at this point, before either build returns.
    editor.reset();
    EXPECT_EQ(FolderAccess::openCount(), before);
    release = true;
    // Both builds run to completion (built reaches 2) even though their editor is gone.
    ASSERT_TRUE(editorWaitFor([&] { return built.load() == 2; }));
    QCoreApplication::processEvents();
    AppPools::current().general().waitForDone(); // the export job, had it not been stopped, wrote here
    QCoreApplication::processEvents();           // the bound results arrive for a receiver that is gone
    // Neither the output file nor a hidden temporary beginning with ".out.mp4" may exist.
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(
        QDir(dir.path()).entryList({QStringLiteral(".out.mp4*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// The scripted build checks that it is called for an export, not a preview. It reports two
// statuses and then fails.
TEST_F(CompilationEditorTest, ExportStatusesAndFailure)
{
    addClips({"A"});
    auto editor = make([](const Compilation &, bool isPreview, const ReelBuildSettings &,
                          const CompilationBuild::Services &,
                          const CompilationBuild::Status &status) -> CompilationBuild::Result {
        EXPECT_FALSE(isPreview);
        status(QStringLiteral("Loading telemetry\u2026"));
        status(QStringLiteral("Building composition\u2026"));
        return CompilationExportError{CompilationExportError::emptyComposition, {}};
    });
    // panel.answer is still unset, so the save panel acts as cancelled. No export starts and no
    // export folder is stored.
    editor->exportCompilation(); // cancelled panel: nothing changes, nothing stored
    EXPECT_FALSE(editor->isExporting());
    EXPECT_FALSE(defaults.string(QStringLiteral("compilationExportDirectory")).has_value());
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(panel.requests[0].proposedName, QStringLiteral("Road trip.mp4"));
    EXPECT_EQ(panel.requests[0].title, QStringLiteral("Export Highlight Reel"));
    EXPECT_TRUE(panel.requests[0].startFolder.isEmpty());
    // A name with a "/" (or ":") is proposed as a file name, not a folder and a file.
    store.rename(reel.id, QStringLiteral("Trip: day 1/2"));
    editor->exportCompilation();
    ASSERT_EQ(panel.requests.size(), 2u);
    EXPECT_EQ(panel.requests[1].proposedName, QStringLiteral("Trip- day 1-2.mp4"));
    store.rename(reel.id, QStringLiteral("Road trip"));
    // The rename test's request is dropped so that requests[1] and [2] below are the two exports
    // that go on to run.
    panel.requests.pop_back();

    QStringList statuses;
    // Records each new status text while exporting, skipping repeats, so the list shows the order
    // of distinct statuses.
    QObject::connect(editor.get(), &CompilationEditorController::changed, [&] {
        if (editor->isExporting() && (statuses.isEmpty() || statuses.back() != editor->exportStatusText()))
            statuses << editor->exportStatusText();
    });
    panel.answer = dir.filePath(QStringLiteral("exports/out.mp4"));
    QDir().mkpath(dir.filePath(QStringLiteral("exports")));
    editor->exportCompilation();
    EXPECT_TRUE(editor->isExporting());
    // "Preparing…" is set at once, before the worker reports anything.
    EXPECT_EQ(editor->exportStatusText(), QStringLiteral("Preparing\u2026"));
    ASSERT_TRUE(editorWaitFor([&] { return !editor->isExporting(); }));
    EXPECT_EQ(statuses,
              (QStringList{QStringLiteral("Preparing\u2026"), QStringLiteral("Loading telemetry\u2026"),
                           QStringLiteral("Building composition\u2026")}));
    EXPECT_EQ(editor->exportError(), QStringLiteral("No video content found in the selected clip range"));
    // Progress stays 0 because the failed build wrote no frame.
    EXPECT_DOUBLE_EQ(editor->exportProgress(), 0); // a failed build writes no frame
    // The folder is kept for the next panel, also after a failure.
    editor->exportCompilation();
    ASSERT_EQ(panel.requests.size(), 3u);
    EXPECT_EQ(panel.requests[1].startFolder, QString());
    // The first successful choice has no start folder. The next panel opens in the folder chosen
    // before, even though that export failed.
    EXPECT_EQ(QDir(panel.requests[2].startFolder).canonicalPath(),
              QDir(dir.filePath("exports")).canonicalPath());
    // Waits for the last export to end before the fixture's store and directory are destroyed.
    editorWaitFor([&] { return !editor->isExporting(); });
}

// A LUT state with one slot named `name`, made active. Equal names give equal states, so cases can
// compare what the worker saw against the expected name.
LUTStoredState editorLUTState(const QString &name)
{
    LUTStoredState state;
    state.slots_.push_back(LUTStoredState::Slot{name, QStringLiteral("/luts/") + name + ".cube", 33});
    state.activeIndex = 0;
    return state;
}

// The events' LUT states reach the build without the GUI thread reading a sidecar file: one
// that is not in memory is read by the worker, and what the stores hold in memory (a save just
// made, a defaults entry) is what the worker sees.
TEST_F(CompilationEditorTest, BuildsReadUncachedSidecarsOnTheWorker)
{
    // Each case stores the LUT state in a different place. A sidecar file wins over the defaults
    // entry, and a save made just now is seen from memory.
    enum class Where { sidecarFile, defaults, both, savedJustNow };
    struct Case {
        const char *name;
        Where where;
        const char *expected;
    };
    const Case cases[] = {
        {"sidecarFileOnly", Where::sidecarFile, "Side"},
        {"defaultsOnly", Where::defaults, "Defaults"},
        {"sidecarBeforeDefaults", Where::both, "Side"},
        {"savedJustNow", Where::savedJustNow, "Saved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QStringLiteral("events/") + c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.where == Where::sidecarFile || c.where == Where::both) {
            EventSidecar record;
            record.lutState = editorLUTState(QStringLiteral("Side"));
            QFile file(EventSidecarStore::filePath(folder));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*record.encode());
        }
        if (c.where == Where::defaults || c.where == Where::both)
            PerEventDictionary(defaults, QString::fromLatin1(LUTEventStore::defaultsKey),
                               PerEventDictionary::Kind::Data)
                .setRecordEntry(folder, editorLUTState(QStringLiteral("Defaults")).toJson());
        if (c.where == Where::savedJustNow)
            EventSidecarStore::shared().saveLUTState(folder, editorLUTState(QStringLiteral("Saved")));
        // Recorded before the build starts, so the check after startPreview can show that the GUI
        // thread loaded nothing into the shared store.
        const bool wasCached = EventSidecarStore::shared().isCached(folder);

        CompilationClip clip = editorClip(c.name);
        clip.eventFolderPath = folder;
        store.addClip(clip, reel.id);
        // The build runs on a worker, so seen and onGuiThread are written under seenLock and read
        // under it after the wait.
        std::mutex seenLock;
        std::optional<LUTStoredState> seen;
        bool onGuiThread = true;
        auto editor = make([&](const Compilation &, bool, const ReelBuildSettings &,
                               const CompilationBuild::Services &services,
                               const CompilationBuild::Status &) -> CompilationBuild::Result {
            std::lock_guard lock(seenLock);
            seen = services.lutState(folder);
            onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            return CompilationExportError{CompilationExportError::emptyComposition, {}};
        });
        editor->startPreview();
        // Nothing read on this thread: the shared store learned nothing it did not hold before.
        EXPECT_EQ(EventSidecarStore::shared().isCached(folder), wasCached);
        EXPECT_FALSE(EventSidecarStore::shared().isKnownMissing(folder));
        ASSERT_TRUE(editorWaitFor([&] { return !editor->isPreviewLoading(); }));
        std::lock_guard lock(seenLock);
        EXPECT_FALSE(onGuiThread);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen, editorLUTState(QString::fromLatin1(c.expected)));
        // Removing the clip leaves the reel holding only the next case's clip.
        store.removeClip(clip.id, reel.id);
    }
    // Writes out any sidecar saves still pending, including the savedJustNow case.
    EventSidecarStore::shared().flushAll();
}

// The loader paints frames from before 5 s red and later ones blue. The wanted key follows the
// clip's range, so changing the range from 1 to 4 s to 8 to 12 s changes the key.
TEST(ReelClipFrameCache, ResultsAreStoredOnlyForTheWantedKey)
{
    std::atomic<int> loads{0};
    ReelClipFrameCache cache(
        AppPools::current().reelFrames(),
        [&](const CompilationClip &clip, const std::atomic<bool> *) -> std::optional<QImage> {
            ++loads;
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(clip.inSeconds < 5 ? Qt::red : Qt::blue);
            return image;
        },
        [](const CompilationClip &, const std::atomic<bool> *) { return std::vector<QImage>{}; });
    CompilationClip clip = editorClip(QStringLiteral("A"), 1, 4);
    cache.setClips({clip});
    const QString oldKey = cache.wantedKey(clip.id);
    clip.inSeconds = 8;
    clip.outSeconds = 12;
    cache.setClips({clip});
    // The load for the old range finishes last: it must not replace the new range's frame.
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    cache.thumbnailLoaded(clip.id, cache.wantedKey(clip.id), blue);
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The late result under the old key is ignored, so the blue frame stored for the new key
    // stays.
    cache.thumbnailLoaded(clip.id, oldKey, red);
    ASSERT_TRUE(cache.thumbnail(clip.id).has_value());
    EXPECT_EQ(cache.thumbnail(clip.id)->pixelColor(0, 0), QColor(Qt::blue));
    // Strobe frames: only the newest request of a clip stores (the clip's range changed between).
    CompilationClip earlier = clip;
    earlier.inSeconds = 1;
    cache.requestStrobe(earlier);
    cache.requestStrobe(clip);
    cache.strobeLoaded(clip.id, 2, {blue, blue});
    // Request 1 finished after request 2, so its three frames are dropped and the two from the
    // newest request remain.
    cache.strobeLoaded(clip.id, 1, {red, red, red});
    EXPECT_EQ(cache.strobeFrames(clip.id).size(), 2u);
    // Lets the loads the cache started itself finish before the cache is destroyed.
    editorWaitFor([&] { return loads.load() >= 2; });
}

// Hovering a clip again neither reads its strobe frames again nor starts a second load while
// one runs; a changed range reads again.
TEST(ReelClipFrameCache, StrobeLoadsOncePerSource)
{
    std::atomic<bool> release{false};
    std::atomic<int> loads{0};
    // The strobe loader blocks until release is set and counts its runs, so a second start can be
    // seen while the first is still running.
    ReelClipFrameCache cache(
        AppPools::current().reelFrames(),
        [](const CompilationClip &, const std::atomic<bool> *) { return std::optional<QImage>(); },
        [&](const CompilationClip &, const std::atomic<bool> *) {
            ++loads;
            while (!release.load())
                QThread::msleep(1);
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::green);
            return std::vector<QImage>{image};
        });
    CompilationClip clip = editorClip(QStringLiteral("A"), 1, 4);
    cache.setClips({clip});
    cache.requestStrobe(clip);
    cache.requestStrobe(clip); // a second hover while the first load runs
    EXPECT_EQ(cache.strobeLoadsStarted(), 1);
    release = true;
    ASSERT_TRUE(editorWaitFor([&] { return !cache.strobeFrames(clip.id).empty(); }));
    cache.requestStrobe(clip); // frames stored
    // Frames already stored for the same range are reused: no new load starts and the loader has
    // run once.
    EXPECT_EQ(cache.strobeLoadsStarted(), 1);
    EXPECT_EQ(loads.load(), 1);
    clip.outSeconds = 6;
    cache.setClips({clip});
    cache.requestStrobe(clip);
    EXPECT_EQ(cache.strobeLoadsStarted(), 2);
    // After the range change the old frames are cleared, so nothing is shown until the new load
    // finishes.
    EXPECT_TRUE(cache.strobeFrames(clip.id).empty()); // the old range's frames are not shown
    ASSERT_TRUE(editorWaitFor([&] { return !cache.strobeFrames(clip.id).empty(); }));
}

// Closing the reel editor while a clip's frames are read returns at once; the load ends on its
// own and its result goes nowhere.
TEST(ReelClipFrameCache, ClosingDoesNotWaitForARunningLoad)
{
    // Shared by the test and the loader through a shared_ptr captured by value, so the loader can
    // still reach it after the cache is destroyed.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false, returned = false;
    };
    auto gate = std::make_shared<Gate>();
    auto cache = std::make_unique<ReelClipFrameCache>(
        AppPools::current().reelFrames(),
        [gate](const CompilationClip &, const std::atomic<bool> *) {
            std::unique_lock lock(gate->mutex);
            gate->entered = true;
            gate->changed.notify_all();
            gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->released; });
            gate->returned = true;
            gate->changed.notify_all();
            return std::optional<QImage>();
        },
        [](const CompilationClip &, const std::atomic<bool> *) { return std::vector<QImage>{}; });
    cache->setClips({editorClip(QStringLiteral("A"), 1, 4)});
    {
        std::unique_lock lock(gate->mutex);
        // Waits until the thumbnail load is inside the loader, so the cache is reset while that
        // load is running.
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->entered; }));
    }
    cache.reset();
    std::unique_lock lock(gate->mutex);
    // The loader is still blocked, so returned being false shows that reset did not wait for it.
    EXPECT_FALSE(gate->returned) << "closing waited for the load";
    gate->released = true;
    gate->changed.notify_all();
    // Once released, the load finishes on its own within 30 s.
    EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->returned; }));
}

// A new frame list starts the cycle again at frame 0: an index kept from a longer list would
// point past the end of the shorter one.
TEST(ReelStrobeCycle, ResetsWhenTheFrameListChanges)
{
    // With three frames, each advance moves the index 1, 2, 0, and so on. It reports true only on
    // the step that wraps back to 0.
    ReelStrobeCycle cycle;
    cycle.setFrames(3, 1);
    std::vector<int> shown;
    std::vector<bool> flashes;
    for (int i = 0; i < 6; ++i) {
        flashes.push_back(cycle.advance());
        shown.push_back(cycle.index());
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(flashes, (std::vector<bool>{false, false, true, false, false, true}));
    cycle.setFrames(5, 2);
    for (int i = 0; i < 4; ++i)
        cycle.advance();
    // Four advances over five frames reach index 4, the last one.
    EXPECT_EQ(cycle.index(), 4);
    cycle.setFrames(2, 3);
    // A different frame list resets the index to 0. Without the reset, index 4 would point past
    // the end of two frames.
    EXPECT_EQ(cycle.index(), 0);
    EXPECT_LT(cycle.index(), cycle.count());
    cycle.setFrames(2, 3); // the same list: the cycle goes on
    cycle.advance();
    cycle.setFrames(2, 3);
    // Setting the same count and second argument again does not reset, so the index 1 reached by
    // the advance is kept.
    EXPECT_EQ(cycle.index(), 1);
}

} // namespace compilation_editor_test
