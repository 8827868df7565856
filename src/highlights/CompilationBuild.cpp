/*
 * Turns a reel into what playback or export needs: a composition of video tracks, per-clip
 * material and render instructions. build checks the clip count, finds each event's files once,
 * and holds clips to their events' lengths. It returns a CompilationExportError at the first
 * problem. It then places clips alternately on two tracks and reads the size and frame rate of
 * track A's first piece. Next it gathers each clip's LUT, plates and telemetry. Map panels are
 * drawn on a pool for previews, or per clip when exporting. read and defaultServices take settings
 * and callbacks from the user defaults so build receives them as arguments.
 */
#include "highlights/CompilationBuild.h"

#include "platform/crypt/CameraFile.h"

#include "highlights/ReelClipBounds.h"
#include "highlights/ReelClipLoader.h"
#include "highlights/ReelClipTelemetry.h"
#include "highlights/ReelMapPanels.h"
#include "library/LibraryDefaults.h"
#include "model/EventSidecarStore.h"
#include "model/LUTEventStore.h"
#include "platform/MediaProbe.h"
#include "platform/TsanHandOver.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Symbols.h"
#include "platform/imaging/ColorCube.h"
#include "platform/map/MapServices.h"
#include "platform/map/ReverseGeocoder.h"
#include "platform/map/RouteAddressLookup.h"

#include <QThread>
#include <QThreadPool>

#include <cassert>

ReelBuildSettings ReelBuildSettings::read(const UserDefaults &defaults, bool burnLogo)
{
    ReelBuildSettings settings;
    // Missing keys give defaults: LUT applied, speed unit auto, map edges faded.
    settings.lutBypassed = defaults.boolValue(QStringLiteral("lutBypassed")).value_or(false);
    const QString unit = defaults.string(QStringLiteral("speedUnit")).value_or(QStringLiteral("auto"));
    // An unknown stored unit name falls back to auto_.
    settings.speedUnit = SpeedUnit::fromRawValue(unit).value_or(SpeedUnit::auto_);
    settings.mapFadeEdges = defaults.boolValue(QStringLiteral("exportMapFadeEdges")).value_or(true);
    settings.mapRefreshInterval = reelclipdata::mapRefreshInterval(defaults);
    settings.burnLogo = burnLogo;
    return settings;
}

void ReelMapRenderTask::wait()
{
    // Blocks the calling thread, polling every 2 ms until the background job sets the done flag.
    while (!m_done->load())
        QThread::msleep(2);
}

namespace
{
void gatherLUT(const CompilationClip &clip, const ReelBuildSettings &settings,
               const CompilationBuild::Services &services, ReelClipMaterial &material)
{
    // With no loader, or nothing stored for the folder, the clip has no LUT and an intensity of 1.
    const std::optional<LUTStoredState> state =
        services.lutState ? services.lutState(clip.eventFolderPath) : std::nullopt;
    material.lutIntensity = state && state->intensity ? static_cast<float>(*state->intensity) : 1.0f;
    if (settings.lutBypassed || !state || !state->activeIndex)
        return;
    const int64_t index = *state->activeIndex;
    // An active index outside the slots (for example index 3 with 3 slots) or an empty slot leaves
    // the clip without a LUT.
    if (index < 0 || index >= static_cast<int64_t>(state->slots_.size()) || !state->slots_[size_t(index)])
        return;
    LUTParseResult parsed = LUTData::parseCube(state->slots_[size_t(index)]->filePath);
    // A file that fails to parse, or a LUT that is not usable, also leaves the clip without one,
    // and no error is raised.
    if (!parsed.ok() || !parsed.lut().isUsable())
        return;
    material.lut = parsed.takeLut();
    material.cube = ColorCube::fromCubeData(material.lut->dimension, material.lut->cubeData);
    // Without a colour cube the parsed LUT is dropped too, so the material holds both or neither.
    if (!material.cube)
        material.lut.reset();
}
} // namespace

