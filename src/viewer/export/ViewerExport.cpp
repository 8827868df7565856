#include "viewer/export/ViewerExport.h"

#include "model/CameraLabels.h"
#include "platform/UserDefaults.h"
#include "viewer/CameraRig.h"
#include "viewer/SoundtrackMix.h"
#include "viewer/ViewerViewModel.h"

EventExportInputs exportInputs(ViewerViewModel &model)
{
    EventExportInputs in;
    in.folder = model.folderURL();
    in.cameraSources = model.cameraSources();
    in.segments = model.editSegments();
    in.sourceDuration = model.sourceDuration();
    in.timelineDuration = model.duration();
    // The export's own thread decodes what the track does not hold.
    in.telemetryStillArriving = !model.isTelemetryComplete();
    in.telemetry = model.telemetryTrack();
    // Until the cameras are probed the viewer's rate is a stand-in: the export then learns the
    // rate from the files itself.
    in.cachedFrameRate = model.cameraRig().frameRates().empty() ? 0.0f : model.cachedFrameRate();
    in.cachedVideoSize = model.cachedVideoSize();
    in.hasAutopilotTier = model.hasAutopilotTier();
    in.badgeImage = loadExportBadgeImage();
    return in;
}

QImage loadExportBadgeImage()
{
    // The logo artwork drawn at the badge's size class; SVG keeps it crisp at any export size.
    // Parsed once for the program: every export after the first takes the same (shared, never
    // written) picture without parsing the SVG on the thread that starts it.
    static const QImage badge(QStringLiteral(":/artwork/logo.svg"));
    return badge;
}

ExportDialogState::Inputs exportDialogInputs(const ViewerViewModel &model, const UserDefaults &settings)
{
    auto flag = [&](const char *key, bool fallback) {
        return settings.boolValue(QString::fromLatin1(key)).value_or(fallback);
    };
    ExportDialogState::Inputs in;
    in.segments = model.editSegments();
    in.duration = model.duration();
    in.playhead = model.currentTime();
    in.plateTracks = model.plateTracks();
    in.telemetry = model.telemetryTrack();
    in.inPoint = model.inPoint();
    in.outPoint = model.outPoint();
    in.activeLUT = model.lutState().activeLUT();
    in.lutBypassed = flag("lutBypassed", false);
    in.showHUD = flag("showHUD", false);
    in.showTelemetryBar = flag("showTelemetryBar", true);
    in.showGMeter = flag("showGMeter", true);
    in.showZBounce = flag("showZBounce", true);
    in.showEnergyBar = flag("showEnergyBar", true);
    in.showMap = flag("showMap", true);
    in.showTimestamp = flag("showTimestamp", true);
    if (const auto unit = settings.string(QStringLiteral("speedUnit")))
        in.speedUnit = SpeedUnit::fromRawValue(*unit).value_or(SpeedUnit::auto_);
    in.audioMix = exportAudioMix(model);
    const auto &sequences = model.cameraSources().sequences;
    for (const QString &label : CameraLabels::all())
        if (const auto it = sequences.find(label); it != sequences.end() && !it->second.isEmpty())
            in.cameraLabels.append(label);
    in.storedChosenCameras = model.storedExportCameras();
    return in;
}

std::optional<AudioMixState> exportAudioMix(const ViewerViewModel &model)
{
    AudioMixState mix = AudioMixState::stored(model.audioSettings());
    // What the viewer lets be heard: a muted lane is left out. A muted voice-over lane keeps its
    // clips at no volume, so the music still ducks under them as it does in the viewer.
    if (model.audioMix().musicMuted())
        mix.musicFilePath.reset();
    if (model.audioMix().voiceMuted())
        mix.voiceVolume = 0;
    if (model.audioMix().sfxMuted())
        mix.sfxVolume = 0;
    if (!SoundtrackMix::hasSound(mix))
        return std::nullopt;
    return mix;
}
