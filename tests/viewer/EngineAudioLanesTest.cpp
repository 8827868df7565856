#include "viewer/EngineAudioLanes.h"
#include "platform/audio/AudioEngine.h"
#include "support/WavFixture.h"
#include "viewer/AudioLaneSync.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>

namespace engine_audio_lanes_test
{

namespace
{
int16_t ramp(int i)
{
    return int16_t((i % 4096) * 8 - 16384);
}
float rampValue(int i)
{
    return float(ramp(i)) / 32768.0f;
}

struct FakeHost : AudioLaneHost {
    AudioMixSettings audio;
    QString dir;
    double playhead = 0, timeline = 60, rate = 1;
    bool mutedMusic = false, mutedVoice = false, mutedSfx = false, recording = false;
    const AudioMixSettings &audioSettings() const override { return audio; }
    QString folder() const override { return dir; }
    double playheadSeconds() const override { return playhead; }
    double timelineSeconds() const override { return timeline; }
    bool musicMuted() const override { return mutedMusic; }
    bool voiceMuted() const override { return mutedVoice; }
    bool sfxMuted() const override { return mutedSfx; }
    double musicLeadIn() const override { return 0; }
    bool isRecording() const override { return recording; }
    double timelineRate() const override { return rate; }
    mutable QString laneMessage = QStringLiteral("never published");
    void publishLaneMessage(const QString &m) const override { laneMessage = m; }
};

// The picture's clock is the engine's: the playhead moves on from where it stood at the sync.
struct LaneBed {
    QTemporaryDir tmp;
    AudioEngine engine{48000};
    FakeHost host;
    EngineAudioLanes lanes{engine, host};
    std::vector<float> out; // everything rendered since the last clear

