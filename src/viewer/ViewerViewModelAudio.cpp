// The audio settings of the event: their setters with the observers that keep the lanes in
// line, the restore from the sidecar, the debounced save and the audio undo steps.
#include "viewer/ViewerViewModel.h"

#include "model/EventSidecar.h"
#include "model/EventSidecarStore.h"
#include "platform/GuardedCall.h"
#include "viewer/AudioSettingsCheck.h"
#include "viewer/ViewerAudioFiles.h"
#include "viewer/WaveformExtractor.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

void ViewerViewModel::postLaneCall(void (IAudioLanes::*call)())
{
    // The lanes' rebuilds are asynchronous: they run after the setter returns, and not at all
    // once the model is gone.
    guarded::post(this, [this, call] { (m_lanes.*call)(); });
}

void ViewerViewModel::audioChanged()
{
    emit audioSettingsChanged();
    m_audioSave.trigger([this] { saveAudioMixNow(); });
    if (!m_audioGestureOpen)
        m_audioUndo.trigger([this] { recordAudioUndoIfChanged(); });
}

void ViewerViewModel::beginAudioGesture()
{
    m_audioUndo.cancel();
    recordAudioUndoIfChanged();
    m_audioGestureOpen = true;
}

void ViewerViewModel::endAudioGesture()
{
    if (!m_audioGestureOpen)
        return;
    m_audioGestureOpen = false;
    recordAudioUndoIfChanged();
}

void ViewerViewModel::saveAudioMixNow()
{
    m_env.sidecar.saveAudioMix(m_audio.toMixSource(), m_folder);
}

void ViewerViewModel::recordAudioUndoIfChanged()
{
    if (!m_audioUndoBaseline || *m_audioUndoBaseline == m_audio)
        return;
    UndoEntry e;
    e.kind = UndoEntry::Kind::audio;
    e.audio = *m_audioUndoBaseline;
    m_history.push(std::move(e));
    m_audioUndoBaseline = m_audio;
    notifyStacks();
}

void ViewerViewModel::applyAudioUndoSnapshot(const AudioUndoSnapshot &s)
{
    // Every value through its setter, so its reactions run as for a user's change; the music
    // file and the two segment lanes only when they differ, so an undo of a volume change keeps
    // the loaded music, the players and the waveforms.
    if (s.musicURL != m_audio.musicURL)
        setMusicURL(s.musicURL);
    setMusicVolume(s.musicVolume);
    setMusicFadeIn(s.musicFadeIn);
    setMusicFadeOut(s.musicFadeOut);
    setMusicStartOffset(s.musicStartOffset);
    setMusicTrimFront(s.musicTrimFront);
    setMusicTrimEnd(s.musicTrimEnd);
    setMusicAlignMode(s.musicAlignMode);
    setMusicDuckingEnabled(s.musicDuckingEnabled);
    setMusicDuckReduction(s.musicDuckReduction);
    setMusicDuckFade(s.musicDuckFade);
    setMusicKeyframes(s.musicKeyframes);
    setVoiceVolume(s.voiceVolume);
    setVoiceFadeIn(s.voiceFadeIn);
    setVoiceFadeOut(s.voiceFadeOut);
    setSfxVolume(s.sfxVolume);
    setSfxFadeIn(s.sfxFadeIn);
    setSfxFadeOut(s.sfxFadeOut);
    if (s.sfxSegments != m_audio.sfxSegments) {
        setSfxSegments(s.sfxSegments);
        if (m_audioFiles)
            m_audioFiles->clearLaneWaveforms(ViewerAudioFiles::Lane::sfx);
        m_lanes.rebuildSfxPlayers();
    }
    if (s.voiceSegments != m_audio.voiceSegments) {
        setVoiceSegments(s.voiceSegments);
        if (m_audioFiles)
            m_audioFiles->clearLaneWaveforms(ViewerAudioFiles::Lane::voice);
        m_lanes.rebuildVoicePlayers();
    }
    if (m_audioFiles) {
        m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::voice);
        m_audioFiles->loadLaneWaveforms(ViewerAudioFiles::Lane::sfx);
    }
    m_lanes.refreshMusicEnvelope();
    m_audioUndoBaseline = s;
}

