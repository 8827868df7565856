#include "viewer/ViewerAudioLaneHost.h"

#include "viewer/EditState.h"
#include "viewer/ViewerViewModel.h"

#include <cmath>

const AudioUndoSnapshot &ViewerAudioLaneHost::audioSettings() const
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
    return m_model && m_model->musicMuted();
}
bool ViewerAudioLaneHost::voiceMuted() const
{
    return m_model && m_model->voiceMuted();
}
bool ViewerAudioLaneHost::sfxMuted() const
{
    return m_model && m_model->sfxMuted();
}
double ViewerAudioLaneHost::musicLeadIn() const
{
    return m_model ? m_model->musicLeadIn() : 0.0;
}
double ViewerAudioLaneHost::videoRate() const
{
    if (!m_model)
        return 1.0;
    const auto segment = m_model->currentSegment();
    const double speed = segment && std::isfinite(segment->speed) ? double(segment->speed) : 1.0;
    return double(m_model->rate()) * speed;
}
bool ViewerAudioLaneHost::isRecording() const
{
    return m_model && m_model->isRecording();
}
void ViewerAudioLaneHost::publishVUMeter(float level, float peak) const
{
    if (m_model)
        m_model->setVUMeter(level, peak);
}

void ViewerAudioLaneHost::attach(ViewerViewModel &model, IAudioLanes &lanes)
{
    m_model = &model;
    lanes.rebuildVoicePlayers();
    lanes.rebuildSfxPlayers();
    lanes.seekMusicPlayer();
}
