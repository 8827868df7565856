/*
 * Tests which IAudioLanes calls a ViewerViewModel makes when audio-mix settings change.
 * RecordingLanes logs every call by name. The fixture opens a model with those lanes, settles and
 * clears the log, so each test sees only the calls its own changes cause. Rebuilds run only once
 * the event loop turns (settle). A music mute acts at once and is not written to the event's
 * sidecar file. A destroyed model runs none of its pending rebuilds.
 */
#include "ViewerTestBed.h"

namespace setting_observers_test
{

using namespace fx;

namespace
{

// Records what the model asks of the lanes, in order.
class RecordingLanes : public IAudioLanes
{
  public:
    // Names are appended in arrival order, and tests compare the whole list, so order and repeats
    // both count.
    QStringList calls;
    // Answer given to hasMusicPlayer. While it is false, the musicVolume and align-mode cases
    // expect no calls at all.
    bool music = false;
    bool hasMusicPlayer() const override { return music; }
    void applyMusicVolume(double) override { calls << "applyMusicVolume"; }
    void applyVoiceVolumes() override { calls << "applyVoiceVolumes"; }
    void applySfxVolumes() override { calls << "applySfxVolumes"; }
    void refreshMusicEnvelope() override { calls << "refreshMusicEnvelope"; }
    void rebuildMusicAudioMix() override { calls << "rebuildMusicAudioMix"; }
    void updateMusicPlaybackEnd() override { calls << "updateMusicPlaybackEnd"; }
    void rebuildVoiceAudioMixes() override { calls << "rebuildVoiceAudioMixes"; }
    void rebuildSfxAudioMixes() override { calls << "rebuildSfxAudioMixes"; }
    void rebuildVoicePlayers() override { calls << "rebuildVoicePlayers"; }
    void rebuildSfxPlayers() override { calls << "rebuildSfxPlayers"; }
    void syncAudioPlayers() override { calls << "syncAudioPlayers"; }
    void pauseAllAudio() override { calls << "pauseAllAudio"; }
    void startVUMeterTimer() override { calls << "startVUMeterTimer"; }
    void stopVUMeter() override { calls << "stopVUMeter"; }
    void reloadMusicPlayer(const QUrl &) override { calls << "reloadMusicPlayer"; }
};

} // namespace

class SettingObservers : public ViewerTestBed
{
  protected:
    // settle runs before the log is cleared so the calls made while the model opens are not
    // counted.
    std::unique_ptr<ViewerViewModel> openWithLanes()
    {
        ViewerViewModel::Environment env = environment();
        // Points at the fixture's member, which outlives every model the test creates.
        env.audioLanes = &lanes;
        auto model = std::make_unique<ViewerViewModel>(sources(), env);
        settle();
        lanes.calls.clear();
        return model;
    }
    RecordingLanes lanes;
};

TEST_F(SettingObservers, StartOffsetSyncsAtOnceOnlyWhilePlayingAndRebuildsLater)
{
    auto model = openWithLanes();
    // Changed while paused: nothing runs during the setter, and after settle only the two music
    // rebuilds run, in this order.
    model->audioMix().set(&AudioMixSettings::musicStartOffset, 2);
    EXPECT_TRUE(lanes.calls.isEmpty()); // the rebuilds run after the setter returns
    settle();
    EXPECT_EQ(lanes.calls, (QStringList{"updateMusicPlaybackEnd", "rebuildMusicAudioMix"}));
    model->play();
    lanes.calls.clear();
    // Changed while playing: syncAudioPlayers comes first, ahead of the same two rebuilds.
    model->audioMix().set(&AudioMixSettings::musicStartOffset, 3);
    settle();
    EXPECT_EQ(lanes.calls,
              (QStringList{"syncAudioPlayers", "updateMusicPlaybackEnd", "rebuildMusicAudioMix"}));
}

TEST_F(SettingObservers, EachSettingItsObserver)
{
    auto model = openWithLanes();
    // Each case changes one setting and lists exactly the calls it must cause. Setting voiceFadeIn
    // to its current value still rebuilds the voice mixes.
    struct Case {
        std::function<void()> set;
        QStringList expected;
    } cases[] = {
        {[&] { model->audioMix().set(&AudioMixSettings::musicVolume, 0.5); }, {}}, // no music loaded
        {[&] { model->audioMix().setMusicAlignMode(AudioAlignMode::end); }, {}},
        {[&] { model->audioMix().setMusicLeadIn(1); }, {"updateMusicPlaybackEnd"}},
        {[&] { model->audioMix().set(&AudioMixSettings::voiceFadeIn, model->audioSettings().voiceFadeIn); },
         {"rebuildVoiceAudioMixes"}},
        {[&] { model->audioMix().set(&AudioMixSettings::sfxFadeOut, 1); }, {"rebuildSfxAudioMixes"}},
        {[&] { model->audioMix().set(&AudioMixSettings::musicFadeIn, 1); }, {"rebuildMusicAudioMix"}},
        {[&] { model->audioMix().set(&AudioMixSettings::voiceVolume, 0.2); }, {"applyVoiceVolumes"}},
        {[&] { model->audioMix().setMusicDuckingEnabled(true); }, {"refreshMusicEnvelope"}},
    };
    // The log is cleared before each case. The cases run on one model, though, so earlier settings
    // stay in effect.
    for (Case &c : cases) {
        lanes.calls.clear();
        c.set();
        settle();
        EXPECT_EQ(lanes.calls, c.expected);
    }
    // Once a music player is reported, muting applies the music volume at once, with no settle in
    // between.
    lanes.music = true;
    lanes.calls.clear();
    model->audioMix().setMusicMuted(true);
    EXPECT_EQ(lanes.calls, QStringList{"applyMusicVolume"});
}

TEST_F(SettingObservers, MutesAreNotSaved)
{
    auto model = openWithLanes();
    // The 0.6 s wait lets any save started by opening finish before the baseline is read.
    wait(0.6);
    writes.clear();
    const QByteArray before = [&] {
        QFile f(EventSidecarStore::filePath(folder));
        // A missing file gives an empty baseline, so the comparison also holds when nothing was
        // ever written.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    model->audioMix().setMusicMuted(true);
    wait(0.6);
    QFile f(EventSidecarStore::filePath(folder));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is byte-identical after another 0.6 s, so the mute caused no save.
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(SettingObservers, ReleasedModelRunsNoPendingRebuild)
{
    auto model = openWithLanes();
    // Schedules a voice-mix rebuild. The model is destroyed before the event loop can run it,
    // while the lanes, owned by the fixture, live on.
    model->audioMix().set(&AudioMixSettings::voiceFadeOut, 2);
    model.reset();
    lanes.calls.clear();
    settle();
    EXPECT_TRUE(lanes.calls.isEmpty());
}

} // namespace setting_observers_test
