#include "viewer/EngineAudioLanes.h"

#include "viewer/AudioLaneSync.h"
#include "viewer/MusicGain.h"

#include <QDir>

#include <cmath>
#include <limits>

EngineAudioLanes::EngineAudioLanes(AudioEngine &engine, const AudioLaneHost &host, QObject *parent)
    : QObject(parent), m_engine(engine), m_host(host)
{
    m_envelope.setInterval(33);
    connect(&m_envelope, &QTimer::timeout, this, &EngineAudioLanes::musicEnvelopeTick);
    m_vuTimer.setInterval(16);
    connect(&m_vuTimer, &QTimer::timeout, this, &EngineAudioLanes::updateVUMeter);
}

void EngineAudioLanes::startVUMeterTimer()
{
    m_playing = true;
    m_vuTimer.start();
}

void EngineAudioLanes::stopVUMeter()
{
    m_playing = false;
    m_vuTimer.stop();
    m_vu.reset();
    emit vuMeterChanged();
}

void EngineAudioLanes::updateVUMeter()
{
    const double now = m_engine.engineTime();
    auto fresh = [now](const AudioMeterContext &c) { return c.tick() > 0 && now - c.tick() <= 0.1; };
    const bool musicFresh = fresh(*m_musicMeter);
    const bool voiceFresh = fresh(*m_voiceMeter);
    const AudioUndoSnapshot &a = m_host.audioSettings();
    const double music = (musicFresh && !a.musicURL.isEmpty()) ? m_musicMeter->value() : 0.0;
    const double voice = voiceFresh ? m_voiceMeter->value() : 0.0;
    const double combined = a.voiceSegments.empty() ? music : std::min(music + voice, 1.0);
    m_vu.step(combined, musicFresh && voiceFresh, m_playing);
    emit vuMeterChanged();
}

EngineAudioLanes::~EngineAudioLanes()
{
    for (auto id : std::as_const(m_voice))
        m_engine.removeSource(id);
    for (auto id : std::as_const(m_sfx))
        m_engine.removeSource(id);
    if (m_music > 0)
        m_engine.removeSource(m_music);
}

QString EngineAudioLanes::segmentPath(const QString &relativePath) const
{
    if (relativePath.startsWith(QLatin1Char('/')))
        return relativePath;
    return QDir(m_host.folder()).filePath(relativePath);
}

void EngineAudioLanes::rebuildLane(Lane &lane, bool sfx)
{
    for (auto id : std::as_const(lane))
        m_engine.removeSource(id);
    lane.clear();
    const AudioUndoSnapshot &a = m_host.audioSettings();
    const auto &segments = sfx ? a.sfxSegments : a.voiceSegments;
    for (const AudioSegment &s : segments) {
        // Sound effects never move the meter.
        const auto id = m_engine.addSource(segmentPath(s.relativePath), sfx ? nullptr : m_voiceMeter);
        if (id <= 0)
            continue;
        if (auto old = lane.value(s.id, -1); old > 0)
            m_engine.removeSource(old);
        lane.insert(s.id, id);
    }
    applyLaneVolumes(lane, sfx);
}

void EngineAudioLanes::applyLaneVolumes(Lane &lane, bool sfx)
{
    const AudioUndoSnapshot &a = m_host.audioSettings();
    const auto &segments = sfx ? a.sfxSegments : a.voiceSegments;
    const double laneVolume = sfx ? a.sfxVolume : a.voiceVolume;
    const bool muted = sfx ? m_host.sfxMuted() : m_host.voiceMuted();
    for (const AudioSegment &s : segments)
        if (auto id = lane.value(s.id, -1); id > 0)
            m_engine.setGain(id, AudioLaneSync::segmentAction(s, 0, laneVolume, muted).baseVolume, 0.01);
}

void EngineAudioLanes::reloadMusicPlayer(const QUrl &url)
{
    if (m_music > 0)
        m_engine.removeSource(m_music);
    m_music = -1;
    m_musicPath.clear();
    // Only a local file is ever opened for music.
    if (url.isEmpty() || !url.isLocalFile())
        return;
    m_musicPath = QDir::cleanPath(url.toLocalFile());
    m_music = m_engine.addSource(m_musicPath, m_musicMeter);
    if (m_music > 0) {
        m_engine.cue(m_music, std::max(m_host.musicLeadIn(), 0.0));
        m_engine.setGain(m_music, musicGainAt(m_host.playheadSeconds()), 0.0);
    }
}

double EngineAudioLanes::musicGainAt(double t) const
{
    const AudioUndoSnapshot &a = m_host.audioSettings();
    const bool silent = m_host.musicMuted() || m_host.isRecording();
    double g = MusicGain::musicPlayerVolume(a, t, m_host.timelineSeconds(), silent);
    // The fade-out is part of the music's own gain here: a fall to 0 before the audible end.
    const AudioLaneSync::MusicPlacement m{m_host.musicLeadIn(), a.musicTrimFront, a.musicTrimEnd,
                                          a.musicStartOffset};
    const double length = m_engine.fileDuration(m_music);
    if (length > 0) {
        const auto pos = AudioLaneSync::musicPosition(m, t, m_host.timelineSeconds(), length);
        g *= AudioLaneSync::fadeOutFactor(pos.fileStart + (t - pos.laneStart),
                                          AudioLaneSync::musicFileEnd(m, m_host.timelineSeconds(), length),
                                          a.musicFadeOut);
    }
    return g;
}

