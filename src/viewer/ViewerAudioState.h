#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class IAudioLanes;

// The open event's audio as it plays and records, neither saved nor undone: the level meter, the
// voice-over being recorded, the clips being normalised, and the failure texts the audio panel
// shows. Values that are not numbers read as 0 and an empty text as no error. vuMeterChanged()
// tells of the meter, changed() of everything else.
//
// Main thread only. The lanes are borrowed and must outlive the state.
class ViewerAudioState : public QObject
{
    Q_OBJECT

  public:
    struct Host {
        IAudioLanes &lanes;
        std::function<double()> playheadSeconds;
    };

    explicit ViewerAudioState(Host host, QObject *parent = nullptr);

    // The meter, each value clamped to 0...1.
    float vuMeterLevel() const { return m_vuMeterLevel; }
    float vuMeterPeak() const { return m_vuMeterPeak; }
    void setVUMeter(float level, float peak);

    // The music is silent while a take records.
    bool isRecording() const { return m_isRecording; }
    void setIsRecording(bool recording);
    // Seconds of the take so far, at least 0.
    double recordingElapsed() const { return m_recordingElapsed; }
    void setRecordingElapsed(double seconds);
    const std::optional<QString> &recordingError() const { return m_recordingError; }
    void setRecordingError(const std::optional<QString> &text);

    const std::optional<QString> &importVoiceError() const { return m_importVoiceError; }
    void setImportVoiceError(const std::optional<QString> &text);
    const std::optional<QString> &importSFXError() const { return m_importSFXError; }
    void setImportSFXError(const std::optional<QString> &text);

    const std::optional<QString> &normalizeError() const { return m_normalizeError; }
    void setNormalizeError(const std::optional<QString> &text);
    const QSet<QUuid> &normalizingSegmentIDs() const { return m_normalizingSegmentIDs; }
    void setNormalizingSegmentIDs(const QSet<QUuid> &ids);

    // Why the event's audio cannot be heard in full: clips the mixer has no room for (set by the
    // lanes), and an output that plays without a device (set by the window that owns the
    // output). The picture plays on either way.
    const std::optional<QString> &audioLaneError() const { return m_audioLaneError; }
    void setAudioLaneError(const std::optional<QString> &text);
    const std::optional<QString> &audioOutputError() const { return m_audioOutputError; }
    void setAudioOutputError(const std::optional<QString> &text);

  signals:
    void vuMeterChanged();
    void changed();

  private:
    void setText(std::optional<QString> &field, const std::optional<QString> &text);

    Host m_host;
    float m_vuMeterLevel = 0;
    float m_vuMeterPeak = 0;
    bool m_isRecording = false;
    double m_recordingElapsed = 0;
    std::optional<QString> m_recordingError;
    std::optional<QString> m_importVoiceError;
    std::optional<QString> m_importSFXError;
    std::optional<QString> m_normalizeError;
    QSet<QUuid> m_normalizingSegmentIDs;
    std::optional<QString> m_audioLaneError;
    std::optional<QString> m_audioOutputError;
};