void ViewerViewModel::restoreAudioMix()
{
    // Only the mix is copied: the record may hold megabytes of blur tracks.
    const EventSidecar *sidecar = m_env.sidecar.peek(m_folder);
    if (!sidecar || !sidecar->audioMix)
        return;
    const AudioMixState mix = *sidecar->audioMix;
    const double timeline = EditState::secondsOf(m_duration);
    setMusicVolume(mix.musicVolume);
    setMusicFadeIn(mix.musicFadeIn);
    setMusicFadeOut(mix.musicFadeOut);
    setMusicStartOffset(std::min(std::max(mix.musicStartOffset, 0.0), timeline));
    setMusicAlignMode(mix.musicAlignMode);
    setMusicTrimEnd(mix.musicTrimEnd.value_or(0));
    setMusicTrimFront(mix.musicTrimFront.value_or(0));
    const bool ducking = mix.musicDuckingEnabled.value_or(false);
    setMusicDuckingEnabled(ducking);
    // Older files stored 0.5 and 0.4 as untouched defaults while ducking was off.
    if (ducking) {
        setMusicDuckReduction(mix.musicDuckReduction.value_or(0.75));
        setMusicDuckFade(mix.musicDuckFade.value_or(0.7));
    } else {
        const auto r = mix.musicDuckReduction;
        const auto f = mix.musicDuckFade;
        setMusicDuckReduction(!r || *r == 0.5 ? 0.75 : *r);
        setMusicDuckFade(!f || *f == 0.4 ? 0.7 : *f);
    }
    setMusicKeyframes(
        AudioSettingsCheck::finiteOnly(mix.musicKeyframes.value_or(std::vector<MusicVolumeKeyframe>{})));
    if (mix.musicFilePath) {
        m_audio.musicURL = QUrl::fromLocalFile(*mix.musicFilePath);
        audioChanged();
    }
    setVoiceVolume(mix.voiceVolume);
    setVoiceFadeIn(mix.voiceFadeIn);
    setVoiceFadeOut(mix.voiceFadeOut);
    std::vector<AudioSegment> voices = mix.voiceSegments;
    if (voices.empty() && mix.voiceFilePath) {
        AudioSegment single;
        single.id = QUuid::createUuid();
        single.relativePath = *mix.voiceFilePath;
        single.startOffset = mix.voiceStartOffset;
        voices.push_back(single);
    }
    // Values read from the event folder are outside input: a segment or keyframe carrying a NaN
    // or an infinity is dropped, and the setters refuse such single values (the default stays).
    setVoiceSegments(AudioSettingsCheck::finiteOnly(voices));
    setSfxSegments(AudioSettingsCheck::finiteOnly(mix.sfxSegments.value_or(std::vector<AudioSegment>{})));
    setSfxVolume(mix.sfxVolume.value_or(1.0));
    setSfxFadeIn(mix.sfxFadeIn.value_or(0));
    setSfxFadeOut(mix.sfxFadeOut.value_or(0));
    m_lanes.rebuildVoicePlayers();
    m_lanes.rebuildSfxPlayers();
}

// --- Setters and their observers ---

namespace
{
std::optional<QString> loadedMusicPath(const QUrl &url)
{
    if (url.isEmpty())
        return std::nullopt;
    return url.isLocalFile() ? WaveformExtractor::standardizedPath(url.toLocalFile()) : url.toString();
}
} // namespace

void ViewerViewModel::loadOpeningMusic()
{
    m_lastLoadedMusicPath = loadedMusicPath(m_audio.musicURL);
    m_lanes.reloadMusicPlayer(m_audio.musicURL);
}

void ViewerViewModel::setMusicURL(const QUrl &url)
{
    const std::optional<QString> path = loadedMusicPath(url);
    if (path) {
        // Another file replaces the one loaded: the old file's fades, trims and offset mean
        // nothing for it (a shorter song would play nothing at all). They go back to 0 before
        // the file changes, so the placement armed by the chooser places the new file as the
        // first was placed.
        if (m_lastLoadedMusicPath && *m_lastLoadedMusicPath != *path) {
            setMusicFadeIn(0);
            setMusicFadeOut(0);
            setMusicTrimEnd(0);
            setMusicTrimFront(0);
            setMusicStartOffset(0);
        }
        m_lastLoadedMusicPath = path;
    }
    m_lanes.reloadMusicPlayer(url);
    m_audio.musicURL = url;
    audioChanged();
}

void ViewerViewModel::setMusicVolume(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.musicVolume = v;
    if (m_lanes.hasMusicPlayer())
        m_lanes.applyMusicVolume(EditState::secondsOf(m_currentTime));
    audioChanged();
}

void ViewerViewModel::setMusicMuted(bool v)
{
    m_musicMuted = v;
    if (m_lanes.hasMusicPlayer())
        m_lanes.applyMusicVolume(EditState::secondsOf(m_currentTime));
    emit audioSettingsChanged();
}

void ViewerViewModel::setMusicFadeIn(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.musicFadeIn = v;
    postLaneCall(&IAudioLanes::rebuildMusicAudioMix);
    audioChanged();
}