void EngineAudioLanes::applyMusicVolume(double timelineSeconds)
{
    if (m_music > 0)
        m_engine.setGain(m_music, musicGainAt(timelineSeconds), 0.03);
}

void EngineAudioLanes::musicEnvelopeTick()
{
    applyMusicVolume(m_host.playheadSeconds());
}

void EngineAudioLanes::refreshMusicEnvelope()
{
    if (m_envelope.isActive())
        m_envelope.start();
    applyMusicVolume(m_host.playheadSeconds());
}

void EngineAudioLanes::syncMusic(double t, double at)
{
    if (m_music <= 0)
        return;
    const AudioUndoSnapshot &a = m_host.audioSettings();
    const AudioLaneSync::MusicPlacement m{m_host.musicLeadIn(), a.musicTrimFront, a.musicTrimEnd,
                                          a.musicStartOffset};
    const double length = m_engine.fileDuration(m_music);
    const double rate = std::isfinite(m_host.videoRate()) ? std::max(m_host.videoRate(), 0.01) : 1.0;
    const auto here =
        AudioLaneSync::musicPosition(m, t + kStartLead * rate, m_host.timelineSeconds(), length);
    const double tl = t + kStartLead * rate;
    if (here.outside && tl < here.laneStart && here.playable > 0) {
        // The lane lies ahead: it starts on its sample when the playhead reaches it.
        m_engine.setGain(m_music, musicGainAt(here.laneStart), 0.0);
        m_engine.play(m_music, here.fileStart, at + (here.laneStart - tl) / rate, rate,
                      here.fileStart + here.playable);
        return;
    }
    if (here.outside) {
        // Parked where the playhead's music lies; the envelope tick brings it in when the lane starts.
        m_engine.cue(m_music, here.filePosition);
        m_engine.setGain(m_music, musicGainAt(t), 0.0);
        return;
    }
    const double end = here.fileStart + here.playable;
    if (m_engine.isPlaying(m_music) &&
        std::abs(m_engine.position(m_music) - here.filePosition) < kResyncTolerance)
        return;
    // A start takes its gain at once; ramps are for changes while it plays.
    m_engine.setGain(m_music, musicGainAt(t), 0.0);
    m_engine.play(m_music, here.filePosition, at, rate, end);
}

void EngineAudioLanes::syncLane(Lane &lane, bool sfx, double t, double at)
{
    const AudioUndoSnapshot &a = m_host.audioSettings();
    const auto &segments = sfx ? a.sfxSegments : a.voiceSegments;
    const double laneVolume = sfx ? a.sfxVolume : a.voiceVolume;
    const bool muted = sfx ? m_host.sfxMuted() : m_host.voiceMuted();
    const double rate =
        std::isfinite(m_host.videoRate()) && m_host.videoRate() > 0 ? m_host.videoRate() : 1.0;
    const double tl = t + kStartLead * rate; // the playhead when the start reaches the mixer
    for (const AudioSegment &s : segments) {
        const auto id = lane.value(s.id, -1);
        if (id <= 0)
            continue;
        auto act = AudioLaneSync::segmentAction(s, tl, laneVolume, muted);
        double startAt = at;
        if (act.kind == AudioLaneSync::SegmentAction::Rewind) {
            // A segment ahead is scheduled for the engine time the playhead reaches it, so it
            // starts on its sample without waiting for a tick to notice.
            startAt = at + (-act.local) / rate;
            act = AudioLaneSync::segmentAction(s, s.startOffset, laneVolume, muted);
            if (act.kind != AudioLaneSync::SegmentAction::Play) {
                m_engine.cue(id, std::max(s.playFrom, 0.0));
                continue;
            }
        } else if (act.kind == AudioLaneSync::SegmentAction::Pause) {
            m_engine.pause(id);
            continue;
        } else if (m_engine.isPlaying(id) &&
                   std::abs(m_engine.position(id) - act.fileTarget) < kResyncTolerance) {
            continue; // already in step
        }
        // Segments play at rate 1 whatever the picture's rate.
        const double fileEnd = act.fileEnd.value_or(std::numeric_limits<double>::infinity());
        m_engine.play(id, act.fileTarget, startAt, 1.0, fileEnd);
        // The fade-in continues from the segment's local time; the fade-out ends at its end.
        const double fo = std::max(s.fadeOut.value_or(0.0), 0.0);
        m_engine.setGain(id, AudioLaneSync::fadeInVolume(act.local, act.fadeIn, act.baseVolume), 0.0,
                         startAt);
        if (act.fadeIn > 0.05 && act.local < act.fadeIn)
            m_engine.setGain(id, act.baseVolume, act.fadeIn - act.local, startAt);
        else if (act.fileEnd && fo > 0.05)
            m_engine.setGain(id, 0.0, std::min(fo, *act.fileEnd - act.fileTarget),
                             startAt + std::max(*act.fileEnd - fo - act.fileTarget, 0.0));
    }
}

void EngineAudioLanes::syncAudioPlayers()
{
    const double t = m_host.playheadSeconds();
    const double at = m_engine.engineTime() + kStartLead;
    if (!m_host.audioSettings().musicURL.isEmpty())
        m_envelope.start();
    syncMusic(t, at);
    syncLane(m_voice, false, t, at);
    syncLane(m_sfx, true, t, at);
}

void EngineAudioLanes::pauseAllAudio()
{
    m_envelope.stop();
    if (m_music > 0)
        m_engine.pause(m_music);
    for (auto id : std::as_const(m_voice))
        m_engine.pause(id);
    for (auto id : std::as_const(m_sfx))
        m_engine.pause(id);
}
