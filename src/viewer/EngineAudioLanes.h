#pragma once

#include "model/AudioMixSettings.h"
#include "platform/audio/AudioEngine.h"
#include "viewer/IAudioLanes.h"
#include "viewer/SoundtrackMix.h"
#include "viewer/VUMeter.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <optional>

#include <functional>
#include <memory>

// What the lanes read from the model they serve (the viewer model in the program, a plain
// struct in tests). Main thread.
class AudioLaneHost
{
  public:
    virtual ~AudioLaneHost() = default;
    virtual const AudioMixSettings &audioSettings() const = 0;
    virtual QString folder() const = 0;
    virtual double playheadSeconds() const = 0;
    virtual double timelineSeconds() const = 0;
    virtual bool musicMuted() const = 0;
    virtual bool voiceMuted() const = 0;
    virtual bool sfxMuted() const = 0;
    virtual double musicLeadIn() const = 0;
    virtual bool isRecording() const { return false; }
    // How fast the playhead moves through the timeline: the transport rate, negative in reverse.
    // A segment's speed changes the cameras' rate, never this: one timeline second is one
    // second of every audio file, whatever the segment under the playhead.
    virtual double timelineRate() const { return 1.0; }
    // The meter's new values, 60 times a second while playing and once when it stops.
    virtual void publishVUMeter(float /*level*/, float /*peak*/) const {}
    // Why some of the lanes cannot sound (clips the mixer has no room for); empty when all can.
    virtual void publishLaneMessage(const QString & /*message*/) const {}
};

// The audio lanes on the audio engine: one engine source for the music file and one per
// voice-over and sound-effect segment. A sync places every source for the playhead and starts it
// at one engine time a little ahead (`kStartLead`), with the file position that belongs to the
// playhead at that moment, so all lanes begin together and in step with the picture's clock.
// Fade-ins and fade-outs are gain ramps the mixer runs; the music gain (keyframes, fade-in,
// ducking) is re-applied about 30 times a second while playing.
//
// Starts wait for the picture: when playback starts (or the playhead jumps while playing) the
// sources are only cued until `pictureStarted` (or the first playback tick, which means the
// picture moves) says the cameras run; a start that comes after a pause or a newer jump does
// nothing. The per-tick checks start a source whose segment the playhead has entered and pause
// one it has left; a source scheduled ahead is left to its scheduled start.
class EngineAudioLanes : public QObject, public IAudioLanes
{
    Q_OBJECT
  public:
    static constexpr double kStartLead = 0.02; // s: time for a start command to reach the mixer
    static constexpr double kResyncTolerance = 0.25;

    EngineAudioLanes(AudioEngine &engine, const AudioLaneHost &host, QObject *parent = nullptr);
    ~EngineAudioLanes() override;

    bool hasMusicPlayer() const override { return m_music > 0; }
    void applyMusicVolume(double timelineSeconds) override;
    void applyVoiceVolumes() override { applyLaneVolumes(m_voice, false); }
    void applySfxVolumes() override { applyLaneVolumes(m_sfx, true); }
    void refreshMusicEnvelope() override;
    void rebuildMusicAudioMix() override { applyMusicVolume(m_host.playheadSeconds()); }
    void updateMusicPlaybackEnd() override {}
    // A clip's fades are gain curves the lanes step: a new fade-out (or a new end) reaches a
    // clip that plays; a clip scheduled ahead takes its new fade-in too.
    void rebuildVoiceAudioMixes() override { refreshFades(false); }
    void rebuildSfxAudioMixes() override { refreshFades(true); }
    void rebuildVoicePlayers() override { rebuildLane(m_voice, false); }
    void rebuildSfxPlayers() override { rebuildLane(m_sfx, true); }
    void syncAudioPlayers() override;
    void pauseAllAudio() override;
    void startVUMeterTimer() override;
    void stopVUMeter() override;
    void reloadMusicPlayer(const QUrl &url) override;
    void syncVoicePlayers() override;
    void syncSFXPlayers() override;
    void syncMusicPlayer() override;
    void resyncMusicIfDrifted() override;
    void seekMusicPlayer() override;
    void pictureStarted() override;
    void pictureSeeked() override;
    void removeSegmentPlayer(const QUuid &segment, bool sfx) override;
    bool pictureRunning() const { return m_pictureRunning; }
    // One step of the segments' fades (what their 1/60 s timer runs): each fading source's gain
    // ramps to its curve's value one step ahead.
    void segmentFadeTick();
    static constexpr double kFadeStep = 1.0 / 60;
    static constexpr double kStartTolerance = 0.04; // s: a start re-aligns sources off by more
    static constexpr double kMusicDriftTolerance = 0.1;

