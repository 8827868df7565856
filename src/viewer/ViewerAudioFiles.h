#pragma once

#ifndef Q_MOC_RUN
#include "model/AudioSegment.h"
#include "viewer/AudioLevels.h"
#include "viewer/AudioWaveformData.h"
#endif
#include "platform/RepeatingTimer.h"
#include "viewer/VoiceRecordingCoordinator.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class AudioCaptureBackend;
class ClaimedFile;
class VoiceRecorder;
class QThreadPool;
class Scheduler;
class ViewerViewModel;

// The audio files of an open event: waveform summaries of the music, voice-over and sound-effect
// files (with the music's lead-in and its automatic placement), voice-over recording from the
// microphone, import of audio files into the event folder, and loudness normalisation of
// voice-overs. It changes the lanes only through the model's setters, so every change it makes
// is an ordinary audio change (saved and undoable).
//
// Main thread only. Every file operation (decoding, copying, claiming names, encoding, deleting)
// runs on the thread pool; results come back through guarded calls and are checked against the
// state they were meant for (segment by id, music by path, event folder) before they apply.
// Files are written only under names claimed exclusively in "voiceovers" and "sfx"; a failure
// deletes only a file this object created. Owned by the model (ViewerViewModel::audioFiles()).
//
// The observable state of these operations (recording, elapsed time, the error texts, the
// segments being normalised) lives in the model's ViewerAudioState; this object writes it there.
class ViewerAudioFiles : public QObject, public IVoiceRecordingTarget
{
    Q_OBJECT

  public:
    enum class Lane { voice, sfx };

    // What the model's lanes must do when a lane's segments change underneath them.
    struct LaneHooks {
        std::function<void()> rebuildVoicePlayers;
        std::function<void()> rebuildSfxPlayers;
    };

    // `pool` (the model's general pool) outlives this object.
    ViewerAudioFiles(ViewerViewModel &model, Scheduler &scheduler, QThreadPool &pool, LaneHooks hooks);
    ~ViewerAudioFiles() override;

    // --- Waveforms ---
    static constexpr double kBucketMs = 50;
    const std::optional<AudioWaveformData> &musicWaveform() const { return m_musicWaveform; }
    const std::map<QUuid, AudioWaveformData> &voiceWaveforms() const { return m_voiceWaveforms; }
    const std::map<QUuid, AudioWaveformData> &sfxWaveforms() const { return m_sfxWaveforms; }
    const QHash<QString, AudioWaveformData> &waveformCache() const { return m_waveformCache; }
    bool isExtracting(const QString &standardizedPath) const
    {
        return m_waveformTasks.contains(standardizedPath);
    }
    // Without music: no waveform and lead-in 0. A cached summary applies at once; otherwise one
    // extraction per file runs on the pool.
    void loadMusicWaveform();
    // Asks for the song once more after kMusicRetrySeconds, when a first extraction may have found
    // it still busy (the file being written as the event opened).
    void loadMusicWaveformAgainLater();
    static constexpr double kMusicRetrySeconds = 0.7;
    // Fills the lane's map for every segment without an entry, from the cache or one extraction
    // per file. Also run by itself whenever a lane's segments change.
    void loadLaneWaveforms(Lane lane);
    // Forgets a lane's summaries (the undo of a lane change); the next load refills them.
    void clearLaneWaveforms(Lane lane);
    // The file of a segment: absolute when relativePath begins with "/", else in the event folder.
    QString segmentFilePath(const AudioSegment &segment) const;

    // --- Music placement and range ---
    // The panel's music chooser: a file other than the current one arms the automatic
    // placement (at most 30 s from the timeline's start, after the file's lead-in).
    void chooseMusicFile(const QUrl &url);
    bool pendingDefaultMusicSegment() const { return m_pendingDefaultMusicSegment; }
    void setPendingDefaultMusicSegment(bool pending) { m_pendingDefaultMusicSegment = pending; }
    void placeDefaultMusicSegment();
    struct UsedRange {
        double available = 0;
        double start = 0;
        double length = 0;
    };
    std::optional<UsedRange> musicUsedRange() const;
    // "0:02–0:32 of 2:58"; absent without a used range of positive length.
    std::optional<QString> musicRangeLabel() const;
    static QString formatClockTime(double seconds);

    // --- Levels and normalisation ---
    std::optional<AudioLevels::Level> segmentLevel(const AudioSegment &segment);
    // Writes a copy of the segment's file gained to the target (-14 dBFS from the panel) as
    // "voiceovers/voice_NNN_norm.m4a" and points the segment (found again by id) at it.
    void normalizeVoiceSegment(const QUuid &id, double targetDBFS = AudioLevels::kTargetDBFS);
    // One after another in lane order; the first failure ends the batch.
    void normalizeAllVoiceSegments(double targetDBFS = AudioLevels::kTargetDBFS);

