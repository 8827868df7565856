// The event's audio: the mix and the clip edits, made with the model's hooks (playhead, save,
// undo, waveforms) and restored from the sidecar; the audio state; the audio files, made on
// first use with the lanes' player rebuilds as hooks.
#include "viewer/ViewerViewModel.h"

#include "model/EventSidecar.h"
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "viewer/ViewerAudioFiles.h"

// The mix is made first because the clips' host holds a reference to it; the clips and the state
// come after, and each signal is forwarded as the model's own.
void ViewerViewModel::makeAudio()
{
    // The mix reaches the model only through these hooks: the playhead and play state to read, the
    // sidecar save for this folder, and the undo record that takes the mix as it was before a
    // change.
    ViewerAudioMix::Host host{
        .lanes = m_lanes,
        .scheduler = m_env.scheduler,
        .saveDelay = kSaveDelay,
        .playheadSeconds = [this] { return EditState::secondsOf(currentTime()); },
        .isPlaying = [this] { return isPlaying(); },
        .save = [this](const AudioMixSettings &settings) { m_env.sidecar.saveAudioMix(settings, m_folder); },
        .recordUndo = [this](const AudioMixSettings &before) { m_edits->recordAudioUndo(before); },
        .lanesReplaced =
            [this](bool voice, bool sfx) {
                // Before the audio files exist there are no waveforms to refresh; audioFiles()
                // loads both lanes when it first makes them.
                if (!m_audioFiles)
                    return;
                // Only a replaced lane loses its old waveforms, but both lanes are asked to load
                // afterwards.
                if (sfx)
                    m_audioFiles->clearLaneWaveforms(ViewerAudioFiles::Lane::sfx);
                if (voice)
                    m_audioFiles->clearLaneWaveforms(ViewerAudioFiles::Lane::voice);
                m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::voice);
                m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::sfx);
            },
    };
    m_audioMix = std::make_unique<ViewerAudioMix>(std::move(host));
    connect(m_audioMix.get(), &ViewerAudioMix::settingsChanged, this, &ViewerViewModel::audioSettingsChanged);
    // The clips take the mix by reference, so the mix must outlive them; the duration hook gives
    // the event's length in seconds.
    m_audioClips = std::make_unique<ViewerAudioClips>(
        ViewerAudioClips::Host{*m_audioMix, m_lanes, [this] { return EditState::secondsOf(duration()); },
                               [this] { return isPlaying(); }});
    m_audioState = std::make_unique<ViewerAudioState>(
        ViewerAudioState::Host{m_lanes, [this] { return EditState::secondsOf(currentTime()); }});
    connect(m_audioState.get(), &ViewerAudioState::vuMeterChanged, this, &ViewerViewModel::vuMeterChanged);
    connect(m_audioState.get(), &ViewerAudioState::changed, this, &ViewerViewModel::audioStateChanged);
}

void ViewerViewModel::restoreAudioMix()
{
    // Only the mix is copied: the record may hold megabytes of blur tracks.
    const EventSidecar *sidecar = m_env.sidecar.peek(m_folder);
    // With no record, or a record without a mix, the current mix is left as it is; otherwise the
    // stored mix is applied against the event's duration in seconds before it is restored.
    if (sidecar && sidecar->audioMix)
        m_audioMix->restore(sidecar->audioMix->applied(EditState::secondsOf(duration())));
}

ViewerAudioFiles &ViewerViewModel::audioFiles()
{
    // Made once, on the first call; each later call returns the same object.
    if (!m_audioFiles) {
        ViewerAudioFiles::LaneHooks hooks;
        hooks.rebuildVoicePlayers = [this] { m_lanes.rebuildVoicePlayers(); };
        hooks.rebuildSfxPlayers = [this] { m_lanes.rebuildSfxPlayers(); };
        m_audioFiles = std::make_shared<ViewerAudioFiles>(*this, m_env.scheduler, m_env.pools.general(),
                                                          std::move(hooks));
        // A new object starts with no waveforms, so the music and both lanes are loaded right
        // away.
        m_audioFiles->loadMusicWaveform();
        m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::voice);
        m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::sfx);
    }
    return *m_audioFiles;
}
