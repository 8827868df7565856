#pragma once

#include "viewer/MusicStartState.h"

#include <QUrl>
#include <QUuid>

// What the viewer model asks of the audio lanes (music, voice-overs, sound effects) when its
// audio settings, playhead or playing state change. The lanes read the settings back from the
// model they serve. Main thread only. NullAudioLanes does nothing and is what the model uses
// until real lanes are given to it.
class IAudioLanes
{
  public:
    virtual ~IAudioLanes() = default;

    virtual bool hasMusicPlayer() const = 0;
    virtual void applyMusicVolume(double timelineSeconds) = 0;
    virtual void applyVoiceVolumes() = 0;
    virtual void applySfxVolumes() = 0;
    virtual void refreshMusicEnvelope() = 0;
    // The asynchronous rebuilds; the model calls them from queued calls.
    virtual void rebuildMusicAudioMix() = 0;
    virtual void updateMusicPlaybackEnd() = 0;
    virtual void rebuildVoiceAudioMixes() = 0;
    virtual void rebuildSfxAudioMixes() = 0;
    virtual void rebuildVoicePlayers() = 0;
    virtual void rebuildSfxPlayers() = 0;
    virtual void syncAudioPlayers() = 0;
    virtual void pauseAllAudio() = 0;
    virtual void startVUMeterTimer() = 0;
    virtual void stopVUMeter() = 0;
    virtual void reloadMusicPlayer(const QUrl &url) = 0;

    // The per-tick checks of playback: each aligns its lane's players with the playhead just
    // published. Do nothing until the audio lanes fill them in.
    virtual void syncVoicePlayers() {}
    virtual void syncSFXPlayers() {}
    virtual void syncMusicPlayer() {}
    virtual void resyncMusicIfDrifted() {}
    // Parks the paused music player at the playhead after a paused seek.
    virtual void seekMusicPlayer() {}
    // How long the picture waits on a start inside the music lane so it meets the music, which
    // starts late by its measured latency; 0 when it need not wait.
    virtual double pictureDelaySeconds(double /*timelineSeconds*/) const { return 0; }
    // The music start state the synchronised start shares with these lanes (normally
    // MusicStartState::processWide()). Null: the lanes have no music start to line up with, and
    // the picture starts at once (after pictureDelaySeconds).
    virtual MusicStartState *musicStartState() { return nullptr; }
    // Whether the music player exists and is playing now.
    virtual bool isMusicPlaying() const { return false; }
    // The picture has started moving from the playhead (after a start's or a playing seek's
    // camera seeks): lanes that held their start for it start now, in step with it.
    virtual void pictureStarted() {}
    // The playhead jumped while playing: the lanes stop and wait for the picture to start again.
    virtual void pictureSeeked() {}
    // A deleted segment's player goes at once.
    virtual void removeSegmentPlayer(const QUuid & /*segment*/, bool /*sfx*/) {}
};

class NullAudioLanes : public IAudioLanes
{
  public:
    bool hasMusicPlayer() const override { return false; }
    void applyMusicVolume(double) override {}
    void applyVoiceVolumes() override {}
    void applySfxVolumes() override {}
    void refreshMusicEnvelope() override {}
    void rebuildMusicAudioMix() override {}
    void updateMusicPlaybackEnd() override {}
    void rebuildVoiceAudioMixes() override {}
    void rebuildSfxAudioMixes() override {}
    void rebuildVoicePlayers() override {}
    void rebuildSfxPlayers() override {}
    void syncAudioPlayers() override {}
    void pauseAllAudio() override {}
    void startVUMeterTimer() override {}
    void stopVUMeter() override {}
    void reloadMusicPlayer(const QUrl &) override {}
};
