/*
 * Holds the transient audio state that other parts report. Each setter cleans its input: floats
 * are clamped to 0…1 with non-finite values as 0, elapsed time is kept at 0 or more, and empty
 * texts become no error. The setter then stores the value and emits a signal. A change of
 * recording also reapplies the music volume at the playhead.
 */
#include "viewer/ViewerAudioState.h"

#include "viewer/IAudioLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
float audioStateUnit(float v)
{
    // For example, 1.4 becomes 1, -0.2 becomes 0, and NaN becomes 0.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}
} // namespace

ViewerAudioState::ViewerAudioState(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

void ViewerAudioState::setVUMeter(float level, float peak)
{
    m_vuMeterLevel = audioStateUnit(level);
    m_vuMeterPeak = audioStateUnit(peak);
    emit vuMeterChanged();
}

void ViewerAudioState::setIsRecording(bool recording)
{
    m_isRecording = recording;
    // Reapplies the music volume straight away, so starting or stopping a take takes effect
    // without waiting for another volume change.
    if (m_host.lanes.hasMusicPlayer())
        m_host.lanes.applyMusicVolume(m_host.playheadSeconds());
    emit changed();
}

void ViewerAudioState::setRecordingElapsed(double seconds)
{
    m_recordingElapsed = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    emit changed();
}

void ViewerAudioState::setText(std::optional<QString> &field, const std::optional<QString> &text)
{
    // A present but empty text is stored as absent, so the getters never return an empty error.
    // changed() is emitted even when the value is the same.
    field = text && !text->isEmpty() ? text : std::nullopt;
    emit changed();
}

void ViewerAudioState::setRecordingError(const std::optional<QString> &text)
{
    setText(m_recordingError, text);
}

void ViewerAudioState::setImportVoiceError(const std::optional<QString> &text)
{
    setText(m_importVoiceError, text);
}

void ViewerAudioState::setImportSFXError(const std::optional<QString> &text)
{
    setText(m_importSFXError, text);
}

void ViewerAudioState::setNormalizeError(const std::optional<QString> &text)
{
    setText(m_normalizeError, text);
}

void ViewerAudioState::setNormalizingSegmentIDs(const QSet<QUuid> &ids)
{
    m_normalizingSegmentIDs = ids;
    emit changed();
}

void ViewerAudioState::setAudioLaneError(const std::optional<QString> &text)
{
    setText(m_audioLaneError, text);
}

void ViewerAudioState::setAudioOutputError(const std::optional<QString> &text)
{
    setText(m_audioOutputError, text);
}
