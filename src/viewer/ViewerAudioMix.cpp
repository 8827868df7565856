/*
 * Keeps the open event's mix settings and routes every change through the same path: a setter
 * rejects non-finite input, stores the value in m_settings, brings the lanes in line, then calls
 * changed(). changed() emits settingsChanged() and re-arms two debouncers, one that saves
 * m_settings and one that records an undo step against m_undoBaseline. apply() and restore()
 * replay a whole settings value through those setters. No undo step can be recorded until apply()
 * or resetUndoBaseline() has set a baseline. Gestures hold back the undo debounce so that a whole
 * drag becomes one step.
 */
#include "viewer/ViewerAudioMix.h"

#include "model/AudioMixField.h"
#include "model/AudioSettingsCheck.h"
#include "platform/GuardedCall.h"
#include "viewer/AudioLaneEdits.h"
#include "viewer/IAudioLanes.h"
#include "viewer/WaveformExtractor.h"

#include <cmath>
#include <utility>

namespace
{
// Gives the key used to tell whether the music file changed: none for an empty URL, the
// standardized local path for a file URL, and the URL text otherwise. Both sides of the comparison
// in setMusicURL are then in the same form.
std::optional<QString> loadedMusicPath(const QUrl &url)
{
    if (url.isEmpty())
        return std::nullopt;
    return url.isLocalFile() ? WaveformExtractor::standardizedPath(url.toLocalFile()) : url.toString();
}
} // namespace

