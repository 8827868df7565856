/*
 * ViewerAudioLaneHost gives the audio lanes the model's settings, folder, playhead, timeline
 * length, mute flags, lead-in, rate and recording flag, and passes their VU meter and messages
 * back into the model's audio state. Before attach, every getter returns a neutral default (empty
 * settings, empty folder, 0, false, rate 1), and the publishers do nothing.
 */
#include "viewer/ViewerAudioLaneHost.h"

#include "viewer/EditState.h"
#include "viewer/ViewerViewModel.h"

const AudioMixSettings &ViewerAudioLaneHost::audioSettings() const
{
    return m_model ? m_model->audioSettings() : m_empty;
}
QString ViewerAudioLaneHost::folder() const
{
    return m_model ? m_model->folderURL() : QString();
}
double ViewerAudioLaneHost::playheadSeconds() const
{
    return m_model ? EditState::secondsOf(m_model->currentTime()) : 0.0;
}
double ViewerAudioLaneHost::timelineSeconds() const
{
    return m_model ? EditState::secondsOf(m_model->duration()) : 0.0;
}
bool ViewerAudioLaneHost::musicMuted() const
{
    return m_model && m_model->audioMix().musicMuted();
}
bool ViewerAudioLaneHost::voiceMuted() const
{
    return m_model && m_model->audioMix().voiceMuted();
}
bool ViewerAudioLaneHost::sfxMuted() const
{
    return m_model && m_model->audioMix().sfxMuted();
}
double ViewerAudioLaneHost::musicLeadIn() const
{
    return m_model ? m_model->audioMix().musicLeadIn() : 0.0;
}
double ViewerAudioLaneHost::timelineRate() const
{
    return m_model ? double(m_model->rate()) : 1.0;
}
bool ViewerAudioLaneHost::isRecording() const
{
    return m_model && m_model->audioState().isRecording();
}
void ViewerAudioLaneHost::publishVUMeter(float level, float peak) const
{
    if (m_model)
        m_model->audioState().setVUMeter(level, peak);
}

void ViewerAudioLaneHost::publishLaneMessage(const QString &message) const
{
    if (m_model)
        m_model->audioState().setAudioLaneError(message);
}

// The model is set before the lanes rebuild, so any call back into these getters during the
// rebuild sees the model rather than the defaults.
void ViewerAudioLaneHost::attach(ViewerViewModel &model, IAudioLanes &lanes)
{
    m_model = &model;
    lanes.rebuildVoicePlayers();
    lanes.rebuildSfxPlayers();
    lanes.seekMusicPlayer();
}
