#include "viewer/EngineAudioLanes.h"

#include "viewer/AudioLaneSync.h"
#include "viewer/SoundtrackMix.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

EngineAudioLanes::EngineAudioLanes(AudioEngine &engine, const AudioLaneHost &host, QObject *parent)
    : QObject(parent), m_engine(engine), m_host(host)
{
    m_envelope.setInterval(33);
    connect(&m_envelope, &QTimer::timeout, this, &EngineAudioLanes::musicEnvelopeTick);
    m_vuTimer.setInterval(16);
    connect(&m_vuTimer, &QTimer::timeout, this, &EngineAudioLanes::updateVUMeter);
    m_fadeTimer.setInterval(16);
    connect(&m_fadeTimer, &QTimer::timeout, this, &EngineAudioLanes::segmentFadeTick);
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
    m_host.publishVUMeter(0, 0);
    emit vuMeterChanged();
}

void EngineAudioLanes::updateVUMeter()
{
    const double now = m_engine.engineTime();
    auto fresh = [now](const AudioMeterContext &c) { return c.tick() > 0 && now - c.tick() <= 0.1; };
    const bool musicFresh = fresh(*m_musicMeter);
    const bool voiceFresh = fresh(*m_voiceMeter);
    const AudioMixSettings &a = m_host.audioSettings();
    const double music = (musicFresh && !a.musicURL.isEmpty()) ? m_musicMeter->value() : 0.0;
    const double voice = voiceFresh ? m_voiceMeter->value() : 0.0;
    const double combined = a.voiceSegments.empty() ? music : std::min(music + voice, 1.0);
    m_vu.step(combined, musicFresh && voiceFresh, m_playing);
    m_host.publishVUMeter(m_vu.level, m_vu.peak);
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
    // The lane's sources are given the new segments' files rather than removed and added anew:
    // a rebuild needs no more sources than the larger of the old and the new lane. A segment
    // that had a source keeps it.
    Lane old;
    old.swap(lane);
    for (auto id : std::as_const(old)) {
        m_startAt.remove(id);
        m_fades.remove(id);
    }
    const AudioMixSettings &a = m_host.audioSettings();
    const auto &segments = sfx ? a.sfxSegments : a.voiceSegments;
    QList<AudioEngine::SourceId> spare;
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (std::none_of(segments.begin(), segments.end(),
                         [&](const AudioSegment &s) { return s.id == it.key(); }))
            spare.append(it.value());
    int dropped = 0;
    for (const AudioSegment &s : segments) {
        const QString path = segmentPath(s.relativePath);
        // A later segment with the same identifier takes the earlier one's source.
        AudioEngine::SourceId id = lane.value(s.id, -1);
        if (id <= 0)
            id = old.take(s.id);
        if (id <= 0 && !spare.isEmpty())
            id = spare.takeLast();
        if (id > 0)
            m_engine.setSourceFile(id, path);
        else // sound effects never move the meter
            id = m_engine.addSource(path, sfx ? nullptr : m_voiceMeter);
        if (id <= 0) {
            ++dropped;
            continue;
        }
        lane.insert(s.id, id);
    }
    for (auto id : std::as_const(spare))
        m_engine.removeSource(id);
    (sfx ? m_droppedSfx : m_droppedVoice) = dropped;
    publishDropped();
    applyLaneVolumes(lane, sfx);
}

QString EngineAudioLanes::droppedMessage(int clips, bool music)
{
    if (clips <= 0 && !music)
        return {};
    QString what;
    if (music)
        what = QStringLiteral("The music");
    if (clips > 0) {
        const QString c =
            clips == 1 ? QStringLiteral("1 audio clip") : QStringLiteral("%1 audio clips").arg(clips);
        what = what.isEmpty() ? c : what + QStringLiteral(" and ") + c;
    }
    return what + QStringLiteral(" cannot play: the mixer plays at most %1 sounds at once.")
                      .arg(AudioEngine::kMaxSources);
}

void EngineAudioLanes::publishDropped()
{
    // Published after every rebuild, so a model that attached since hears it too.
    m_laneMessage = droppedMessage(m_droppedVoice + m_droppedSfx, m_droppedMusic);
    m_host.publishLaneMessage(m_laneMessage);
}