    LaneBed()
    {
        host.dir = tmp.path();
        QDir(tmp.path()).mkpath("voiceovers");
    }
    AudioSegment segment(const QString &rel, double start, double duration)
    {
        AudioSegment s;
        s.id = QUuid::createUuid();
        s.relativePath = rel;
        s.startOffset = start;
        s.duration = duration;
        return s;
    }
    void settle(AudioEngine::SourceId id)
    {
        for (int i = 0; i < 60000 && !engine.isBuffered(id, 0.05); ++i) {
            engine.render(nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void render(double seconds, const std::vector<AudioEngine::SourceId> &feed)
    {
        // Blocks of 1/60 s, with the fade timer's step before each, as the program runs them.
        const int frames = int(std::lround(seconds * 48000));
        std::vector<float> block(800 * 2);
        for (int done = 0; done < frames;) {
            const int n = std::min(800, frames - done);
            for (auto id : feed)
                settle(id);
            lanes.segmentFadeTick();
            engine.render(block.data(), n);
            out.insert(out.end(), block.begin(), block.begin() + n * 2);
            done += n;
        }
    }
    // Playback as the model drives it: the meter starts, the lanes cue, the picture starts.
    void play()
    {
        lanes.startVUMeterTimer();
        lanes.syncAudioPlayers();
        lanes.pictureStarted();
    }
    void stop()
    {
        lanes.stopVUMeter();
        lanes.pauseAllAudio();
    }
    // Engine time of the first sample that is not silent, from `from` seconds of `out`.
    double firstSound() const
    {
        for (size_t i = 0; i < out.size() / 2; ++i)
            if (out[i * 2] != 0.0f)
                return double(i) / 48000;
        return -1;
    }
};
} // namespace

TEST(EngineAudioLanes, VoiceStartsWithThePictureAtItsTimelineTime)
{
    LaneBed bed;
    ASSERT_TRUE(writeTestWav(bed.tmp.filePath("voiceovers/voice_001.wav"), 48000, 1, 96000, ramp));
    AudioSegment v = bed.segment("voiceovers/voice_001.wav", 10.0, 0);
    bed.host.audio.voiceSegments = {v};
    bed.lanes.rebuildVoicePlayers();
    const auto id = bed.lanes.voiceSource(v.id);
    ASSERT_GT(id, 0);

    // Play from 9.7 s: the picture reaches 10 s after 0.3 s of engine time.
    bed.host.playhead = 9.7;
    const double e0 = bed.engine.engineTime();
    bed.play();
    bed.render(0.6, {id});
    EXPECT_NEAR(bed.firstSound() - e0, 0.3, 0.020);
    EXPECT_NEAR(bed.firstSound() - e0, 0.3, 1.0 / 48000) << "on the sample, in fact";

    // A seek into the clip while playing: the sound heard at each engine time is the file time
    // that belongs to the picture's time then.
    bed.stop();
    bed.host.playhead = 11.0;
    bed.out.clear();
    const double e1 = bed.engine.engineTime();
    bed.play();
    bed.render(0.1, {id});
    const double heard = bed.firstSound();
    ASSERT_GE(heard, 0);
    EXPECT_LE(heard, EngineAudioLanes::kStartLead + 0.001);
    const int frame = int(std::lround(heard * 48000));
    const double pictureTime = 11.0 + (e1 + heard - e1);
    EXPECT_FLOAT_EQ(bed.out[frame * 2], rampValue(int(std::lround((pictureTime - 10.0) * 48000))));
}

TEST(EngineAudioLanes, VolumesMuteFadeInAndSegmentEnd)
{
    LaneBed bed;
    ASSERT_TRUE(writeTestWav(bed.tmp.filePath("dc.wav"), 48000, 1, 96000, [](int) { return 16384; }));
    AudioSegment v = bed.segment(bed.tmp.filePath("dc.wav"), 0.0, 1.0); // an absolute path
    v.volume = 0.8;
    v.fadeIn = 0.5;
    bed.host.audio.voiceSegments = {v};
    bed.host.audio.voiceVolume = 0.5;
    bed.host.audio.voiceFadeOut = 0;
    bed.lanes.rebuildVoicePlayers();
    const auto id = bed.lanes.voiceSource(v.id);
    bed.host.playhead = 0.0;
    bed.play();
    bed.render(1.2, {id});
    const double lead = EngineAudioLanes::kStartLead;
    // 0.5 (file) x 0.4 (lane x segment), rising over the fade-in along p^1.5 (k = 1.4 + 0.2 x 0.5).
    auto at = [&](double s) { return bed.out[size_t(std::lround(s * 48000)) * 2]; };
    (void)lead;
    for (double local : {0.1, 0.25, 0.4})
        EXPECT_NEAR(at(local), 0.5 * 0.4 * std::pow(local / 0.5, 1.5), 0.002) << local;
    EXPECT_NEAR(at(0.7), 0.2f, 1e-6f);
    EXPECT_EQ(at(1.05), 0.0f) << "the segment ends after its second of timeline";
    // Muting the lane silences a playing segment.
    bed.host.mutedVoice = true;
    bed.host.playhead = 0.6;
    bed.stop();
    bed.play();
    bed.out.clear();
    bed.render(0.2, {id});
    EXPECT_EQ(bed.firstSound(), -1.0);
    EXPECT_DOUBLE_EQ(bed.engine.gain(id), 0.0);
}

TEST(EngineAudioLanes, MusicFollowsItsPlacementAndGain)
{
    LaneBed bed;
    const QString path = bed.tmp.filePath("music.wav");
    ASSERT_TRUE(writeTestWav(path, 48000, 1, 48000 * 4, ramp));
    bed.host.audio.musicURL = QUrl::fromLocalFile(path);
    bed.host.audio.musicStartOffset = 1.0;
    bed.host.audio.musicTrimFront = 0.5;
    bed.host.audio.musicVolume = 0.5;
    bed.lanes.reloadMusicPlayer(bed.host.audio.musicURL);
    ASSERT_TRUE(bed.lanes.hasMusicPlayer());
    const auto id = bed.lanes.musicSource();
    bed.settle(id);
    for (int i = 0; i < 60000 && bed.engine.fileDuration(id) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bed.host.playhead = 2.0; // one second into the lane: file 1.5 s
    bed.play();
    EXPECT_TRUE(bed.lanes.envelopeRunning());
    bed.render(0.1, {id});
    const double heard = bed.firstSound();
    const int frame = int(std::lround(heard * 48000));
    EXPECT_NEAR(bed.out[frame * 2], 0.5f * rampValue(int(std::lround((1.5 + heard) * 48000))), 1e-4);
    // Remote URLs are never opened.
    bed.lanes.reloadMusicPlayer(QUrl("http://example.invalid/a.mp3"));
    EXPECT_FALSE(bed.lanes.hasMusicPlayer());
    bed.stop();
    EXPECT_FALSE(bed.lanes.envelopeRunning());
}

TEST(EngineAudioLanes, MusicAheadStartsOnItsLaneAndTheMeterHearsMusicAndVoiceOnly)
{
    LaneBed bed;
    const QString music = bed.tmp.filePath("music.wav");
    ASSERT_TRUE(writeTestWav(music, 48000, 1, 48000 * 4, [](int) { return 16384; }));
    ASSERT_TRUE(writeTestWav(bed.tmp.filePath("sfx.wav"), 48000, 1, 48000 * 4, [](int) { return 32000; }));
    bed.host.audio.musicURL = QUrl::fromLocalFile(music);
    bed.host.audio.musicStartOffset = 5.0;
    bed.host.audio.musicVolume = 1.0;
    AudioSegment fx = bed.segment("sfx.wav", 0.0, 0);
    bed.host.audio.sfxSegments = {fx};
    bed.lanes.reloadMusicPlayer(bed.host.audio.musicURL);
    bed.lanes.rebuildSfxPlayers();
    const auto m = bed.lanes.musicSource();
    const auto s = bed.lanes.sfxSource(fx.id);
    bed.settle(m);
    for (int i = 0; i < 60000 && bed.engine.fileDuration(m) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bed.host.audio.sfxVolume = 0.0; // the effect plays silently here so the music start shows
    bed.lanes.applySfxVolumes();

    bed.host.playhead = 4.8;
    bed.play();
    bed.render(0.1, {m, s});
    bed.lanes.updateVUMeter();
    EXPECT_EQ(bed.lanes.vuMeter().level, 0.0f) << "a loud effect alone never moves the meter";
    bed.render(0.2, {m, s});
    EXPECT_NEAR(bed.firstSound(), 0.2, 1.0 / 48000) << "the music starts when the picture reaches 5 s";
    bed.lanes.updateVUMeter();
    EXPECT_NEAR(bed.lanes.vuMeter().level, VUMeter::scale(0.5), 0.01); // the -6 dBFS music alone
    bed.lanes.stopVUMeter();
    EXPECT_EQ(bed.lanes.vuMeter().level, 0.0f);
    EXPECT_FALSE(bed.lanes.vuMeterRunning());
}

TEST(EngineAudioLanes, MusicVarispeedsWithThePictureAndFallsSilentOutsideItsRange)
{
    struct Case {
        double rate;
        double wantAdvance; // file seconds covered in 0.2 s; -1: silent
    } cases[] = {{1.0, 0.2}, {2.0, 0.4}, {0.5, 0.1}, {3.0, -1}, {0.25, -1}};
    for (const Case &c : cases) {
        LaneBed bed;
        const QString path = bed.tmp.filePath("music.wav");
        ASSERT_TRUE(writeTestWav(path, 48000, 1, 48000 * 4, ramp));
        bed.host.audio.musicURL = QUrl::fromLocalFile(path);
        bed.lanes.reloadMusicPlayer(bed.host.audio.musicURL);
        const auto id = bed.lanes.musicSource();
        for (int i = 0; i < 60000 && bed.engine.fileDuration(id) <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bed.host.playhead = 1.0;
        bed.host.rate = c.rate;
        bed.play();
        bed.render(0.02 + 0.2, {id}); // the start lead, then 0.2 s
        if (c.wantAdvance < 0) {
            EXPECT_LT(bed.firstSound(), 0) << "rate " << c.rate << " must be silent";
            continue;
        }
        // Started 20 ms ahead for the playhead then; 0.2 s later it stands c.rate * 0.2 on.
        const double start = 1.0 + EngineAudioLanes::kStartLead * c.rate;
        EXPECT_NEAR(bed.engine.position(id) - start, c.wantAdvance, 0.012) << "rate " << c.rate;
    }
}

TEST(EngineAudioLanes, AClipFadesInAndOutOnItsCurves)
{
    LaneBed bed;
    ASSERT_TRUE(writeTestWav(bed.tmp.filePath("dc.wav"), 48000, 1, 96000, [](int) { return 16384; }));
    AudioSegment v = bed.segment(bed.tmp.filePath("dc.wav"), 0.0, 1.0);
    v.fadeIn = 0.2;
    v.fadeOut = 0.3;
    bed.host.audio.voiceSegments = {v};
    bed.lanes.rebuildVoicePlayers();
    const auto id = bed.lanes.voiceSource(v.id);
    for (int i = 0; i < 60000 && bed.engine.fileDuration(id) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bed.host.playhead = 0.0;
    bed.play();
    bed.render(1.1, {id});
    auto at = [&](double s) { return double(bed.out[size_t(std::lround(s * 48000)) * 2]); };
    // Both fades on one clip: the fade-in along p^1.44, the fade-out along 1 - smoothstep.
    EXPECT_NEAR(at(0.1), 0.5 * std::pow(0.5, 1.44), 0.002);
    EXPECT_NEAR(at(0.5), 0.5, 1e-4);
    EXPECT_NEAR(at(0.85), 0.5 * 0.5, 0.003);
    EXPECT_NEAR(at(0.99), 0.5 * AudioLaneSync::fadeOutCurve(0.99, 1.0, 0.3), 0.003);
    EXPECT_EQ(at(1.05), 0.0);
}

// A fade changed while its clip plays is heard at once: the fade-out of a playing voice-over and
// of a playing sound effect, and a fade-in of a clip scheduled ahead that has not begun yet.
TEST(EngineAudioLanes, FadeEditsReachAPlayingClip)
{
    for (bool sfx : {false, true}) {
        SCOPED_TRACE(sfx ? "sound effect" : "voice-over");
        LaneBed bed;
        ASSERT_TRUE(writeTestWav(bed.tmp.filePath("dc.wav"), 48000, 1, 48000 * 3, [](int) { return 16384; }));
        AudioSegment clip = bed.segment(bed.tmp.filePath("dc.wav"), 0.0, 2.0);
        AudioSegment ahead = bed.segment(bed.tmp.filePath("dc.wav"), 1.0, 0.5);
        auto &lane = sfx ? bed.host.audio.sfxSegments : bed.host.audio.voiceSegments;
        lane = {clip};
        sfx ? bed.lanes.rebuildSfxPlayers() : bed.lanes.rebuildVoicePlayers();
        const auto id = sfx ? bed.lanes.sfxSource(clip.id) : bed.lanes.voiceSource(clip.id);
        for (int i = 0; i < 60000 && bed.engine.fileDuration(id) <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bed.host.playhead = 0.0;
        bed.play();
        bed.render(0.5, {id});
        // Playing, 0.5 s in: a fade-out of 1 s is given to the clip.
        lane[0].fadeOut = 1.0;
        sfx ? bed.lanes.rebuildSfxAudioMixes() : bed.lanes.rebuildVoiceAudioMixes();
        bed.render(1.6, {id});
        auto at = [&](double s) { return double(bed.out[size_t(std::lround(s * 48000)) * 2]); };
        EXPECT_NEAR(at(0.4), 0.5, 1e-4);
        EXPECT_NEAR(at(1.5), 0.5 * AudioLaneSync::fadeOutCurve(1.5, 2.0, 1.0), 0.003);
        EXPECT_NEAR(at(1.9), 0.5 * AudioLaneSync::fadeOutCurve(1.9, 2.0, 1.0), 0.003);
        bed.stop();

        // A clip 1 s ahead is scheduled at the start; its fade-in is set before it begins.
        bed.out.clear();
        lane = {ahead};
        sfx ? bed.lanes.rebuildSfxPlayers() : bed.lanes.rebuildVoicePlayers();
        const auto aheadId = sfx ? bed.lanes.sfxSource(ahead.id) : bed.lanes.voiceSource(ahead.id);
        for (int i = 0; i < 60000 && bed.engine.fileDuration(aheadId) <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bed.host.playhead = 0.0;
        bed.play();
        bed.render(0.3, {aheadId});
        lane[0].fadeIn = 0.4;
        sfx ? bed.lanes.rebuildSfxAudioMixes() : bed.lanes.rebuildVoiceAudioMixes();
        bed.render(1.0, {aheadId});
        const double start = bed.firstSound();
        ASSERT_GT(start, 0.9);
        // Its first 0.2 s rise along the fade-in's curve, not at full volume.
        const double k = std::min(1.4 + 0.2 * 0.4, 2.0);
        EXPECT_NEAR(at(start + 0.2), 0.5 * std::pow(0.5, k), 0.01);
    }
}

// A lane of 60 voice-overs and 60 sound effects, with the music: every clip gets a source and is
// heard at its time, also after the lanes are rebuilt with other clips. A lane past what the
// mixer holds says how many clips cannot play, and never drops one silently.
TEST(EngineAudioLanes, SixtyVoiceClipsAndSixtyEffectsAllPlay)
{
    LaneBed bed;
    const QString click = bed.tmp.filePath("click.wav");
    ASSERT_TRUE(writeTestWav(click, 48000, 1, 2400, [](int) { return 3000; })); // 50 ms
    const QString song = bed.tmp.filePath("song.wav");
    ASSERT_TRUE(writeTestWav(song, 48000, 1, 48000 * 10, [](int) { return 0; }));
    bed.host.audio.musicURL = QUrl::fromLocalFile(song);
    bed.lanes.reloadMusicPlayer(bed.host.audio.musicURL);
    auto lay = [&](double offset) {
        bed.host.audio.voiceSegments.clear();
        bed.host.audio.sfxSegments.clear();
        for (int i = 0; i < 60; ++i) {
            bed.host.audio.voiceSegments.push_back(bed.segment(click, offset + 0.1 * i, 0.05));
            bed.host.audio.sfxSegments.push_back(bed.segment(click, offset + 0.1 * i + 0.05, 0.05));
        }
        bed.lanes.rebuildVoicePlayers();
        bed.lanes.rebuildSfxPlayers();
    };
    auto sources = [&] {
        std::vector<AudioEngine::SourceId> ids;
        for (const AudioSegment &s : bed.host.audio.voiceSegments)
            ids.push_back(bed.lanes.voiceSource(s.id));
        for (const AudioSegment &s : bed.host.audio.sfxSegments)
            ids.push_back(bed.lanes.sfxSource(s.id));
        return ids;
    };
    // Laid out, then laid out again with new clips (three times, without a render between):
    // a rebuild needs no more sources than the lanes hold.
    for (double offset : {3.0, 2.0, 1.0})
        lay(offset);
    EXPECT_TRUE(bed.host.laneMessage.isEmpty()) << bed.host.laneMessage.toStdString();
    const auto ids = sources();
    ASSERT_EQ(std::count_if(ids.begin(), ids.end(), [](auto id) { return id > 0; }), 120);

    bed.host.playhead = 0.0;
    bed.play();
    std::vector<AudioEngine::SourceId> feed = ids;
    feed.push_back(bed.lanes.musicSource());
    bed.render(7.2, feed);
    // Clip k of the 120 sounds from 1 + 0.05 k for 50 ms.
    for (int k = 0; k < 120; ++k) {
        const double at = 1.0 + 0.05 * k + 0.025;
        EXPECT_NE(bed.out[size_t(std::lround(at * 48000)) * 2], 0.0f) << "clip " << k << " was not heard";
    }
    bed.stop();

    // Past the mixer's room: the lanes say how many clips cannot play.
    const int many = AudioEngine::kMaxSources / 2 + 20;
    bed.host.audio.voiceSegments.clear();
    bed.host.audio.sfxSegments.clear();
    for (int i = 0; i < many; ++i) {
        bed.host.audio.voiceSegments.push_back(bed.segment(click, 0.1 * i, 0.05));
        bed.host.audio.sfxSegments.push_back(bed.segment(click, 0.1 * i, 0.05));
    }
    bed.lanes.rebuildVoicePlayers();
    bed.lanes.rebuildSfxPlayers();
    const int dropped = 2 * many + 1 - AudioEngine::kMaxSources;
    EXPECT_EQ(bed.host.laneMessage, EngineAudioLanes::droppedMessage(dropped, false));
    EXPECT_TRUE(bed.host.laneMessage.startsWith(QStringLiteral("%1 audio clips cannot play").arg(dropped)));
    lay(1.0);
    EXPECT_TRUE(bed.host.laneMessage.isEmpty());
}

} // namespace engine_audio_lanes_test
