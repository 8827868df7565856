#pragma once

#ifndef Q_MOC_RUN
#include "highlights/CompilationBuild.h"
#include "highlights/CompilationClipEdit.h"
#include "ui/common/FileManagerReveal.h"
#endif

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AppPools;
class CompilationStore;
class ExportSavePanel;
class UserDefaults;
class Scheduler;

// The state and every action of the editor of one highlight reel, without widgets. It keeps no
// copy of the reel: compilation() reads it by id from the store each time (a placeholder reel
// "Highlight Reel" without clips when the store holds none), and every change is one store
// operation. The view renders from it and calls it; changed() follows every change of its own
// state, and the store's changes reach it through a queued connection (reelChanged()).
//
// Preview builds and exports run on the thread pool: the build gets copies of the reel, the
// settings and a LUT state loader made from what the stores hold in memory on the GUI thread
// (a sidecar file not yet read is read by the worker); results come back through
// guarded bindings and are dropped once the controller is gone. An export's progress is the
// writer's own (frames written of the reel's frames); a finished export shows 100 % and then
// its file, for the "Export Finished" notice (exportedFile()). Destroying the controller cancels the
// export (the writer stops at its next frame and its temporary file goes), drops a preview build
// still running and closes every folder access it opened; the view keeps the user on the editor
// while an export runs, so only the user's cancel or the window's end stops one.
//
// GUI thread only. Not owned: store, defaults, pools, scheduler, save panel; they must outlive it.
// The builds run on the pools' general pool.
class CompilationEditorController : public QObject
{
    Q_OBJECT

  public:
    using Build = std::function<CompilationBuild::Result(
        const Compilation &, bool isPreview, const ReelBuildSettings &, const CompilationBuild::Services &,
        const CompilationBuild::Status &)>;
    struct Dependencies {
        Scheduler *scheduler = nullptr; // the hover dwell; null: the Qt scheduler
        ExportSavePanel *savePanel = nullptr; // null: exports cannot start
        // Whether the library lists an event at this standardized folder path.
        std::function<bool(const QString &folderPath)> eventInLibrary;
        // "Show in Files" of a finished export's notice; empty: the file manager (the editor's
        // view gives one that says so when nothing can show the file).
        std::function<void(const QString &file)> reveal;
        // How the file manager is reached when `reveal` is empty; empty members: the desktop's.
        filemanagerreveal::Dependencies fileManager;
        Build build; // empty: CompilationBuild::build
        // Services of the builds (logo, symbols); the LUT states are always the stores' loader.
        std::function<CompilationBuild::Services()> services;
    };

    CompilationEditorController(CompilationStore &store, const QUuid &compilationID, UserDefaults &defaults,
                                AppPools &pools, Dependencies dependencies, QObject *parent = nullptr);
    ~CompilationEditorController() override;

    QUuid compilationID() const { return m_id; }
    CompilationStore &store() const { return m_store; }
    AppPools &pools() const { return m_pools; }
    // The reel, read from the store now.
    Compilation compilation() const;
    // The reels a clip can go to: every other reel, in store order.
    std::vector<Compilation> otherReels() const;

    // ---- The ALL CLIPS header and the transition pickers ----
    ClipTransition bulkTransition() const;
    double bulkTransitionDuration() const;
    void setBulkTransition(ClipTransition transition);
    void setBulkTransitionDuration(double seconds);
    bool canApplyToAll() const { return compilation().clips.size() >= 2; }
    void applyToAll();
    void setIntroTransition(ClipTransition transition);
    void setIntroDuration(double seconds);
    void setOutroTransition(ClipTransition transition);
    void setOutroDuration(double seconds);
    void setClipTransition(const QUuid &clipID, ClipTransition transition);
    void setClipTransitionDuration(const QUuid &clipID, double seconds);

    // ---- Clip rows ----
    void toggleOverlay(const QUuid &clipID, int switchIndex);
    void removeClip(const QUuid &clipID);
    // Move or copy to another reel; a reel already holding the range sets the duplicate alert.
    void moveClipTo(const QUuid &clipID, const QUuid &targetID);
    void copyClipTo(const QUuid &clipID, const QUuid &targetID);
    std::optional<QString> duplicateAlertMessage() const { return m_duplicateAlertMessage; }
    void clearDuplicateAlert();
    // Double click: emits openClipRequested when the reel and the clip's event are found.
    void openClipInViewer(const QUuid &clipID);