ViewerAudioMix::ViewerAudioMix(Host host, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_save(m_host.scheduler, m_host.saveDelay),
      m_undo(m_host.scheduler, m_host.saveDelay)
{
}

ViewerAudioMix::~ViewerAudioMix() = default;

// Both lambdas read m_settings when they fire, not when they are triggered, so a burst of changes
// saves and records only the latest state. While a gesture is open the undo debounce is not
// re-armed, and endGesture() records the step instead.
void ViewerAudioMix::changed()
{
    emit settingsChanged();
    m_save.trigger([this] { m_host.save(m_settings); });
    if (!m_gestureOpen)
        m_undo.trigger([this] { recordUndoIfChanged(); });
}

// The member-function pointer lets one helper post any of the lanes' parameterless rebuilds.
void ViewerAudioMix::postLaneCall(void (IAudioLanes::*call)())
{
    // The lanes' rebuilds are asynchronous: they run after the setter returns, and not at all
    // once the mix is gone.
    guarded::post(this, [this, call] { (m_host.lanes.*call)(); });
}

void ViewerAudioMix::applyMusicVolume()
{
    if (m_host.lanes.hasMusicPlayer())
        m_host.lanes.applyMusicVolume(m_host.playheadSeconds());
}

// --- Settings ---

void ViewerAudioMix::set(double AudioMixSettings::*field, double value)
{
    // A member that is missing from kAudioMixFields yields no field entry, so nothing is stored
    // and no signal is sent.
    const AudioMixField *f = audioMixField(field);
    if (!f || !std::isfinite(value))
        return; // a NaN or infinity never becomes a setting
    m_settings.*field = value;
    IAudioLanes &lanes = m_host.lanes;
    // The field's part decides how the lanes catch up. Volume and envelope parts are applied at
    // once, while fade and placement parts need rebuilds, which are posted.
    switch (f->part) {
    case AudioMixPart::musicVolume:
        applyMusicVolume();
        break;
    case AudioMixPart::musicFades:
        postLaneCall(&IAudioLanes::rebuildMusicAudioMix);
        break;
    case AudioMixPart::musicPlacement:
        postLaneCall(&IAudioLanes::updateMusicPlaybackEnd);
        postLaneCall(&IAudioLanes::rebuildMusicAudioMix);
        // Placement moves where the music plays, so while playing the players are re-synced now
        // instead of waiting for the posted rebuilds.
        if (m_host.isPlaying())
            lanes.syncAudioPlayers();
        break;
    case AudioMixPart::musicEnvelope:
        lanes.refreshMusicEnvelope();
        break;
    case AudioMixPart::voiceVolume:
        lanes.applyVoiceVolumes();
        break;
    case AudioMixPart::voiceFades:
        postLaneCall(&IAudioLanes::rebuildVoiceAudioMixes);
        break;
    case AudioMixPart::sfxVolume:
        lanes.applySfxVolumes();
        break;
    case AudioMixPart::sfxFades:
        postLaneCall(&IAudioLanes::rebuildSfxAudioMixes);
        break;
    }
    // Called once per set, so apply()'s loop re-arms the debouncers once per field, and only the
    // last trigger fires.
    changed();
}

void ViewerAudioMix::setMusicURL(const QUrl &url)
{
    const std::optional<QString> path = loadedMusicPath(url);
    if (path) {
        // A shorter song would play nothing at all with the old file's trims. They go back to 0
        // before the file changes, so the placement armed by the chooser places the new file as
        // the first was placed.
        if (m_lastLoadedMusicPath && *m_lastLoadedMusicPath != *path) {
            for (auto field : {&AudioMixSettings::musicFadeIn, &AudioMixSettings::musicFadeOut,
                               &AudioMixSettings::musicTrimEnd, &AudioMixSettings::musicTrimFront,
                               &AudioMixSettings::musicStartOffset})
                set(field, 0);
        }
        m_lastLoadedMusicPath = path;
    }
    // An empty URL leaves the last loaded path as it was, but the player is still reloaded with it
    // and the URL is stored.
    m_host.lanes.reloadMusicPlayer(url);
    m_settings.musicURL = url;
    changed();
}

void ViewerAudioMix::setMusicAlignMode(AudioAlignMode mode)
{
    m_settings.musicAlignMode = mode;
    if (m_host.isPlaying())
        m_host.lanes.syncAudioPlayers();
    changed();
}

void ViewerAudioMix::setMusicDuckingEnabled(bool on)
{
    m_settings.musicDuckingEnabled = on;
    m_host.lanes.refreshMusicEnvelope();
    changed();
}

void ViewerAudioMix::setMusicKeyframes(const std::vector<MusicVolumeKeyframe> &keyframes)
{
    if (!AudioSettingsCheck::allFinite(keyframes))
        return;
    m_settings.musicKeyframes = keyframes;
    m_host.lanes.refreshMusicEnvelope();
    changed();
}

void ViewerAudioMix::setVoiceSegments(const std::vector<AudioSegment> &segments)
{
    if (!AudioSettingsCheck::allFinite(segments))
        return;
    m_settings.voiceSegments = segments;
    m_host.lanes.refreshMusicEnvelope(); // the ducking follows the voice-overs
    changed();
}

void ViewerAudioMix::setSfxSegments(const std::vector<AudioSegment> &segments)
{
    if (!AudioSettingsCheck::allFinite(segments))
        return;
    m_settings.sfxSegments = segments;
    changed();
}

void ViewerAudioMix::setMusicVolumeFromLane(double volume)
{
    // volumeFromLane decides both values; the duck depth is only written when it returns one.
    const AudioLaneEdits::VolumeDrag drag = AudioLaneEdits::volumeFromLane(m_settings, volume);
    set(&AudioMixSettings::musicVolume, drag.musicVolume);
    if (drag.duckReduction)
        set(&AudioMixSettings::musicDuckReduction, *drag.duckReduction);
}

void ViewerAudioMix::apply(const AudioMixSettings &s)
{
    // The file goes first because a different file zeroes the trims and fades. The loop below then
    // writes the values from `s` over those zeros, and would lose them if the order were reversed.
    if (s.musicURL != m_settings.musicURL)
        setMusicURL(s.musicURL);
    for (const AudioMixField &f : kAudioMixFields)
        set(f.setting, s.*f.setting);
    setMusicAlignMode(s.musicAlignMode);
    setMusicDuckingEnabled(s.musicDuckingEnabled);
    setMusicKeyframes(s.musicKeyframes);
    // Each comparison is taken before its setter runs, so the flag tells the host whether that
    // lane's list was replaced.
    const bool sfxReplaced = s.sfxSegments != m_settings.sfxSegments;
    if (sfxReplaced) {
        setSfxSegments(s.sfxSegments);
        m_host.lanes.rebuildSfxPlayers();
    }
    const bool voiceReplaced = s.voiceSegments != m_settings.voiceSegments;
    if (voiceReplaced) {
        setVoiceSegments(s.voiceSegments);
        m_host.lanes.rebuildVoicePlayers();
    }
    m_host.lanesReplaced(voiceReplaced, sfxReplaced);
    m_host.lanes.refreshMusicEnvelope();
    // Once every value has been taken, the baseline equals m_settings, so the undo debounce armed
    // by these setters finds no difference and records no step for the apply itself.
    m_undoBaseline = s;
}

void ViewerAudioMix::restore(const AudioMixSettings &stored)
{
    // Copying the URL first makes apply() see no change of file. It therefore neither resets the
    // stored trims nor reloads the player, and loadOpeningMusic() does the loading.
    m_settings.musicURL = stored.musicURL;
    apply(stored);
    // apply() rebuilds only the lanes that differ, so both are rebuilt here regardless.
    m_host.lanes.rebuildVoicePlayers();
    m_host.lanes.rebuildSfxPlayers();
}

void ViewerAudioMix::loadOpeningMusic()
{
    // Marks the opening file as loaded, so that choosing the same file again keeps its stored
    // placement.
    m_lastLoadedMusicPath = loadedMusicPath(m_settings.musicURL);
    m_host.lanes.reloadMusicPlayer(m_settings.musicURL);
}

// --- Mutes and lead-in ---

void ViewerAudioMix::setMusicMuted(bool muted)
{
    m_musicMuted = muted;
    applyMusicVolume();
    emit settingsChanged();
}

void ViewerAudioMix::setVoiceMuted(bool muted)
{
    m_voiceMuted = muted;
    m_host.lanes.applyVoiceVolumes();
    emit settingsChanged();
}

void ViewerAudioMix::setSfxMuted(bool muted)
{
    m_sfxMuted = muted;
    m_host.lanes.applySfxVolumes();
    emit settingsChanged();
}

void ViewerAudioMix::setMusicLeadIn(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    m_musicLeadIn = seconds;
    // The lead-in moves where the music's playback ends, so that end is recomputed in a posted
    // task.
    postLaneCall(&IAudioLanes::updateMusicPlaybackEnd);
    emit settingsChanged();
}

// --- Save and undo ---

void ViewerAudioMix::saveSoon()
{
    m_save.trigger([this] { m_host.save(m_settings); });
}

void ViewerAudioMix::flushSave()
{
    m_save.flush();
}

void ViewerAudioMix::recordUndoIfChanged()
{
    // Nothing is recorded without a baseline or when nothing differs. std::exchange moves the
    // baseline up to the current settings and hands the old one to the host as the state the step
    // restores.
    if (!m_undoBaseline || *m_undoBaseline == m_settings)
        return;
    const AudioMixSettings before = *std::exchange(m_undoBaseline, m_settings);
    m_host.recordUndo(before);
}

void ViewerAudioMix::resetUndoBaseline()
{
    m_undoBaseline = m_settings;
}

void ViewerAudioMix::beginGesture()
{
    // The pending debounce is cancelled and its changes recorded now, so changes made before the
    // gesture do not merge into the gesture's step.
    m_undo.cancel();
    recordUndoIfChanged();
    m_gestureOpen = true;
}

void ViewerAudioMix::endGesture()
{
    if (!m_gestureOpen)
        return;
    m_gestureOpen = false;
    recordUndoIfChanged();
}