void EngineAudioLanes::applyLaneVolumes(Lane &lane, bool sfx)
{
    const AudioMixSettings &a = m_host.audioSettings();
    const auto &segments = sfx ? a.sfxSegments : a.voiceSegments;
    const double laneVolume = sfx ? a.sfxVolume : a.voiceVolume;
    const bool muted = sfx ? m_host.sfxMuted() : m_host.voiceMuted();
    for (const AudioSegment &s : segments)
        if (auto id = lane.value(s.id, -1); id > 0) {
            const double base = AudioLaneSync::segmentAction(s, 0, laneVolume, muted).baseVolume;
            auto fade = m_fades.find(id);
            if (fade == m_fades.end()) {
                m_engine.setGain(id, base, 0.01);
                continue;
            }
            // A playing segment keeps its fades at the new volume.
            fade->envelope.volume = AudioLaneSync::segmentAction(s, 0, laneVolume, false).baseVolume;
            fade->last = fadeGain(*fade, m_engine.engineTime() + 0.01);
            m_engine.setGain(id, fade->last, 0.01);
        }
}

void EngineAudioLanes::reloadMusicPlayer(const QUrl &url)
{
    m_startAt.remove(m_music);
    m_musicPath.clear();
    // Only a local file is ever opened for music.
    if (url.isEmpty() || !url.isLocalFile()) {
        if (m_music > 0)
            m_engine.removeSource(m_music);
        m_music = -1;
        m_droppedMusic = false;
        publishDropped();
        return;
    }
    m_musicPath = QDir::cleanPath(url.toLocalFile());
    // The music's source is kept and given the new file.
    if (m_music > 0)
        m_engine.setSourceFile(m_music, m_musicPath);
    else
        m_music = m_engine.addSource(m_musicPath, m_musicMeter);
    m_droppedMusic = m_music <= 0;
    publishDropped();
    if (m_music > 0) {
        m_engine.cue(m_music, std::max(m_host.musicLeadIn(), 0.0));
        m_engine.setGain(m_music, musicGainAt(m_host.playheadSeconds()), 0.0);
    }
}