    // ---- Reordering ----
    std::optional<int> hoverTargetOffset() const { return m_hoverTargetOffset; }
    void dragEntered(int slot);
    void dragLeft();
    // A drop of `payload` (plain text) on slot t: moves the clip with that id when t is neither
    // its own position nor the one after, looked up in the reel as it is at drop time.
    void dropOnSlot(int slot, const QString &payload);

    // ---- Hover dwell (strobe preview) ----
    std::optional<QUuid> hoveringClipID() const { return m_hoveringClipID; }
    void thumbnailEntered(const QUuid &clipID);
    void thumbnailLeft();
    void strobeClosed();

    // ---- Header ----
    bool isRenaming() const { return m_isRenaming; }
    QString renameText() const { return m_renameText; }
    void beginRename();
    void setRenameText(const QString &text) { m_renameText = text; }
    void commitRename();
    void cancelRename();
    void deleteReel();

    // ---- Badge, preview, export ----
    bool burnLogo() const { return m_burnLogo; }
    void toggleBurnLogo();
    bool isPreviewLoading() const { return m_isPreviewLoading; }
    void startPreview();
    // The built preview while the sheet shows (null otherwise); the sheet's player takes it.
    std::shared_ptr<const ReelBuildResult> previewResult() const { return m_previewResult; }
    bool showPreview() const { return m_showPreview; }
    QSize previewNativeSize() const { return m_previewNativeSize; }
    // The sheet went away: the build is dropped and the folder accesses closed.
    void previewClosed();
    QStringList previewAccessedFolders() const { return m_previewAccessed; }

    bool isExporting() const { return m_isExporting; }
    double exportProgress() const { return m_exportProgress; }
    QString exportStatusText() const { return m_exportStatusText; }
    std::optional<QString> exportError() const { return m_exportError; }
    void clearExportError();
    void exportCompilation();
    // The user's choice to stop the running export: the writer stops at its next frame and no
    // file is left; the export ends without the failure alert. Nothing when none runs.
    void cancelExport();
    bool isCancellingExport() const { return m_isExporting && m_exportCancelling; }
    // The file a finished export wrote, while its "Export Finished" notice shows (the export
    // ends there, once the progress has shown 100 %).
    std::optional<QString> exportedFile() const { return m_exportedFile; }
    // The notice's "OK": it closes.
    void dismissExportNotice();
    // The notice's "Show in Files": it closes and the file is shown in the file manager.
    void showExportedFileInFiles();

    // Opens folder access for every clip in reel order, once per clip; refused ones are left out.
    static QStringList startAccessingClipFolders(const std::vector<CompilationClip> &clips);

  signals:
    void changed();
    // The store published (queued): the view rebuilds from compilation().
    void reelChanged();
    void openClipRequested(const CompilationClipEdit &edit);

  private:
    struct BuildJob;
    void emitChanged() { emit changed(); }
    void updateReel(const std::function<void(Compilation &)> &change);
    void updateClip(const QUuid &clipID, const std::function<void(CompilationClip &)> &change);
    void moveOrCopy(const QUuid &clipID, const QUuid &targetID, bool copy);
    std::shared_ptr<BuildJob> makeJob(bool isPreview);
    void previewBuilt(uint64_t generation, CompilationBuild::Result result);
    void exportBuilt();
    void exportProgressed(int done, int total);
    void exportFinished(bool succeeded, bool cancelled, const QString &error, const QString &file);
    void exportBuildFailed(const QString &error);
    void closeAccesses(QStringList &folders);

    CompilationStore &m_store;
    QUuid m_id;
    UserDefaults &m_defaults;
    AppPools &m_pools;
    Dependencies m_deps;
    Scheduler *m_scheduler = nullptr;

    bool m_isRenaming = false;
    QString m_renameText;
    bool m_isPreviewLoading = false;
    std::shared_ptr<const ReelBuildResult> m_previewResult;
    QSize m_previewNativeSize{1920, 1244};
    bool m_showPreview = false;
    QStringList m_previewAccessed;
    uint64_t m_previewGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_previewCancel;
    bool m_isExporting = false;
    double m_exportProgress = 0;
    QString m_exportStatusText;
    std::optional<QString> m_exportError;
    QStringList m_exportAccessed;
    std::shared_ptr<std::atomic<bool>> m_exportCancel;
    bool m_exportCancelling = false;
    std::optional<QString> m_exportedFile;
    bool m_burnLogo = false;
    std::optional<QString> m_duplicateAlertMessage;
    std::optional<int> m_hoverTargetOffset;
    std::optional<QUuid> m_hoveringClipID;
    uint64_t m_dwell = 0;
};
