// The lane edits and the transient audio state of the view model, with lanes that record what
// they are asked.
#include "ViewerTestBed.h"

namespace viewer_audio_edits_test
{

namespace
{
// Counts each call the view model makes on the lanes. It records removed players with their flag:
// false on the voice lane, true on the effects lane.
struct RecordingLanes : NullAudioLanes {
    int syncs = 0, envelopes = 0, voiceVolumes = 0, sfxVolumes = 0, musicVolumes = 0;
    std::vector<std::pair<QUuid, bool>> removed;
    void syncAudioPlayers() override { ++syncs; }
    void refreshMusicEnvelope() override { ++envelopes; }
    void applyVoiceVolumes() override { ++voiceVolumes; }
    void applySfxVolumes() override { ++sfxVolumes; }
    void applyMusicVolume(double) override { ++musicVolumes; }
    bool hasMusicPlayer() const override { return true; }
    void removeSegmentPlayer(const QUuid &id, bool sfx) override { removed.push_back({id, sfx}); }
};

class ViewerAudioEdits : public ViewerTestBed
{
  protected:
    std::unique_ptr<ViewerViewModel> openWithLanes()
    {
        // A saved single open segment gives the model a one-camera, 60 s timeline to open.
        EditSegmentStore(defaults, sidecar).save({fx::seg(0, std::nullopt)}, folder);
        auto env = environment();
        env.audioLanes = &lanes;
        auto model = std::make_unique<ViewerViewModel>(sources({"Front"}, 1), env);
        // Settling lets the model finish opening before a test counts any calls.
        settle();
        return model;
    }
    // Every call creates a fresh id, so segments that share a file still differ.
    static AudioSegment segment(double start, double duration)
    {
        AudioSegment s;
        s.id = QUuid::createUuid();
        s.relativePath = "voiceovers/voice_001.m4a";
        s.startOffset = start;
        s.duration = duration;
        return s;
    }
    RecordingLanes lanes;
};
} // namespace

TEST_F(ViewerAudioEdits, VoiceEditsKeepTheLaneAndTheMusicEnvelopeInStep)
{
    auto model = openWithLanes(); // a 60 s timeline
    const AudioSegment a = segment(5, 4), b = segment(20, 2);
    model->audioMix().setVoiceSegments({a, b});
    // The counter is zeroed so only the edits below are counted.
    lanes.envelopes = 0;

    // A drag before 0 and past the end; a file of 10 s limits where the segment plays from.
    model->audioClips().setFileLength(a.id, 10.0);
    // The start of -3 is raised to 0 and the 80 s duration is cut to the 60 s timeline. With a
    // duration past the 10 s file, playFrom becomes 0. In the next edit a 4 s duration leaves 10 −
    // 4 = 6, so the requested 8 becomes 6.
    model->audioClips().updateVoiceSegment(a.id, -3, 80, 8);
    EXPECT_DOUBLE_EQ(model->audioSettings().voiceSegments[0].startOffset, 0);
    EXPECT_DOUBLE_EQ(model->audioSettings().voiceSegments[0].duration, 60);
    EXPECT_DOUBLE_EQ(model->audioSettings().voiceSegments[0].playFrom, 0);
    model->audioClips().updateVoiceSegment(a.id, 5, 4, 8);
    EXPECT_DOUBLE_EQ(model->audioSettings().voiceSegments[0].playFrom, 6);
    EXPECT_EQ(lanes.envelopes, 6) << "three lane writes per edit, each followed by the envelope";
    EXPECT_EQ(lanes.syncs, 0) << "paused: no re-synchronisation";

    // Volume clamped; the player follows at once.
    model->audioClips().setVoiceSegmentVolume(b.id, 1.4);
    // A volume of 1.4 is clamped to 1.0.
    EXPECT_DOUBLE_EQ(model->audioSettings().voiceSegments[1].volume, 1.0);
    EXPECT_GE(lanes.voiceVolumes, 1);

    // Fades: only the given one changes, never below 0.
    model->audioClips().setVoiceSegmentFades(b.id, -2.0, std::nullopt);
    // A fade-in of -2 is raised to 0. A fade-out passed as nullopt stays unset.
    EXPECT_EQ(model->audioSettings().voiceSegments[1].fadeIn, std::optional<double>(0.0));
    EXPECT_FALSE(model->audioSettings().voiceSegments[1].fadeOut);

    // Nudge: never below 0.
    model->audioClips().updateVoiceSegment(b.id, 0.05, 2, 0);
    // Nudging -0.1 from 0.05 stops at 0 rather than going to -0.05.
    model->audioClips().nudgeVoiceSegment(b.id, -0.1);
    EXPECT_DOUBLE_EQ(model->audioSettings().voiceSegments[1].startOffset, 0);

    // An unknown id changes nothing.
    const auto before = model->audioSettings();
    // Unknown ids are ignored without error. The whole settings value compares equal afterwards.
    model->audioClips().nudgeVoiceSegment(QUuid::createUuid(), 1);
    model->audioClips().deleteVoiceSegment(QUuid::createUuid());
    EXPECT_EQ(model->audioSettings(), before);

    // Delete: the player goes at once, the ducking with it.
    lanes.envelopes = 0;
    model->audioClips().deleteVoiceSegment(a.id);
    ASSERT_EQ(model->audioSettings().voiceSegments.size(), 1u);
    // false marks the voice lane. The effects delete below records true.
    EXPECT_EQ(lanes.removed, (std::vector<std::pair<QUuid, bool>>{{a.id, false}}));
    EXPECT_EQ(lanes.envelopes, 1);

    // Half a second of quiet makes the edits one audio undo step.
    wait(0.6);
    ASSERT_TRUE(model->canUndo());
    EXPECT_EQ(model->undoStack().back().kind, UndoEntry::Kind::audio);
}

TEST_F(ViewerAudioEdits, EffectEditsLeaveTheMusicAloneAndPlayingEditsResync)
{
    auto model = openWithLanes();
    const AudioSegment fx = segment(3, 1);
    model->audioMix().setSfxSegments({fx});
    lanes.envelopes = 0;
    model->audioClips().updateSfxSegment(fx.id, 4, 1, 0);
    model->audioClips().setSfxSegmentVolume(fx.id, 0.5);
    model->audioClips().setSfxSegmentFades(fx.id, 0.2, 0.3);
    model->audioClips().nudgeSfxSegment(fx.id, 0.1);
    // No effects edit refreshes the music envelope. The start goes 4 + 0.1 = 4.1.
    EXPECT_EQ(lanes.envelopes, 0);
    EXPECT_DOUBLE_EQ(model->audioSettings().sfxSegments[0].startOffset, 4.1);

    model->play();
    settle();
    const int syncs = lanes.syncs;
    model->audioClips().nudgeSfxSegment(fx.id, 0.1);
    model->audioClips().updateSfxSegment(fx.id, 6, 1, 0);
    // Two placement edits while playing give exactly two re-synchronisations.
    EXPECT_EQ(lanes.syncs, syncs + 2) << "while playing, every placement change re-synchronises";
    model->audioClips().deleteSfxSegment(fx.id);
    EXPECT_TRUE(model->audioSettings().sfxSegments.empty());
    EXPECT_EQ(lanes.removed.back(), (std::pair<QUuid, bool>{fx.id, true}));
}

TEST_F(ViewerAudioEdits, MusicLaneVolumeDragRecordingAndMeterState)
{
    auto model = openWithLanes();
    model->audioMix().set(&AudioMixSettings::musicVolume, 0.8);
    model->audioMix().setMusicDuckingEnabled(true);
    model->audioMix().setVoiceSegments({segment(1, 2)});
    model->audioMix().setMusicVolumeFromLane(0.5);
    EXPECT_DOUBLE_EQ(model->audioSettings().musicVolume, 0.5);
    EXPECT_NEAR(model->audioSettings().musicDuckReduction, 0.6, 1e-12);

    model->audioMix().setMusicKeyframes({{QUuid::createUuid(), 1, 0.3}});
    lanes.envelopes = 0;
    model->audioMix().setMusicKeyframes({});
    EXPECT_TRUE(model->audioSettings().musicKeyframes.empty());
    EXPECT_GE(lanes.envelopes, 1);

    // Recording silences the music at once; the state is observable.
    int changes = 0;
    QObject::connect(model.get(), &ViewerViewModel::audioStateChanged, [&] { ++changes; });
    lanes.musicVolumes = 0;
    // Starting to record applies the music volume once.
    model->audioState().setIsRecording(true);
    EXPECT_TRUE(model->audioState().isRecording());
    EXPECT_EQ(lanes.musicVolumes, 1);
    // A NaN elapsed time is stored as 0.
    model->audioState().setRecordingElapsed(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(model->audioState().recordingElapsed(), 0);
    model->audioState().setRecordingError(QStringLiteral("No microphone found."));
    EXPECT_EQ(model->audioState().recordingError(),
              std::optional<QString>(QStringLiteral("No microphone found.")));
    // Each of the three setters above emitted audioStateChanged once.
    EXPECT_EQ(changes, 3);
    // An empty text is no error.
    model->audioState().setRecordingError(QString());
    EXPECT_FALSE(model->audioState().recordingError());

    // The meter's values are kept within 0...1.
    model->audioState().setVUMeter(1.5f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(model->audioState().vuMeterLevel(), 1.0f);
    EXPECT_FLOAT_EQ(model->audioState().vuMeterPeak(), 0.0f);

    // Music mute toggles and re-applies the volume.
    lanes.musicVolumes = 0;
    // The music starts unmuted, so one toggle mutes it and applies the music volume once.
    model->audioMix().setMusicMuted(!model->audioMix().musicMuted());
    EXPECT_TRUE(model->audioMix().musicMuted());
    EXPECT_EQ(lanes.musicVolumes, 1);
}

} // namespace viewer_audio_edits_test