CompilationBuild::Result CompilationBuild::build(const Compilation &given, bool isPreview,
                                                 const ReelBuildSettings &settings, const Services &services,
                                                 const Status &status)
{
    // The count is checked before any file system work.
    if (const auto refusal = reelclipbounds::countRefusal(given))
        return *refusal;
    // Each event is looked for once, below the library's folders only.
    const QStringList roots = services.eventRoots ? services.eventRoots() : QStringList();
    // Keyed by folder, so clips from the same event share one search.
    std::map<QString, reelclips::EventFiles> events;
    for (const CompilationClip &clip : given.clips)
        if (!events.count(clip.eventFolderPath))
            events.emplace(clip.eventFolderPath,
                           reelclips::findEventFiles(clip.eventFolderPath, roots, services.listFolder));
    // The numbers the build works with, held to the events.
    Compilation compilation = reelclipbounds::heldReel(given);
    bool anyRange = false;
    std::optional<size_t> outside;
    // Returns at the first clip whose event lies outside the library, has no files, or has locked
    // files, in that order of checks.
    for (size_t i = 0; i < given.clips.size(); ++i) {
        const CompilationClip &clip = given.clips[i];
        const reelclips::EventFiles &files = events.at(clip.eventFolderPath);
        if (files.outsideRoots)
            return CompilationExportError::makeNotInLibrary(clip.displayName(), clip.eventFolderPath);
        if (!files.anyFile())
            return CompilationExportError::makeFilesNotFound(clip.displayName());
        if (const QStringList locked = reelclips::lockedFiles(files); !locked.isEmpty())
            return CompilationExportError{CompilationExportError::lockedFiles, clip.displayName(),
                                          CameraFile::lockedFilesText(locked)};
        compilation.clips[i] = reelclipbounds::heldToEvent(clip, files.length);
        const bool hasRange = !compilation.clips[i].activeRanges().empty();
        anyRange = anyRange || hasRange;
        // Only the first clip without an active range is remembered. The loop goes on, so a later
        // clip's file errors are reported before this one.
        if (!hasRange && !outside)
            outside = i;
    }
    // When no clip has a range, the whole reel is reported empty instead of naming one clip.
    if (!given.clips.empty() && !anyRange)
        return CompilationExportError{CompilationExportError::emptyComposition, {}, {}};
    if (outside) {
        const CompilationClip &clip = given.clips[*outside];
        // Reports the clip's own In and Out, not the held values.
        return CompilationExportError::makeOutsideEvent(clip.displayName(), clip.inSeconds, clip.outSeconds,
                                                        events.at(clip.eventFolderPath).length);
    }

    const std::vector<CompilationClip> clips = compilation.clips;
    auto composition = std::make_shared<ReelComposition>();
    ReelBuildResult result;
    QImage logo;
    if (settings.burnLogo && services.loadLogoImage)
        logo = services.loadLogoImage();
    result.layout = ReelTimelineLayout::make(compilation);
    const ReelTimelineLayout &layout = result.layout;
    // Negated so that a NaN duration is refused as well.
    if (!(layout.totalDuration() <= reelclipbounds::kLongestReel))
        return CompilationExportError{
            CompilationExportError::reelTooLarge, {}, QStringLiteral("it would last longer than 24 hours")};

    // Placing.
    std::vector<ReelClipMaterial> materials(clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        // Clips alternate between tracks: 0, 2, 4 go on A and 1, 3 on B. Track C is shared by all
        // clips.
        ReelComposition::Track &own = i % 2 == 0 ? composition->trackA() : composition->trackB();
        auto inserted = reelclips::insertClipVideo(clips[i], events.at(clips[i].eventFolderPath), own,
                                                   composition->trackC(), layout.starts[i]);
        if (auto *error = std::get_if<CompilationExportError>(&inserted))
            return *error;
        materials[i].placements = std::get<std::vector<ReelTrackSpan>>(inserted);
    }
    // Negated, so a zero or NaN duration counts as empty.
    if (!(composition->duration() > 0))
        return CompilationExportError{CompilationExportError::emptyComposition, {}, {}};
    // Size and frame rate come from the first piece on track A; with A empty, the composition
    // keeps its own values.
    if (!composition->trackA().pieces.empty()) {
        const MediaInfo info = MediaProbe::probe(composition->trackA().pieces.front().file);
        composition->naturalSize = info.naturalSize;
        composition->nominalFrameRate = info.nominalFrameRate;
    }
    result.renderSize = ReelTimelineLayout::renderSize(composition->naturalSize);

    // Per-clip look and plates.
    for (size_t i = 0; i < clips.size(); ++i) {
        gatherLUT(clips[i], settings, services, materials[i]);
        // Clips without plate tracks get an empty list.
        materials[i].plates = clips[i].plateTracks.value_or(std::vector<PlateTrack>{});
    }

    // Progress text is sent only for exports.
    if (!isPreview && status)
        status(QStringLiteral("Loading telemetry\u2026"));
    reelclipdata::MinuteDurationsByFolder minuteDurations;
    for (const auto &[folder, files] : events)
        minuteDurations.emplace(folder, files.durations);
    std::vector<std::vector<TelemetrySample>> telemetry;
    for (size_t i = 0; i < clips.size(); ++i) {
        telemetry.push_back(reelclipdata::loadClipTelemetry(clips[i], minuteDurations));
        // The samples stay in telemetry for the map panels and are copied once more into shared
        // material.
        materials[i].telemetry = std::make_shared<const std::vector<TelemetrySample>>(telemetry.back());
    }

    ReelWideValues wide;
    wide.speedUnit = settings.speedUnit;
    wide.mapFadeEdges = settings.mapFadeEdges;
    wide.burnLogo = settings.burnLogo;
    wide.logoImage = logo;
    // Gauge symbols are drawn only when some clip burns gauges.
    const bool anyGauge =
        std::any_of(clips.begin(), clips.end(), [](const auto &c) { return c.burnsGauges(); });
    if (anyGauge && services.renderSymbols)
        wide.symbols = services.renderSymbols();

    // Map panels.
    const bool anyMap = std::any_of(clips.begin(), clips.end(), [](const auto &c) { return c.burnMap; });
    // One slot per clip; clips without a map keep null.
    result.mapBoxes.assign(clips.size(), nullptr);
    if (anyMap) {
        reelmappanels::Inputs inputs{clips, telemetry, layout.outputDurations, layout.meanSpeeds,
                                     settings.mapRefreshInterval};
        // For a preview, empty boxes are made now and filled by the background job; mapRenderTask
        // lets the caller wait for or cancel that work.
        if (isPreview) {
            for (size_t i = 0; i < clips.size(); ++i)
                if (clips[i].burnMap)
                    result.mapBoxes[i] = std::make_shared<CompilationMapEntriesBox>();
            auto task = std::make_shared<ReelMapRenderTask>();
            assert(services.pool && "a preview that draws a map is handed a pool");
            services.pool->start(handover::carry(
                [task, boxes = result.mapBoxes, inputs = std::move(inputs), done = task->m_done]() {
                    reelmappanels::renderCompilationMapEntries(boxes, inputs, task->m_cancelled);
                    done->store(true);
                }));
            result.mapRenderTask = task;
        } else {
            if (status)
                status(QStringLiteral("Rendering map\u2026"));
            // Each panel is drawn when the export reaches its step, never all at once.
            // One lookup for the whole reel: its addresses are looked up beside the encoding,
            // which waits for them at most a twentieth of its time, and once a request timed
            // out no clip asks again.
            const std::shared_ptr<RouteAddressLookup> addresses = reelmappanels::exportAddressLookup(
                inputs, std::shared_ptr<ReverseGeocoder>(MapServices::shared().geocoder()), services.cancel,
                5000, RouteAddressLookup::kExportWaitShare);
            // Each box draws its panel when the export reaches it, sharing the one address lookup.
            for (size_t i = 0; i < clips.size(); ++i)
                result.mapBoxes[i] = reelmappanels::exportMapBox(inputs, i, addresses, services.cancel);
        }
    }
    // Material and result point to the same boxes.
    for (size_t i = 0; i < clips.size(); ++i)
        materials[i].mapBox = result.mapBoxes[i];

    if (!isPreview && status)
        status(QStringLiteral("Building composition\u2026"));
    result.instructions = reelinstructions::build(
        clips, layout, materials, wide, composition->trackA().trackID, composition->trackB().trackID);
    // The timescale follows the frame rate read from track A.
    result.frameTimescale = ReelTimelineLayout::frameTimescale(composition->nominalFrameRate);
    result.composition = composition;
    return result;
}

QImage CompilationBuild::loadLogoImage()
{
    return Symbols::namedImage(u"logo_app", 2.0);
}

CompilationBuild::Services CompilationBuild::defaultServices(UserDefaults &defaults)
{
    Services services;
    // Called on the build's thread: what the stores hold in memory is taken here, on theirs.
    services.lutState = LUTEventStore(defaults, EventSidecarStore::shared()).anyThreadLoader();
    services.loadLogoImage = [] { return loadLogoImage(); };
    services.renderSymbols = []() -> std::optional<TelemetrySymbols> { return TelemetrySymbols::render(28); };
    // The library's folders are read from the defaults here; where they are now is worked out on
    // the build's thread.
    services.eventRoots = [bookmarks = librarydefaults::rootBookmarks(defaults)] {
        return bookmarks.searchRoots(FolderBookmark::systemVolumes());
    };
    return services;
}