    // --- Import ---
    // Copies the file into "voiceovers" / "sfx" under the next free number; the segment starts at
    // the playhead (a sound effect at `at` when given). A file already in the lane's folder of this
    // event is used in place.
    void importVoiceOver(const QString &path);
    void importSoundEffect(const QString &path, std::optional<double> at = std::nullopt);
    // Several effects laid end to end from `at`: each next file starts where the segment the
    // previous import appended ends; a file that fails leaves no gap. One import at a time; a
    // second call runs its own chain alongside.
    void importSoundEffects(const QStringList &paths, double at);

    // --- Recording ---
    // The microphone: QAudioSource by default; tests give a fake. Only while not recording.
    void setCaptureBackend(std::unique_ptr<AudioCaptureBackend> backend);
    // The record button: starts a recording at the playhead (and playback), or stops it.
    void requestVoiceRecording();
    void stopRecording();
    double recordingStartOffset() const { return m_recordingStartOffset; }
    // The hand-off of a finished take: the recorder's outcome goes through the coordinator,
    // which delivers it here on the main thread while the model lives. Only the take this object
    // is recording is closed and added; any other file is left alone.
    void finishVoiceRecording(const QString &file, const std::optional<QString> &error) override;
    VoiceRecordingCoordinator &recordingCoordinator() { return *m_coordinator; }

  signals:
    void musicWaveformChanged();
    void laneWaveformsChanged(ViewerAudioFiles::Lane lane);
    // Completion notices (the panel's busy states, tests): one per operation.
    void importFinished(ViewerAudioFiles::Lane lane, bool added);
    void normalizeFinished(const QUuid &id, bool applied);
    void recordingFinished(bool added);

  private:
    struct WriteOutcome;
    void onAudioSettingsChanged();
    void startExtraction(const QString &path);
    void extractionDone(const QString &path, const std::optional<AudioWaveformData> &result);
    void normalizeNext();
    void finishNormalize(const QUuid &id, double appliedGain, const WriteOutcome &outcome);
    // `done` gets the appended segment, or null when the import added nothing.
    void startImport(Lane lane, const QString &path, std::optional<double> at,
                     std::function<void(const AudioSegment *)> done = {});
    void setLaneError(Lane lane, const QString &text);
    void startVoiceRecording();
    void recorderDone(const QString &path, const QString &fileName, double duration, bool started,
                      bool cancelled, const QString &error);
    void closeRecording(const QString &fileName, double duration, bool started, bool cancelled,
                        const QString &error);
    void setRecordingState(bool recording);
    void setNormalizing(const QUuid &id, bool busy);
    // Deletes a file this object created, on the pool.
    void removeInBackground(std::shared_ptr<ClaimedFile> file);
    VoiceRecorder &recorder();

    ViewerViewModel &m_model;
    Scheduler &m_scheduler;
    QThreadPool &m_pool;
    LaneHooks m_hooks;

    std::optional<AudioWaveformData> m_musicWaveform;
    std::map<QUuid, AudioWaveformData> m_voiceWaveforms;
    std::map<QUuid, AudioWaveformData> m_sfxWaveforms;
    QHash<QString, AudioWaveformData> m_waveformCache;
    QSet<QString> m_waveformTasks;
    QString m_lastMusicPath;
    std::vector<AudioSegment> m_lastVoice;
    std::vector<AudioSegment> m_lastSfx;
    bool m_pendingDefaultMusicSegment = false;

    QHash<QString, AudioLevels::Level> m_levelCache;
    std::vector<QUuid> m_normalizeQueue; // the rest of a batch
    double m_batchTarget = AudioLevels::kTargetDBFS;

    std::unique_ptr<AudioCaptureBackend> m_pendingBackend;
    std::unique_ptr<VoiceRecorder> m_recorder;
    bool m_claimingRecording = false; // the file name is being claimed on the pool
    bool m_stopWhileClaiming = false;
    double m_recordingStartOffset = 0;
    double m_recordingStartedAt = 0;
    RepeatingTimer m_recordingTimer;
    uint64_t m_musicRetry = 0;                          // the scheduled second ask for the song, when pending
    VoiceRecordingCoordinator *m_coordinator = nullptr; // a child
    QString m_takePath;                                 // the take awaiting its hand-off
    double m_takeDuration = 0;                          // as the recorder read it back
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

Q_DECLARE_METATYPE(ViewerAudioFiles::Lane)
