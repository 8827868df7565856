// The model's audio-file services: made on first use, with the lanes' player rebuilds as hooks.
#include "viewer/ViewerAudioFiles.h"
#include "viewer/ViewerViewModel.h"

ViewerAudioFiles &ViewerViewModel::audioFiles()
{
    if (!m_audioFiles) {
        ViewerAudioFiles::LaneHooks hooks;
        hooks.rebuildVoicePlayers = [this] { m_lanes.rebuildVoicePlayers(); };
        hooks.rebuildSfxPlayers = [this] { m_lanes.rebuildSfxPlayers(); };
        m_audioFiles = std::make_shared<ViewerAudioFiles>(*this, m_env.scheduler, std::move(hooks));
        m_audioFiles->loadMusicWaveform();
        m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::voice);
        m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::sfx);
    }
    return *m_audioFiles;
}
