// The audio lanes in step with the picture: the real model, mixer and lanes on the null sink,
// with the camera players, the model's timers and the sink all on one virtual clock.
#include "ViewerTestBed.h"

#include "platform/audio/AudioEngine.h"
#include "platform/audio/NullAudioSink.h"
#include "support/FakeAudioCapture.h"
#include "support/WavFixture.h"
#include "viewer/EngineAudioLanes.h"
#include "viewer/ViewerAudioFiles.h"
#include "viewer/ViewerAudioLaneHost.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace audio_picture_sync_test
{

namespace
{
using fx::seg;
using fx::t;

class AudioPictureSync : public ViewerTestBed
{
  protected:
    void SetUp() override
    {
        ViewerTestBed::SetUp();
        sink = std::make_unique<NullAudioSink>(engine, [this] { return double(clock.nowNs()) * 1e-9; });
        sink->pump(); // the sink's origin: engine time 0 is this virtual instant
        origin = double(clock.nowNs()) * 1e-9;
        QDir(folder).mkpath("voiceovers");
        // A second of sound that says where in the file it is: 1000 + 20 per millisecond.
        ASSERT_TRUE(writeTestWav(folder + "/voiceovers/voice_001.wav", 48000, 1, 48000,
                                 [](int i) { return int16_t(1000 + (i / 48) * 20); }));
    }

    std::unique_ptr<ViewerViewModel> openWithLanes(std::vector<EditSegment> segments = {seg(0, std::nullopt)},
                                                   int minutes = 1)
    {
        EditSegmentStore(defaults, sidecar).save(segments, folder);
        auto env = environment();
        env.audioLanes = &lanes;
        players.clear();
        auto model = std::make_unique<ViewerViewModel>(sources({"Front", "Rear"}, minutes), env);
        host.attach(*model, lanes);
        settle();
        return model;
    }
    void close(std::unique_ptr<ViewerViewModel> &model)
    {
        model->pause();
        // Nothing of this case reaches the next one through the event's saved mix.
        model->audioMix().setVoiceSegments({});
        model->audioMix().setMusicURL(QUrl());
        settle();
        host.setModel(nullptr);
        model.reset();
        voiceId = QUuid();
        resetMarks();
    }
    void setSong(ViewerViewModel &model, const QString &path)
    {
        model.audioMix().setMusicURL(QUrl::fromLocalFile(path));
        for (int i = 0; i < 60000 && engine.fileDuration(lanes.musicSource()) <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void addVoiceAt(ViewerViewModel &model, double start)
    {
        AudioSegment v;
        v.id = QUuid::createUuid();
        v.relativePath = "voiceovers/voice_001.wav";
        v.startOffset = start;
        model.audioMix().setVoiceSegments({v});
        clipStart = start;
        lanes.rebuildVoicePlayers();
        voiceId = v.id;
    }

    // One millisecond of everything: the clock, the model's timers, the players' callbacks, the
    // mixer. Records the virtual instants the picture passes `mark` and the first voice sample.
    void step(double mark)
    {
        // The decoder works in real time; give it the moment a device's buffer would.
        const auto id = voiceId.isNull() ? lanes.musicSource() : lanes.voiceSource(voiceId);
        for (int i = 0; i < 500 && id > 0 && !engine.isBuffered(id, 0.02); ++i) {
            engine.render(nullptr, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        clock.advanceMs(1);
        scheduler.advance(0.001);
        settle();
        // The fades' 60 Hz timer, on the virtual clock (its real timer barely runs in a case).
        if (++steps % 16 == 0)
            lanes.segmentFadeTick();
        const double before = engine.engineTime();
        sink->pump();
        const double now = double(clock.nowNs()) * 1e-9;
        if (pictureAt < 0 && players.at("Front")->currentTime().seconds() >= mark)
            pictureAt = now;
        const auto &block = sink->lastBlock();
        for (size_t i = 0; soundAt < 0 && i < block.size() / 2; ++i)
            if (block[i * 2] != 0.0f) {
                soundAt = origin + before + double(i) / engine.sampleRate();
                // What the listener hears then (the clip's timeline time) against what the
                // picture shows then (the master's time, moved back to that instant).
                const double fileMs = std::round((double(block[i * 2]) / gain * 32768.0 - 1000.0) / 20.0);
                heardTimeline = clipStart + fileMs / 1000.0;
                pictureAtSound = players.at("Front")->currentTime().seconds() -
                                 (now - soundAt) * double(players.at("Front")->rate());
            }
    }
    void run(double seconds, double mark)
    {
        for (int i = 0; i < int(seconds * 1000 + 0.5); ++i)
            step(mark);
    }
    void resetMarks() { pictureAt = soundAt = heardTimeline = pictureAtSound = -1; }

    AudioEngine engine{48000};
    std::unique_ptr<NullAudioSink> sink;
    ViewerAudioLaneHost host;
    EngineAudioLanes lanes{engine, host};
    double origin = 0;
    QUuid voiceId;
    double pictureAt = -1, soundAt = -1;
    double clipStart = 0, heardTimeline = -1, pictureAtSound = -1;
    double gain = 1; // the lane's gain on the file's samples
    int steps = 0;
};
} // namespace

TEST_F(AudioPictureSync, VoiceStartsWithThePictureAtOnceAndAfterASeek)
{
    auto model = openWithLanes();
    addVoiceAt(*model, 10.0);
    for (auto &[label, p] : players)
        p->setSeekLatencyNs(80'000'000); // the cameras take 80 ms to seek; the voice waits for them
    model->seek(t(9.7));
    run(0.2, 1e9);
    model->play();
    run(0.6, 10.0);
    ASSERT_GT(pictureAt, 0);
    ASSERT_GT(soundAt, 0);
    EXPECT_NEAR(soundAt, pictureAt, 0.020) << "at 1x";
    EXPECT_NEAR(heardTimeline, 10.0, 0.001) << "the clip starts on its first sample";
    // The meter hears the voice-over and the model publishes it; a pause empties it at once.
    lanes.updateVUMeter();
    EXPECT_GT(model->audioState().vuMeterLevel(), 0.5f);
    EXPECT_EQ(model->audioState().vuMeterPeak(), model->audioState().vuMeterLevel());
    EXPECT_NEAR(heardTimeline, pictureAtSound, 0.020);

    // A seek while playing: the voice stops, waits for the cameras' seek and starts again in
    // step when the picture reaches the clip again.
    resetMarks();
    model->seek(t(9.5));
    run(0.8, 10.0);
    model->pause();
    settle();
    EXPECT_EQ(model->audioState().vuMeterLevel(), 0.0f);
    EXPECT_FALSE(engine.isPlaying(lanes.voiceSource(voiceId)));
    model->play();
    run(0.1, 1e9);
    ASSERT_GT(pictureAt, 0);
    ASSERT_GT(soundAt, 0);
    EXPECT_NEAR(soundAt, pictureAt, 0.020) << "after a seek";
    EXPECT_NEAR(heardTimeline, pictureAtSound, 0.020);

    // A seek into the clip: the voice comes back with the picture, not before its cameras move.
    resetMarks();
    const double seekedAt = double(clock.nowNs()) * 1e-9;
    model->seek(t(10.4));
    run(0.3, 10.4);
    ASSERT_GT(soundAt, 0);
    EXPECT_GE(soundAt, seekedAt + 0.079) << "no sound before the cameras finished their seek";
    EXPECT_NEAR(heardTimeline, pictureAtSound, 0.020) << "what is heard is what is seen";
}

TEST_F(AudioPictureSync, AStartThatArrivesAfterAPauseOrANewerSeekPlaysNothing)
{
    auto model = openWithLanes();
    addVoiceAt(*model, 10.0);
    for (auto &[label, p] : players)
        p->setSeekLatencyNs(100'000'000);
    model->seek(t(10.2));
    run(0.2, 1e9);

    // Paused while the cameras still seek for the start: their completion starts nothing.
    model->play();
    run(0.03, 1e9);
    model->pause();
    resetMarks();
    run(0.3, 1e9);
    EXPECT_LT(soundAt, 0) << "a start completion after the pause sounded";
    EXPECT_FALSE(engine.isPlaying(lanes.voiceSource(voiceId)));

    // Playing, two seeks in a row: only the newer one's completion starts the audio, when the
    // cameras have finished it.
    model->play();
    run(0.3, 1e9);
    ASSERT_GT(soundAt, 0);
    const double secondSeekAt = double(clock.nowNs()) * 1e-9 + 0.03;
    model->seek(t(10.3));
    run(0.03, 1e9);
    model->seek(t(10.5));
    resetMarks();
    run(0.3, 1e9);
    ASSERT_GT(soundAt, 0);
    EXPECT_GE(soundAt, secondSeekAt + 0.099) << "the superseded seek's completion started the audio";
}

TEST_F(AudioPictureSync, MusicStartsOnItsLaneWithThePicture)
{
    auto model = openWithLanes();
    // The music lane starts at 10 s on the timeline, at the file's start, at 80 % volume.
    const QString song = folder + "/voiceovers/voice_001.wav";
    model->audioMix().set(&AudioMixSettings::musicStartOffset, 10.0);
    model->audioMix().setMusicURL(QUrl::fromLocalFile(song));
    clipStart = 10.0;
    gain = 0.8;
    for (int i = 0; i < 60000 && engine.fileDuration(lanes.musicSource()) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(engine.fileDuration(lanes.musicSource()), 0);
    for (auto &[label, p] : players)
        p->setSeekLatencyNs(60'000'000);
    model->seek(t(9.8));
    run(0.1, 1e9);
    model->play();
    run(0.5, 10.0);
    ASSERT_GT(pictureAt, 0);
    ASSERT_GT(soundAt, 0);
    EXPECT_NEAR(soundAt, pictureAt, 0.020);
    EXPECT_NEAR(heardTimeline, 10.0, 0.002) << "the song starts on its first sample";

    // After a playing seek into the lane the song comes back where the picture is.
    resetMarks();
    model->seek(t(10.5));
    run(0.3, 10.5);
    ASSERT_GT(soundAt, 0);
    EXPECT_NEAR(heardTimeline, pictureAtSound, 0.020);
}

TEST_F(AudioPictureSync, TheMusicIsSilentWhileATakeRecords)
{
    auto model = openWithLanes();
    auto control = std::make_shared<FakeCapture::Control>();
    model->audioFiles().setCaptureBackend(std::make_unique<FakeCapture>(control));
    const QString song = folder + "/music.wav";
    ASSERT_TRUE(writeTestWav(song, 48000, 1, 48000 * 3, [](int) { return int16_t(8000); }));
    model->audioMix().setMusicURL(QUrl::fromLocalFile(song));
    for (int i = 0; i < 60000 && engine.fileDuration(lanes.musicSource()) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(engine.fileDuration(lanes.musicSource()), 0);
    auto loudest = [&] {
        float peak = 0;
        for (float v : sink->lastBlock())
            peak = std::max(peak, std::abs(v));
        return peak;
    };
    model->play();
    run(0.3, 1e9);
    EXPECT_GT(loudest(), 0.1f) << "the song plays";

    model->audioFiles().requestVoiceRecording();
    ASSERT_TRUE(host.isRecording());
    run(0.1, 1e9);
    EXPECT_EQ(loudest(), 0.0f) << "the song is silent while the take records";

    model->audioFiles().stopRecording();
    for (int i = 0; i < 300000 && model->audioState().isRecording(); ++i) {
        run(0.001, 1e9);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(host.isRecording());
    run(0.1, 1e9);
    EXPECT_GT(loudest(), 0.1f) << "the song comes back after the take";
}

// One timeline second is one second of every audio file, whatever the speed of the segment under
// the playhead: the cameras change their rate, the lanes keep the transport's.
TEST_F(AudioPictureSync, TheLanesKeepTheTimelinesPaceInSpeedSegments)
{
    const QString song = folder + "/song.wav";
    ASSERT_TRUE(writeTestWav(song, 48000, 1, 48000 * 30, [](int) { return int16_t(8000); }));
    for (float speed : {0.5f, 2.0f, 4.0f}) {
        SCOPED_TRACE(testing::Message() << "segment speed " << speed);
        // Timeline 0-10 at 1x, then the speed segment from source 10 on.
        const std::vector<EditSegment> edit = {seg(0, 10), seg(10, 110, "Front", speed)};

        // A voice clip 0.5 s ahead of the playhead, inside the speed segment: it starts when
        // the picture reaches it.
        auto model = openWithLanes(edit, 2);
        addVoiceAt(*model, 12.0);
        model->seek(t(11.5));
        run(0.2, 1e9);
        resetMarks();
        model->play();
        run(0.8, 10.0 + 2.0 * speed); // the source time the picture shows at timeline 12
        EXPECT_GT(pictureAt, 0);
        EXPECT_GT(soundAt, 0) << "the clip was not heard within 0.3 s of the picture reaching it";
        if (pictureAt > 0 && soundAt > 0) {
            EXPECT_NEAR(soundAt, pictureAt, 0.020);
            EXPECT_NEAR(heardTimeline, 12.0, 0.002) << "the clip starts on its first sample";
        }
        close(model);

        // The song across the cut into the speed segment and on: it plays at the transport's
        // pace, one file millisecond per millisecond, and never jumps.
        model = openWithLanes(edit, 2);
        setSong(*model, song);
        const auto music = lanes.musicSource();
        ASSERT_GT(engine.fileDuration(music), 0);
        model->seek(t(9.5));
        run(0.2, 1e9);
        model->play();
        int playingSteps = 0, offPace = 0, back = 0;
        double last = engine.position(music);
        bool sounding = false, wasPlaying = false; // the start is scheduled a moment ahead
        for (int i = 0; i < 1200; ++i) {
            step(1e9);
            const double now = engine.position(music);
            const bool playing = engine.isPlaying(music);
            if (playing && sounding) {
                ++playingSteps;
                if (now < last - 1e-9)
                    ++back;
                if (std::abs((now - last) - 0.001) > 0.0001)
                    ++offPace;
            }
            sounding = playing && (sounding || (wasPlaying && now != last));
            wasPlaying = playing;
            last = now;
        }
        EXPECT_GT(playingSteps, 1100) << "the song plays throughout";
        EXPECT_EQ(back, 0) << "the song jumped back";
        EXPECT_LE(offPace, 1) << "the song left the transport's pace";
        EXPECT_NEAR(engine.position(music), model->currentTime().seconds(), 0.08)
            << "what is heard belongs to the playhead";
        close(model);
    }

    // Reverse play in the speed segment: the song is silent (it cannot play backwards).
    auto model = openWithLanes({seg(0, 10), seg(10, 110, "Front", 2.0f)}, 2);
    setSong(*model, song);
    ASSERT_GT(engine.fileDuration(lanes.musicSource()), 0);
    model->seek(t(20));
    run(0.2, 1e9);
    model->setRate(-1.0f);
    model->play();
    float loudest = 0;
    for (int i = 0; i < 500; ++i) {
        step(1e9);
        for (float v : sink->lastBlock())
            loudest = std::max(loudest, std::abs(v));
    }
    EXPECT_LT(model->currentTime().seconds(), 19.7) << "the picture plays backwards";
    EXPECT_EQ(loudest, 0.0f) << "the song played in reverse play";
    EXPECT_FALSE(engine.isPlaying(lanes.musicSource()));
    close(model);
}

// A fade-out given to a voice-over while it plays is heard on that very take.
TEST_F(AudioPictureSync, AFadeEditReachesTheClipThatPlays)
{
    auto model = openWithLanes();
    addVoiceAt(*model, 10.0);
    model->seek(t(9.9));
    run(0.1, 1e9);
    model->play();
    run(0.5, 1e9); // 0.4 s into the clip
    auto level = [&] {
        float peak = 0;
        for (float v : sink->lastBlock())
            peak = std::max(peak, std::abs(v));
        return peak;
    };
    ASSERT_GT(level(), 0.2f) << "the clip plays at full volume"; // its samples say 0.27 there
    model->audioClips().setVoiceSegmentFades(voiceId, std::nullopt, 0.4);
    settle();
    run(0.55, 1e9); // 0.95 s into the clip: near the end of the new fade
    EXPECT_LT(level(), 0.1f) << "the new fade-out did not reach the playing clip";
}

} // namespace audio_picture_sync_test
