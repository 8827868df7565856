// The transient audio state of the event: the meter, the recording state and the lanes' error
// texts.
#include "viewer/ViewerViewModel.h"

#include <algorithm>
#include <cmath>

// A NaN or infinite reading becomes 0, and the rest is held to 0–1: a level of 1.7 is stored as 1
// and one of -0.2 as 0.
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
    // A negative or non-finite time is stored as 0.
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
    // An empty text counts as no error, so the view never gets an empty message to show.
    m_audioLaneError = v && !v->isEmpty() ? v : std::nullopt;
    emit audioStateChanged();
}

void ViewerViewModel::setAudioOutputError(const std::optional<QString> &v)
{
    m_audioOutputError = v && !v->isEmpty() ? v : std::nullopt;
    emit audioStateChanged();
}
