// The transient audio state of the event (meter, recording state, the lanes' error texts) and
// the edits of the voice-over, sound-effect and music lanes.
#include "viewer/ViewerViewModel.h"

#include "viewer/AudioLaneEdits.h"

#include <algorithm>
#include <cmath>

void ViewerViewModel::setVUMeter(float level, float peak)
{
    m_vuMeterLevel = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
    m_vuMeterPeak = std::isfinite(peak) ? std::clamp(peak, 0.0f, 1.0f) : 0.0f;
    emit vuMeterChanged();
}

void ViewerViewModel::setIsRecording(bool v)
{
    m_isRecording = v;
    // The music is silent while a take records.
    if (m_lanes.hasMusicPlayer())
        m_lanes.applyMusicVolume(EditState::secondsOf(currentTime()));
    emit audioStateChanged();
}

void ViewerViewModel::setRecordingElapsed(double v)
{
    m_recordingElapsed = std::isfinite(v) ? std::max(v, 0.0) : 0.0;
    emit audioStateChanged();
}

void ViewerViewModel::setRecordingError(const std::optional<QString> &v)
{
    m_recordingError = v;
    emit audioStateChanged();
}

void ViewerViewModel::setImportVoiceError(const std::optional<QString> &v)
{
    m_importVoiceError = v;
    emit audioStateChanged();
}

void ViewerViewModel::setImportSFXError(const std::optional<QString> &v)
{
    m_importSFXError = v;
    emit audioStateChanged();
}

void ViewerViewModel::setNormalizeError(const std::optional<QString> &v)
{
    m_normalizeError = v;
    emit audioStateChanged();
}

void ViewerViewModel::setNormalizingSegmentIDs(const QSet<QUuid> &v)
{
    m_normalizingSegmentIDs = v;
    emit audioStateChanged();
}

void ViewerViewModel::setAudioLaneError(const std::optional<QString> &v)
{
    m_audioLaneError = v && !v->isEmpty() ? v : std::nullopt;
    emit audioStateChanged();
}

void ViewerViewModel::setAudioOutputError(const std::optional<QString> &v)
{
    m_audioOutputError = v && !v->isEmpty() ? v : std::nullopt;
    emit audioStateChanged();
}

void ViewerViewModel::setAudioFileLength(const QUuid &segment, std::optional<double> seconds)
{
    if (seconds && std::isfinite(*seconds) && *seconds > 0)
        m_audioFileLengths.insert(segment, *seconds);
    else
        m_audioFileLengths.remove(segment);
}

std::optional<double> ViewerViewModel::audioFileLength(const QUuid &segment) const
{
    const auto it = m_audioFileLengths.constFind(segment);
    return it == m_audioFileLengths.cend() ? std::nullopt : std::optional<double>(*it);
}

// --- Segment edits ------------------------------------------------------------------------------

namespace
{
AudioSegment *findSegment(std::vector<AudioSegment> &lane, const QUuid &id)
{
    const auto it = std::find_if(lane.begin(), lane.end(), [&](const AudioSegment &s) { return s.id == id; });
    return it == lane.end() ? nullptr : &*it;
}
} // namespace

void ViewerViewModel::updateVoiceSegment(const QUuid &id, double start, double duration, double playFrom)
{
    std::vector<AudioSegment> lane = audioSettings().voiceSegments;
    AudioSegment *s = findSegment(lane, id);
    if (!s)
        return;
    const auto p = AudioLaneEdits::placeSegment(start, duration, playFrom, EditState::secondsOf(m_duration),
                                                audioFileLength(id));
    // Three writes of the lane, each followed by its reaction (the ducking follows each).
    s->startOffset = p.start;
    m_audioMix->setVoiceSegments(lane);
    s->duration = p.duration;
    m_audioMix->setVoiceSegments(lane);
    s->playFrom = p.playFrom;
    m_audioMix->setVoiceSegments(lane);
    if (isPlaying())
        m_lanes.syncAudioPlayers();
}

void ViewerViewModel::updateSfxSegment(const QUuid &id, double start, double duration, double playFrom)
{
    std::vector<AudioSegment> lane = audioSettings().sfxSegments;
    AudioSegment *s = findSegment(lane, id);
    if (!s)
        return;
    const auto p = AudioLaneEdits::placeSegment(start, duration, playFrom, EditState::secondsOf(m_duration),
                                                audioFileLength(id));
    s->startOffset = p.start;
    s->duration = p.duration;
    s->playFrom = p.playFrom;
    m_audioMix->setSfxSegments(lane);
    if (isPlaying())
        m_lanes.syncAudioPlayers();
}