    std::shared_ptr<AudioMeterContext> musicMeter() const { return m_musicMeter; }
    std::shared_ptr<AudioMeterContext> voiceMeter() const { return m_voiceMeter; }
    AudioEngine::SourceId musicSource() const { return m_music; }
    AudioEngine::SourceId voiceSource(const QUuid &id) const { return m_voice.value(id, -1); }
    AudioEngine::SourceId sfxSource(const QUuid &id) const { return m_sfx.value(id, -1); }
    bool envelopeRunning() const { return m_envelope.isActive(); }
    // One step of the music envelope (what the timer runs).
    void musicEnvelopeTick();
    // One step of the level meter (what the 60 Hz meter timer runs). The meters measure after
    // each source's gain, so the music and voice levels are summed as they are heard.
    void updateVUMeter();
    const VUMeter &vuMeter() const { return m_vu; }
    bool vuMeterRunning() const { return m_vuTimer.isActive(); }

    // The lanes' own account of clips without a source, as published to the host.
    const QString &laneMessage() const { return m_laneMessage; }
    static QString droppedMessage(int clips, bool music);

  signals:
    void vuMeterChanged();

  private:
    using Lane = QHash<QUuid, AudioEngine::SourceId>;
    QString segmentPath(const QString &relativePath) const;
    void publishDropped();
    void rebuildLane(Lane &lane, bool sfx);
    void applyLaneVolumes(Lane &lane, bool sfx);
    void syncLane(Lane &lane, bool sfx, double t, double at, double tolerance);
    void syncMusic(double t, double at, double tolerance);
    void syncAll(double tolerance);
    void cueAll(double t);
    void tickLane(Lane &lane, bool sfx);
    void refreshFades(bool sfx);
    bool scheduledAhead(AudioEngine::SourceId id) const;
    void startSource(AudioEngine::SourceId id, double file, double at, double rate, double end);
    double timelinePace() const;
    bool pictureMovedOn() const;
    double musicGainAt(double t) const;

    AudioEngine &m_engine;
    const AudioLaneHost &m_host;
    std::shared_ptr<AudioMeterContext> m_musicMeter = std::make_shared<AudioMeterContext>();
    std::shared_ptr<AudioMeterContext> m_voiceMeter = std::make_shared<AudioMeterContext>();
    AudioEngine::SourceId m_music = -1;
    QString m_musicPath;
    Lane m_voice, m_sfx;
    int m_droppedVoice = 0, m_droppedSfx = 0;
    bool m_droppedMusic = false;
    QString m_laneMessage;
    QTimer m_envelope;
    QTimer m_vuTimer;
    VUMeter m_vu;
    bool m_playing = false;
    bool m_pictureRunning = false;
    QHash<AudioEngine::SourceId, double> m_startAt; // engine time of each source's last start
    double m_musicRate = 1.0;
    double m_cuePlayhead = -1; // the playhead the sources were last cued for
    // A started segment's gain curve: V x fade-in x fade-out, stepped by m_fadeTimer.
    struct Fade {
        QUuid segment;
        bool sfx = false;
        double startAt = 0; // engine time of the start
        double local0 = 0;  // seconds into the segment then
        SoundtrackMix::SegmentEnvelope envelope;
        double last = -1; // the gain last asked for
    };
    double fadeGain(const Fade &f, double engineTime) const;
    QHash<AudioEngine::SourceId, Fade> m_fades;
    QTimer m_fadeTimer;
};
