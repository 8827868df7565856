#pragma once

#include "model/AudioSegment.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class QObject;

// What the audio mix panel asks of the rest of the program besides the viewer model: the file
// panels, the lanes' recording, import and loudness operations, the song's range text, and the
// rows' previews. Behind one interface so tests script it. GUI thread only.
class AudioPanelServices
{
  public:
    virtual ~AudioPanelServices() = default;

    // Modal file panels for audio files; empty when cancelled.
    virtual std::optional<QString> chooseAudioFile(const QString &title) = 0;
    virtual QStringList chooseAudioFiles(const QString &title) = 0;

    // The song chooser's answer: sets the song, and a song other than the current one gets its
    // default place on the timeline once its length is known.
    virtual void chooseMusicFile(const QString &file) = 0;
    virtual void requestVoiceRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void importVoiceOver(const QString &file) = 0;
    // Lays the files end to end on the effect lane from `at` seconds.
    virtual void importSoundEffects(const QStringList &files, double at) = 0;
    virtual void normalizeVoiceSegment(const AudioSegment &segment, double targetDBFS) = 0;
    virtual void normalizeAllVoiceSegments(double targetDBFS) = 0;
    // (rms, peak) in dBFS of a voice-over, once known.
    virtual std::optional<std::pair<double, double>> segmentLevel(const AudioSegment &segment) const = 0;
    // Which seconds of the song are audible, once the song's length is known.
    virtual std::optional<QString> musicRangeLabel() const = 0;
    virtual void openMicrophonePrivacySettings() = 0;
    // Calls `changed` (for as long as `context` lives) whenever a level or the song's range may
    // have become known: they come from waveforms measured in the background.
    virtual void watchLevels(QObject *context, std::function<void()> changed)
    {
        (void)context;
        (void)changed;
    }

    // A row's preview of a whole file at a volume; 0 when the file cannot be opened.
    virtual int startPreview(const QString &path, double volume) = 0;
    virtual void stopPreview(int preview) = 0;
};