void ViewerViewModel::setVoiceSegmentVolume(const QUuid &id, double volume)
{
    std::vector<AudioSegment> lane = audioSettings().voiceSegments;
    AudioSegment *s = findSegment(lane, id);
    if (!s)
        return;
    s->volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    m_audioMix->setVoiceSegments(lane);
    m_lanes.applyVoiceVolumes();
}

void ViewerViewModel::setSfxSegmentVolume(const QUuid &id, double volume)
{
    std::vector<AudioSegment> lane = audioSettings().sfxSegments;
    AudioSegment *s = findSegment(lane, id);
    if (!s)
        return;
    s->volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    m_audioMix->setSfxSegments(lane);
    m_lanes.applySfxVolumes();
}

namespace
{
std::optional<double> fadeValue(std::optional<double> v)
{
    if (!v)
        return std::nullopt;
    return std::isfinite(*v) ? std::max(*v, 0.0) : 0.0;
}
} // namespace

void ViewerViewModel::setVoiceSegmentFades(const QUuid &id, std::optional<double> fadeIn,
                                           std::optional<double> fadeOut)
{
    std::vector<AudioSegment> lane = audioSettings().voiceSegments;
    AudioSegment *s = findSegment(lane, id);
    if (!s)
        return;
    if (fadeIn) {
        s->fadeIn = fadeValue(fadeIn);
        m_audioMix->setVoiceSegments(lane);
    }
    if (fadeOut) {
        s->fadeOut = fadeValue(fadeOut);
        m_audioMix->setVoiceSegments(lane);
    }
    postLaneCall(&IAudioLanes::rebuildVoiceAudioMixes);
}

void ViewerViewModel::setSfxSegmentFades(const QUuid &id, std::optional<double> fadeIn,
                                         std::optional<double> fadeOut)
{
    std::vector<AudioSegment> lane = audioSettings().sfxSegments;
    AudioSegment *s = findSegment(lane, id);
    if (!s)
        return;
    if (fadeIn)
        s->fadeIn = fadeValue(fadeIn);
    if (fadeOut)
        s->fadeOut = fadeValue(fadeOut);
    m_audioMix->setSfxSegments(lane);
    postLaneCall(&IAudioLanes::rebuildSfxAudioMixes);
}

void ViewerViewModel::nudgeVoiceSegment(const QUuid &id, double by)
{
    std::vector<AudioSegment> lane = audioSettings().voiceSegments;
    AudioSegment *s = findSegment(lane, id);
    if (!s)
        return;
    s->startOffset = AudioLaneEdits::nudgedStart(s->startOffset, by);
    m_audioMix->setVoiceSegments(lane);
    if (isPlaying())
        m_lanes.syncAudioPlayers();
}

void ViewerViewModel::nudgeSfxSegment(const QUuid &id, double by)
{
    std::vector<AudioSegment> lane = audioSettings().sfxSegments;
    AudioSegment *s = findSegment(lane, id);
    if (!s)
        return;
    s->startOffset = AudioLaneEdits::nudgedStart(s->startOffset, by);
    m_audioMix->setSfxSegments(lane);
    if (isPlaying())
        m_lanes.syncAudioPlayers();
}

void ViewerViewModel::deleteVoiceSegment(const QUuid &id)
{
    std::vector<AudioSegment> lane = audioSettings().voiceSegments;
    if (!findSegment(lane, id))
        return;
    m_lanes.removeSegmentPlayer(id, false);
    m_audioFileLengths.remove(id);
    std::erase_if(lane, [&](const AudioSegment &s) { return s.id == id; });
    m_audioMix->setVoiceSegments(lane); // refreshes the music envelope: its ducking goes with it
}

void ViewerViewModel::deleteSfxSegment(const QUuid &id)
{
    std::vector<AudioSegment> lane = audioSettings().sfxSegments;
    if (!findSegment(lane, id))
        return;
    m_lanes.removeSegmentPlayer(id, true);
    m_audioFileLengths.remove(id);
    std::erase_if(lane, [&](const AudioSegment &s) { return s.id == id; });
    m_audioMix->setSfxSegments(lane);
}
