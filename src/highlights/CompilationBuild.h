#pragma once

#include "highlights/Compilation.h"
#include "highlights/CompilationExportError.h"
#include "highlights/ReelComposition.h"
#include "highlights/ReelInstructionBuilder.h"
#include "highlights/ReelTimelineLayout.h"
#include "model/CameraSources.h"
#include "model/LUTStoredState.h"

#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class UserDefaults;
class QThreadPool;

// The settings one build reads (user defaults), gathered once.
struct ReelBuildSettings {
    bool lutBypassed = false;        // "lutBypassed", false when absent
    SpeedUnit speedUnit;             // "speedUnit"; unknown text or absent: auto
    bool mapFadeEdges = true;        // "exportMapFadeEdges", true when absent
    double mapRefreshInterval = 0.5; // "exportMapRefreshInterval" (see reelclipdata)
    bool burnLogo = false;           // the editor's switch ("compilationBurnLogo" initially)
    static ReelBuildSettings read(const UserDefaults &defaults, bool burnLogo);
};

// The preview's background map job: fills the boxes; cancel() stops it at its next step.
class ReelMapRenderTask
{
  public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled.load(); }
    // Blocks until the job has ended (tests and teardown).
    void wait();

  private:
    friend class CompilationBuild;
    std::atomic<bool> m_cancelled{false};
    std::shared_ptr<std::atomic<bool>> m_done = std::make_shared<std::atomic<bool>>(false);
};

// What a build hands to the player or the export: the three tracks, the instructions, the
// render size and frame rate, and (preview) the map job. A reel has no sound: no audio mix.
struct ReelBuildResult {
    std::shared_ptr<const ReelComposition> composition;
    InstructionList instructions;
    ReelTimelineLayout layout;
    QSize renderSize;
    int frameTimescale = 30; // frame duration 1 / frameTimescale
    std::shared_ptr<ReelMapRenderTask> mapRenderTask;
    std::vector<std::shared_ptr<CompilationMapEntriesBox>> mapBoxes;
    double duration() const { return composition ? composition->duration() : 0; }
};

// Turns one highlight reel into what the compositor needs, in preview or export mode.
//
// The reel is outside input: the build works on a copy whose numbers are held to its events
// (ReelClipBounds), so a clip's times never reach past its event's footage; a clip whose range
// does not overlap its event fails the build (outsideEvent), as do reels with more clips, camera
// pieces or hours than an export takes (reelTooLarge). Export-mode map panels are drawn per
// step as the export reaches it (ReelMapPanels), so the memory they hold does not grow with a
// clip's length.
//
// Runs synchronously on the calling thread and reads files (camera headers, LUTs, telemetry):
// the editor calls it on a worker and hands the result back through a guarded::bind. Export mode
// reports "Loading telemetry…", "Rendering map…" (map clips only) and "Building composition…"
// through `status` (synchronously, on the calling thread); a failing build reports nothing.
class CompilationBuild
{
  public:
    struct Services {
        // The event's LUT panel state (sidecar, then defaults); nothing when none.
        std::function<std::optional<LUTStoredState>(const QString &folder)> lutState;
        // The badge logo ("logo_app"); asked once per build, only when the logo is burned.
        std::function<QImage()> loadLogoImage;
        // Symbols for the gauges; asked once per build when a clip burns one.
        std::function<std::optional<TelemetrySymbols>()> renderSymbols;
        QThreadPool *pool = nullptr; // the preview's map job runs here (required for a map clip's preview)
        // Set when the build is abandoned: the export's waits for map tiles and addresses end.
        std::shared_ptr<std::atomic<bool>> cancel;
        // The folders below which clips' events are looked for (the library's folders), asked
        // once per build on the build's thread. A clip whose folder lies outside all of them is
        // reported (notInLibrary) without reading it. Empty function: no folder qualifies.
        std::function<QStringList()> eventRoots;
        // How event folders are read (CameraSources::listFolder when empty).
        CameraSources::FolderLister listFolder;
    };
    using Status = std::function<void(const QString &)>;
    using Result = std::variant<ReelBuildResult, CompilationExportError>;

    static Result build(const Compilation &compilation, bool isPreview, const ReelBuildSettings &settings,
                        const Services &services, const Status &status = {});

    // The default services: LUT state from the event's sidecar and the shared defaults, the
    // application's logo and symbols. Call it on the stores' (main) thread; the services it
    // returns may run on any thread (LUTEventStore::anyThreadLoader).
    static Services defaultServices(UserDefaults &defaults);
    // The application's badge logo, or a null image.
    static QImage loadLogoImage();
};
