/*
 * Tests how audio-mix changes enter the viewer model's undo history. A change is recorded once its
 * debounce passes, or earlier when another edit arrives first. Undoing a change rebuilds only the
 * lanes it touched, the history stays capped, and a gesture merges every change made during it
 * into one step. The fixture gives the model a CountingLanes so tests can see which lanes were
 * rebuilt.
 */
#include "ViewerTestBed.h"

namespace audio_undo_test
{

namespace
{
// Counts what the model asks of the lanes.
class CountingLanes : public NullAudioLanes
{
  public:
    // Keyed by method name; operator[] makes absent keys read as 0, so tests can expect a zero
    // count for a method never called.
    std::map<std::string, int> calls;
    void rebuildVoicePlayers() override { ++calls["rebuildVoicePlayers"]; }
    void rebuildSfxPlayers() override { ++calls["rebuildSfxPlayers"]; }
    void reloadMusicPlayer(const QUrl &) override { ++calls["reloadMusicPlayer"]; }
};
} // namespace

class AudioUndo : public ViewerTestBed
{
  protected:
    // settle() lets the model finish opening, so the tests start from its initial settings and
    // history.
    std::unique_ptr<ViewerViewModel> openCounting()
    {
        ViewerViewModel::Environment env = environment();
        env.audioLanes = &lanes;
        auto model = std::make_unique<ViewerViewModel>(sources(), env);
        settle();
        return model;
    }
    CountingLanes lanes;
};

TEST_F(AudioUndo, AnAudioChangeStillPendingIsRecordedBeforeTheNextEdit)
{
    auto model = openCounting();
    model->seek(fx::t(30));
    settle();
    const size_t segments = model->editSegments().size();
    model->audioMix().set(&AudioMixSettings::musicDuckReduction, 0.3);
    wait(0.2);
    model->splitAtPlayhead();
    ASSERT_EQ(model->editSegments().size(), segments + 1);
    ASSERT_GE(model->undoStack().size(), 2u);
    // The audio step sits just below the split's step, so the pending change was recorded before
    // the split.
    EXPECT_EQ(model->undoStack()[model->undoStack().size() - 2].kind, UndoEntry::Kind::audio);
    wait(1); // the pending observation finds nothing new
    model->undo();
    EXPECT_EQ(model->editSegments().size(), segments);
    EXPECT_EQ(model->audioSettings().musicDuckReduction, 0.3);
    model->undo();
    // The second undo restores the value held before the change: 0.75 at open.
    EXPECT_EQ(model->audioSettings().musicDuckReduction, 0.75);
}

TEST_F(AudioUndo, UndoingAVolumeKeepsPlayersAndMusicAndTheHistoryStaysCapped)
{
    auto model = openCounting();
    AudioSegment s;
    s.id = QUuid::createUuid();
    s.relativePath = "voiceovers/voice_001.m4a";
    model->audioMix().setVoiceSegments({s});
    wait(0.6);
    // Cleared so the counts cover only the volume change and its undo.
    lanes.calls.clear();
    model->audioMix().set(&AudioMixSettings::voiceVolume, 0.4);
    wait(0.6);
    model->undo();
    EXPECT_EQ(model->audioSettings().voiceVolume, 1.0);
    EXPECT_EQ(lanes.calls["rebuildVoicePlayers"], 0);
    EXPECT_EQ(lanes.calls["rebuildSfxPlayers"], 0);
    EXPECT_EQ(lanes.calls["reloadMusicPlayer"], 0);
    model->undo(); // the added segment goes: now the voice lane is rebuilt
    EXPECT_TRUE(model->audioSettings().voiceSegments.empty());
    EXPECT_EQ(lanes.calls["rebuildVoicePlayers"], 1);

    // Each change waits past the debounce, making 55 separate steps, enough to reach the cap.
    for (int i = 0; i < 55; ++i) {
        model->audioMix().set(&AudioMixSettings::sfxVolume, 0.01 * i);
        wait(0.6);
    }
    EXPECT_EQ(model->undoStack().size(), size_t(UndoHistory::maxUndoLevels));
    EXPECT_TRUE(model->redoStack().empty());
}

TEST_F(AudioUndo, ALaneGestureIsOneUndoStepHoweverLongItLasts)
{
    auto model = openCounting();
    model->audioMix().set(&AudioMixSettings::musicVolume,
                          0.6); // an earlier change still waiting for its step
    wait(0.2);
    const size_t before = model->undoStack().size();
    model->audioMix().beginGesture();
    // beginGesture records the pending musicVolume change as its own step at once.
    EXPECT_EQ(model->undoStack().size(), before + 1);
    for (double v : {0.5, 0.4, 0.3}) {
        model->audioMix().set(&AudioMixSettings::musicVolume,
                              v); // a volume drag reports as it goes, with pauses longer than the debounce
        wait(0.8);
    }
    model->audioMix().set(&AudioMixSettings::musicDuckReduction, 0.2);
    EXPECT_EQ(model->undoStack().size(), before + 1);
    model->audioMix().endGesture();
    model->audioMix().endGesture(); // a second end (a cancel after the release) records nothing
    wait(1);
    // The whole gesture, with its three volumes and one duck change, adds exactly one step.
    EXPECT_EQ(model->undoStack().size(), before + 2);
    model->undo();
    EXPECT_EQ(model->audioSettings().musicVolume, 0.6);
    EXPECT_EQ(model->audioSettings().musicDuckReduction, 0.75);
}

} // namespace audio_undo_test