double EngineAudioLanes::musicGainAt(double t) const
{
    const SoundtrackMix::Lanes lanes{m_host.audioSettings(), m_host.musicLeadIn(),
                                     m_host.musicMuted() || m_host.isRecording(), m_host.voiceMuted(),
                                     m_host.sfxMuted()};
    return SoundtrackMix::musicGain(lanes, t, m_host.timelineSeconds(), m_engine.fileDuration(m_music));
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

double EngineAudioLanes::timelinePace() const
{
    const double r = m_host.timelineRate();
    return std::isfinite(r) ? r : 1.0;
}

bool EngineAudioLanes::scheduledAhead(AudioEngine::SourceId id) const
{
    return m_startAt.value(id, -1.0) > m_engine.engineTime();
}

void EngineAudioLanes::startSource(AudioEngine::SourceId id, double file, double at, double rate, double end)
{
    m_engine.play(id, file, at, rate, end);
    m_startAt.insert(id, at);
}

void EngineAudioLanes::syncMusic(double t, double at, double tolerance)
{
    if (m_music <= 0)
        return;
    const AudioMixSettings &a = m_host.audioSettings();
    const AudioLaneSync::MusicPlacement m{m_host.musicLeadIn(), a.musicTrimFront, a.musicTrimEnd,
                                          a.musicStartOffset};
    const double length = m_engine.fileDuration(m_music);
    // Varispeed with the timeline's pace (the transport rate); the engine keeps a rate outside
    // 0.5-2 silent. In reverse the song is silent, parked where the playhead's music lies.
    const double rate = timelinePace();
    if (!(rate > 0)) {
        m_engine.pause(m_music);
        m_engine.cue(m_music,
                     AudioLaneSync::musicPosition(m, t, m_host.timelineSeconds(), length).filePosition);
        m_startAt.remove(m_music);
        return;
    }
    const double tl = t + kStartLead * rate;
    const auto here = AudioLaneSync::musicPosition(m, tl, m_host.timelineSeconds(), length);
    if (here.outside && tl < here.laneStart && here.playable > 0) {
        // The lane lies ahead: it starts on its sample when the playhead reaches it.
        m_engine.setGain(m_music, musicGainAt(here.laneStart), 0.0);
        startSource(m_music, here.fileStart, at + (here.laneStart - tl) / rate, rate,
                    here.fileStart + here.playable);
        m_musicRate = rate;
        return;
    }
    if (here.outside) {
        // Parked where the playhead's music lies; the per-tick check brings it in.
        m_engine.cue(m_music, here.filePosition);
        m_startAt.remove(m_music);
        m_engine.setGain(m_music, musicGainAt(t), 0.0);
        return;
    }
    if (m_engine.isPlaying(m_music) && m_musicRate == rate &&
        std::abs(m_engine.position(m_music) -
                 AudioLaneSync::musicPosition(m, t, m_host.timelineSeconds(), length).filePosition) <
            tolerance)
        return;
    // A start takes its gain at once; ramps are for changes while it plays.
    m_engine.setGain(m_music, musicGainAt(t), 0.0);
    startSource(m_music, here.filePosition, at, rate, here.fileStart + here.playable);
    m_musicRate = rate;
}

void EngineAudioLanes::syncLane(Lane &lane, bool sfx, double t, double at, double tolerance)
{
    const AudioMixSettings &a = m_host.audioSettings();
    const auto &segments = sfx ? a.sfxSegments : a.voiceSegments;
    const double laneVolume = sfx ? a.sfxVolume : a.voiceVolume;
    const bool muted = sfx ? m_host.sfxMuted() : m_host.voiceMuted();
    // The timeline's pace, not the cameras' rate: the playhead when the start reaches the mixer.
    const double pace = timelinePace();
    const double tl = t + kStartLead * pace;
    for (const AudioSegment &s : segments) {
        const auto id = lane.value(s.id, -1);
        if (id <= 0)
            continue;
        auto act = AudioLaneSync::segmentAction(s, tl, laneVolume, muted);
        double startAt = at;
        if (act.kind == AudioLaneSync::SegmentAction::Rewind) {
            // A segment ahead is scheduled for the engine time the playhead reaches it, so it
            // starts on its sample without waiting for a tick to notice. In reverse the playhead
            // moves away from it: it waits at its start.
            if (pace > 0) {
                startAt = at + (-act.local) / pace;
                act = AudioLaneSync::segmentAction(s, s.startOffset, laneVolume, muted);
            }
            if (act.kind != AudioLaneSync::SegmentAction::Play) {
                m_engine.cue(id, std::max(s.playFrom, 0.0));
                m_startAt.remove(id);
                continue;
            }
        } else if (act.kind == AudioLaneSync::SegmentAction::Pause) {
            m_engine.pause(id);
            m_startAt.remove(id);
            m_fades.remove(id);
            continue;
        } else if (m_engine.isPlaying(id) && !scheduledAhead(id) &&
                   std::abs(m_engine.position(id) - (act.fileTarget - kStartLead * pace)) < tolerance) {
            continue; // already in step
        }
        const double length = m_engine.fileDuration(id);
        if (length > 0 && act.fileTarget >= length) {
            m_engine.pause(id); // its file has played out
            continue;
        }
        // Segments play at rate 1 whatever the picture's rate.
        const double fileEnd = act.fileEnd.value_or(std::numeric_limits<double>::infinity());
        startSource(id, act.fileTarget, startAt, 1.0, fileEnd);
        // The fades follow their curves from the segment's local time: the start takes the
        // curve's value, the fade timer steps it on.
        Fade f;
        f.segment = s.id;
        f.sfx = sfx;
        f.startAt = startAt;
        f.local0 = act.local;
        f.envelope = SoundtrackMix::segmentEnvelope(s, laneVolume, muted, length);
        f.last = fadeGain(f, startAt);
        m_engine.setGain(id, f.last, 0.0, startAt);
        m_fades.insert(id, f);
        if (m_playing && !m_fadeTimer.isActive())
            m_fadeTimer.start();
    }
}

void EngineAudioLanes::cueAll(double t)
{
    m_cuePlayhead = t;
    // Everything waits where the playhead's sound lies, decoding ahead, for the picture's start.
    const AudioMixSettings &a = m_host.audioSettings();
    if (m_music > 0) {
        const AudioLaneSync::MusicPlacement m{m_host.musicLeadIn(), a.musicTrimFront, a.musicTrimEnd,
                                              a.musicStartOffset};
        m_engine.cue(m_music, AudioLaneSync::musicPosition(m, t, m_host.timelineSeconds(),
                                                           m_engine.fileDuration(m_music))
                                  .filePosition);
        m_startAt.remove(m_music);
    }
    for (bool sfx : {false, true}) {
        const Lane &lane = sfx ? m_sfx : m_voice;
        for (const AudioSegment &s : sfx ? a.sfxSegments : a.voiceSegments) {
            const auto id = lane.value(s.id, -1);
            if (id <= 0)
                continue;
            const auto act = AudioLaneSync::segmentAction(s, t, 1, false);
            m_engine.cue(id, act.kind == AudioLaneSync::SegmentAction::Play ? act.fileTarget
                                                                            : std::max(s.playFrom, 0.0));
            m_startAt.remove(id);
        }
    }
}

void EngineAudioLanes::syncAll(double tolerance)
{
    const double t = m_host.playheadSeconds();
    const double at = m_engine.engineTime() + kStartLead;
    syncMusic(t, at, tolerance);
    syncLane(m_voice, false, t, at, tolerance);
    syncLane(m_sfx, true, t, at, tolerance);
}

void EngineAudioLanes::syncAudioPlayers()
{
    if (!m_host.audioSettings().musicURL.isEmpty())
        m_envelope.start();
    if (!m_pictureRunning) {
        cueAll(m_host.playheadSeconds());
        return;
    }
    syncAll(kResyncTolerance);
    // Clips left playing in step keep their start, but take a changed length or fade-out.
    refreshFades(false);
    refreshFades(true);
}

void EngineAudioLanes::pictureStarted()
{
    // Only while playback runs: a start that arrives after a pause has nothing to start.
    if (!m_playing)
        return;
    m_pictureRunning = true;
    syncAll(kStartTolerance);
}

void EngineAudioLanes::pictureSeeked()
{
    if (!m_playing)
        return;
    m_pictureRunning = false;
    m_fades.clear();
    for (const Lane *lane : {&m_voice, &m_sfx})
        for (auto id : *lane)
            m_engine.pause(id);
    if (m_music > 0)
        m_engine.pause(m_music);
    m_startAt.clear();
    cueAll(m_host.playheadSeconds());
}

void EngineAudioLanes::seekMusicPlayer()
{
    if (m_playing || m_music <= 0)
        return;
    const AudioMixSettings &a = m_host.audioSettings();
    const AudioLaneSync::MusicPlacement m{m_host.musicLeadIn(), a.musicTrimFront, a.musicTrimEnd,
                                          a.musicStartOffset};
    m_engine.cue(m_music, AudioLaneSync::musicPosition(m, m_host.playheadSeconds(), m_host.timelineSeconds(),
                                                       m_engine.fileDuration(m_music))
                              .filePosition);
}

void EngineAudioLanes::removeSegmentPlayer(const QUuid &segment, bool sfx)
{
    Lane &lane = sfx ? m_sfx : m_voice;
    const auto id = lane.take(segment);
    if (id > 0) {
        m_engine.removeSource(id);
        m_startAt.remove(id);
        m_fades.remove(id);
    }
}

void EngineAudioLanes::pauseAllAudio()
{
    m_envelope.stop();
    m_fadeTimer.stop();
    m_fades.clear();
    m_pictureRunning = false;
    m_startAt.clear();
    if (m_music > 0)
        m_engine.pause(m_music);
    for (auto id : std::as_const(m_voice))
        m_engine.pause(id);
    for (auto id : std::as_const(m_sfx))
        m_engine.pause(id);
    seekMusicPlayer();
}
