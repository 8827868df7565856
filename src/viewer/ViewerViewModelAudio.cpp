// The event's audio mix: made with the model's hooks (playhead, save, undo, waveforms) and
// restored from the sidecar.
#include "viewer/ViewerViewModel.h"

#include "model/EventSidecar.h"
#include "model/EventSidecarStore.h"
#include "platform/GuardedCall.h"
#include "viewer/ViewerAudioFiles.h"

std::unique_ptr<ViewerAudioMix> ViewerViewModel::makeAudioMix()
{
    ViewerAudioMix::Host host{m_lanes, m_env.scheduler};
    host.playheadSeconds = [this] { return EditState::secondsOf(currentTime()); };
    host.isPlaying = [this] { return isPlaying(); };
    host.save = [this](const AudioMixSettings &settings) { m_env.sidecar.saveAudioMix(settings, m_folder); };
    host.recordUndo = [this](const AudioMixSettings &before) {
        UndoEntry e;
        e.kind = UndoEntry::Kind::audio;
        e.audio = before;
        m_history.push(std::move(e));
        notifyStacks();
    };
    host.lanesReplaced = [this](bool voice, bool sfx) {
        if (!m_audioFiles)
            return;
        if (sfx)
            m_audioFiles->clearLaneWaveforms(ViewerAudioFiles::Lane::sfx);
        if (voice)
            m_audioFiles->clearLaneWaveforms(ViewerAudioFiles::Lane::voice);
        m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::voice);
        m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::sfx);
    };
    auto mix = std::make_unique<ViewerAudioMix>(std::move(host));
    connect(mix.get(), &ViewerAudioMix::settingsChanged, this, &ViewerViewModel::audioSettingsChanged);
    return mix;
}

void ViewerViewModel::restoreAudioMix()
{
    // Only the mix is copied: the record may hold megabytes of blur tracks.
    const EventSidecar *sidecar = m_env.sidecar.peek(m_folder);
    if (sidecar && sidecar->audioMix)
        m_audioMix->restore(sidecar->audioMix->applied(EditState::secondsOf(m_duration)));
}

void ViewerViewModel::postLaneCall(void (IAudioLanes::*call)())
{
    // The lanes' rebuilds are asynchronous: they run after the edit returns, and not at all once
    // the model is gone.
    guarded::post(this, [this, call] { (m_lanes.*call)(); });
}