void ViewerViewModel::setMusicFadeOut(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.musicFadeOut = v;
    postLaneCall(&IAudioLanes::rebuildMusicAudioMix);
    audioChanged();
}

void ViewerViewModel::setMusicStartOffset(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.musicStartOffset = v;
    postLaneCall(&IAudioLanes::updateMusicPlaybackEnd);
    postLaneCall(&IAudioLanes::rebuildMusicAudioMix);
    if (m_isPlaying)
        m_lanes.syncAudioPlayers();
    audioChanged();
}

void ViewerViewModel::setMusicTrimEnd(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.musicTrimEnd = v;
    postLaneCall(&IAudioLanes::updateMusicPlaybackEnd);
    postLaneCall(&IAudioLanes::rebuildMusicAudioMix);
    if (m_isPlaying)
        m_lanes.syncAudioPlayers();
    audioChanged();
}

void ViewerViewModel::setMusicTrimFront(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.musicTrimFront = v;
    postLaneCall(&IAudioLanes::updateMusicPlaybackEnd);
    postLaneCall(&IAudioLanes::rebuildMusicAudioMix);
    if (m_isPlaying)
        m_lanes.syncAudioPlayers();
    audioChanged();
}

void ViewerViewModel::setMusicAlignMode(AudioAlignMode v)
{
    m_audio.musicAlignMode = v;
    if (m_isPlaying)
        m_lanes.syncAudioPlayers();
    audioChanged();
}

void ViewerViewModel::setMusicLeadIn(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_musicLeadIn = v;
    postLaneCall(&IAudioLanes::updateMusicPlaybackEnd);
    emit audioSettingsChanged();
}

void ViewerViewModel::setMusicDuckingEnabled(bool v)
{
    m_audio.musicDuckingEnabled = v;
    m_lanes.refreshMusicEnvelope();
    audioChanged();
}

void ViewerViewModel::setMusicDuckReduction(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.musicDuckReduction = v;
    m_lanes.refreshMusicEnvelope();
    audioChanged();
}

void ViewerViewModel::setMusicDuckFade(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.musicDuckFade = v;
    m_lanes.refreshMusicEnvelope();
    audioChanged();
}

void ViewerViewModel::setMusicKeyframes(const std::vector<MusicVolumeKeyframe> &v)
{
    if (!AudioSettingsCheck::allFinite(v))
        return;
    m_audio.musicKeyframes = v;
    m_lanes.refreshMusicEnvelope();
    audioChanged();
}

void ViewerViewModel::setVoiceSegments(const std::vector<AudioSegment> &v)
{
    if (!AudioSettingsCheck::allFinite(v))
        return;
    m_audio.voiceSegments = v;
    m_lanes.refreshMusicEnvelope();
    audioChanged();
}

void ViewerViewModel::setVoiceVolume(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.voiceVolume = v;
    m_lanes.applyVoiceVolumes();
    audioChanged();
}

void ViewerViewModel::setVoiceMuted(bool v)
{
    m_voiceMuted = v;
    m_lanes.applyVoiceVolumes();
    emit audioSettingsChanged();
}

void ViewerViewModel::setVoiceFadeIn(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.voiceFadeIn = v;
    postLaneCall(&IAudioLanes::rebuildVoiceAudioMixes);
    audioChanged();
}

void ViewerViewModel::setVoiceFadeOut(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.voiceFadeOut = v;
    postLaneCall(&IAudioLanes::rebuildVoiceAudioMixes);
    audioChanged();
}

void ViewerViewModel::setSfxSegments(const std::vector<AudioSegment> &v)
{
    if (!AudioSettingsCheck::allFinite(v))
        return;
    m_audio.sfxSegments = v;
    audioChanged();
}

void ViewerViewModel::setSfxVolume(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.sfxVolume = v;
    m_lanes.applySfxVolumes();
    audioChanged();
}

void ViewerViewModel::setSfxMuted(bool v)
{
    m_sfxMuted = v;
    m_lanes.applySfxVolumes();
    emit audioSettingsChanged();
}

void ViewerViewModel::setSfxFadeIn(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.sfxFadeIn = v;
    postLaneCall(&IAudioLanes::rebuildSfxAudioMixes);
    audioChanged();
}

void ViewerViewModel::setSfxFadeOut(double v)
{
    if (!std::isfinite(v))
        return; // a NaN or infinity never becomes a setting
    m_audio.sfxFadeOut = v;
    postLaneCall(&IAudioLanes::rebuildSfxAudioMixes);
    audioChanged();
}
