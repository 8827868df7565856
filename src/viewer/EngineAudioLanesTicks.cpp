// The audio lanes' per-tick checks while playing and the segments' fade steps.
#include "viewer/EngineAudioLanes.h"

#include "viewer/AudioLaneSync.h"
#include "viewer/SoundtrackMix.h"

#include <algorithm>
#include <cmath>

double EngineAudioLanes::fadeGain(const Fade &f, double engineTime) const
{
    const double since = std::max(engineTime - f.startAt, 0.0);
    const bool muted = f.sfx ? m_host.sfxMuted() : m_host.voiceMuted();
    if (muted)
        return 0.0;
    return f.envelope.gainAt(f.local0 + since);
}

void EngineAudioLanes::segmentFadeTick()
{
    const double now = m_engine.engineTime();
    for (auto it = m_fades.begin(); it != m_fades.end(); ++it) {
        Fade &f = it.value();
        // Before its start the start's own gain stands; a ramp now would replace it.
        const double from = std::max(now, f.startAt);
        if (from > now + kFadeStep)
            continue;
        const double target = fadeGain(f, from + kFadeStep);
        if (std::abs(target - f.last) < 1e-7)
            continue;
        m_engine.setGain(it.key(), target, from + kFadeStep - std::max(now, from), from);
        f.last = target;
    }
}

void EngineAudioLanes::refreshFades(bool sfx)
{
    const AudioMixSettings &a = m_host.audioSettings();
    const auto &segments = sfx ? a.sfxSegments : a.voiceSegments;
    const double now = m_engine.engineTime();
    for (auto it = m_fades.begin(); it != m_fades.end(); ++it) {
        Fade &f = it.value();
        if (f.sfx != sfx)
            continue;
        const auto s = std::find_if(segments.begin(), segments.end(),
                                    [&](const AudioSegment &seg) { return seg.id == f.segment; });
        if (s == segments.end())
            continue;
        const auto fresh = SoundtrackMix::segmentEnvelope(*s, 1, false, m_engine.fileDuration(it.key()));
        f.envelope.fadeOut = fresh.fadeOut;
        f.envelope.fadeEnd = fresh.fadeEnd;
        if (f.startAt > now) {
            // Not begun yet: the start itself takes the new curve.
            f.envelope.fadeIn = fresh.fadeIn;
            f.last = fadeGain(f, f.startAt);
            m_engine.setGain(it.key(), f.last, 0.0, f.startAt);
            continue;
        }
        f.last = fadeGain(f, now + kFadeStep);
        m_engine.setGain(it.key(), f.last, kFadeStep, now);
    }
}

void EngineAudioLanes::tickLane(Lane &lane, bool sfx)
{
    const AudioMixSettings &a = m_host.audioSettings();
    const auto &segments = sfx ? a.sfxSegments : a.voiceSegments;
    if (segments.empty())
        return;
    const double t = m_host.playheadSeconds();
    bool startNeeded = false;
    for (const AudioSegment &s : segments) {
        const auto id = lane.value(s.id, -1);
        if (id <= 0 || scheduledAhead(id))
            continue;
        const auto act = AudioLaneSync::segmentAction(s, t, 1, false);
        const bool active = act.kind == AudioLaneSync::SegmentAction::Play;
        if (!active && m_engine.isPlaying(id)) {
            m_engine.pause(id);
            m_startAt.remove(id);
            m_fades.remove(id);
        } else if (active && !m_engine.isPlaying(id)) {
            const double length = m_engine.fileDuration(id);
            if (!(length > 0 && act.fileTarget >= length))
                startNeeded = true;
        }
    }
    if (startNeeded)
        syncLane(lane, sfx, t, m_engine.engineTime() + kStartLead, kResyncTolerance);
}

bool EngineAudioLanes::pictureMovedOn() const
{
    // Ticks also come while the cameras still seek, with the playhead held where they are going;
    // only a playhead that has left the cued one says the picture runs.
    return std::abs(m_host.playheadSeconds() - m_cuePlayhead) > 0.001;
}

void EngineAudioLanes::syncVoicePlayers()
{
    if (!m_playing)
        return;
    if (!m_pictureRunning) {
        // The picture moves without its start having been announced: start what waited for it.
        if (pictureMovedOn())
            pictureStarted();
        return;
    }
    tickLane(m_voice, false);
}

void EngineAudioLanes::syncSFXPlayers()
{
    if (!m_playing || !m_pictureRunning)
        return;
    tickLane(m_sfx, true);
}

void EngineAudioLanes::syncMusicPlayer()
{
    if (!m_playing || m_music <= 0 || scheduledAhead(m_music))
        return;
    if (!m_pictureRunning) {
        if (pictureMovedOn())
            pictureStarted();
        return;
    }
    const AudioMixSettings &a = m_host.audioSettings();
    const AudioLaneSync::MusicPlacement m{m_host.musicLeadIn(), a.musicTrimFront, a.musicTrimEnd,
                                          a.musicStartOffset};
    const double t = m_host.playheadSeconds();
    const auto here =
        AudioLaneSync::musicPosition(m, t, m_host.timelineSeconds(), m_engine.fileDuration(m_music));
    if (here.outside || !(timelinePace() > 0)) {
        if (m_engine.isPlaying(m_music)) {
            m_engine.pause(m_music);
            m_startAt.remove(m_music);
        }
        return;
    }
    if (!m_engine.isPlaying(m_music))
        syncMusic(t, m_engine.engineTime() + kStartLead, kResyncTolerance);
}

void EngineAudioLanes::resyncMusicIfDrifted()
{
    if (!m_playing || !m_pictureRunning || m_music <= 0 || scheduledAhead(m_music) ||
        !m_engine.isPlaying(m_music))
        return;
    // The picture and the audio device keep time apart; a rate change or a drift past the
    // tolerance brings the music back to the picture.
    applyMusicVolume(m_host.playheadSeconds());
    syncMusic(m_host.playheadSeconds(), m_engine.engineTime() + kStartLead, kMusicDriftTolerance);
}
