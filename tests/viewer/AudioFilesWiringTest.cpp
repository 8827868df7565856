// The event's audio files as the rest of the viewer sees them: the model's observable state is
// the one the operations write, effects imported together follow one another, waveforms give the
// segment edits their file lengths, and a finished take reaches the lane through the recording
// hand-off.
#include "ViewerTestBed.h"

#include "support/FakeAudioCapture.h"
#include "support/WavFixture.h"

#include "viewer/ViewerAudioFiles.h"
#include "viewer/ViewerAudioLaneHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace audio_files_wiring_test
{

namespace
{
class AudioFilesWiring : public ViewerTestBed
{
  protected:
    QString writeTone(const QString &path, double seconds)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeTestWav(path, 44100, 1, int(seconds * 44100), [](int i) {
            return int16_t(std::lround(8000 * std::sin(2 * M_PI * 440 * i / 44100.0)));
        });
        return path;
    }
    QString writeText(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("not audio");
        return path;
    }
    static AudioSegment segment(const QString &relative, double start, double duration)
    {
        AudioSegment s;
        s.id = QUuid::createUuid();
        s.relativePath = relative;
        s.startOffset = start;
        s.duration = duration;
        return s;
    }
    QTemporaryDir outside;
};
} // namespace

TEST_F(AudioFilesWiring, SoundEffectsImportedTogetherFollowOneAnother)
{
    const QString one = writeTone(outside.filePath("one.wav"), 1.0);
    const QString half = writeTone(outside.filePath("half.wav"), 0.5);
    const QString quarter = writeTone(outside.filePath("quarter.wav"), 0.25);
    const QString bad = writeText(outside.filePath("bad.mp3"));
    struct Case {
        QStringList files;
        std::vector<double> starts;
        bool errorLeft; // the text follows the last file
    } cases[] = {
        {{one, bad, half, quarter}, {4.0, 5.0, 5.5}, false}, // a failed file leaves no gap
        {{half, bad}, {4.0}, true},
        {{bad, one}, {4.0}, false},
    };
    for (const Case &c : cases) {
        auto model = open();
        model->audioMix().setSfxSegments({}); // the event folder keeps the lane of the case before
        ViewerAudioFiles &files = model->audioFiles();
        int finished = 0;
        QObject::connect(&files, &ViewerAudioFiles::importFinished, [&] { ++finished; });
        files.importSoundEffects(c.files, 4.0);
        ASSERT_TRUE(waitFor([&] { return finished == c.files.size(); })) << c.files.join(',').toStdString();
        settle();
        const auto &sfx = model->audioSettings().sfxSegments;
        ASSERT_EQ(sfx.size(), c.starts.size()) << c.files.join(',').toStdString();
        for (size_t i = 0; i < sfx.size(); ++i)
            EXPECT_NEAR(sfx[i].startOffset, c.starts[i], 1e-3) << i;
        EXPECT_EQ(model->audioState().importSFXError().has_value(), c.errorLeft);
    }
}

TEST_F(AudioFilesWiring, WaveformsGiveTheSegmentEditsTheirFileLength)
{
    auto model = open(); // a 180 s timeline
    model->audioFiles(); // the viewer window makes it when the event opens
    writeTone(folder + "/voiceovers/voice_001.wav", 1.5);
    writeTone(folder + "/sfx/sfx_001.wav", 0.5);
    const AudioSegment v = segment("voiceovers/voice_001.wav", 0, 1.0);
    const AudioSegment e = segment("sfx/sfx_001.wav", 2, 0.2);
    // Before the files are measured nothing limits how far into them a segment plays.
    model->audioMix().setVoiceSegments({v});
    model->audioMix().setSfxSegments({e});
    ASSERT_TRUE(waitFor(
        [&] { return model->audioClips().fileLength(v.id) && model->audioClips().fileLength(e.id); }));
    EXPECT_NEAR(*model->audioClips().fileLength(v.id), 1.5, 1e-3);
    EXPECT_NEAR(*model->audioClips().fileLength(e.id), 0.5, 1e-3);
    model->audioClips().updateVoiceSegment(v.id, 0, 1.0, 5.0);
    EXPECT_NEAR(model->audioSettings().voiceSegments[0].playFrom, 0.5, 1e-3);
    model->audioClips().updateSfxSegment(e.id, 2, 0.2, 5.0);
    EXPECT_NEAR(model->audioSettings().sfxSegments[0].playFrom, 0.3, 1e-3);
}

TEST_F(AudioFilesWiring, ATakeIsTheModelsRecordingStateAndReachesTheLaneThroughTheHandOff)
{
    auto control = std::make_shared<FakeCapture::Control>();
    auto model = open();
    ViewerAudioFiles &files = model->audioFiles();
    files.setCaptureBackend(std::make_unique<FakeCapture>(control));
    ViewerAudioLaneHost host; // what the lanes read to silence the music
    host.setModel(model.get());
    int changes = 0;
    QObject::connect(model.get(), &ViewerViewModel::audioStateChanged, [&] { ++changes; });

    files.requestVoiceRecording();
    EXPECT_TRUE(model->audioState().isRecording());
    EXPECT_TRUE(host.isRecording());
    EXPECT_GT(changes, 0);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(control->lock);
        return bool(control->frames);
    }));
    wait(0.5);
    EXPECT_NEAR(model->audioState().recordingElapsed(), 0.5, 1e-9);
    deliver(*control, 0.5);
    // A hand-off of some other file (a stale or foreign report) is not this take: ignored.
    files.recordingCoordinator().didFinishRecording(folder + "/voiceovers/other.m4a", std::nullopt);
    settle();
    EXPECT_TRUE(model->audioState().isRecording());
    EXPECT_TRUE(model->audioSettings().voiceSegments.empty());

    // A take that breaks off carries its error through the hand-off and is still added.
    FakeCapture::Failed failed;
    {
        std::lock_guard<std::mutex> g(control->lock);
        failed = control->failed;
    }
    failed(QStringLiteral("the microphone was unplugged"));
    ASSERT_TRUE(waitFor([&] { return !model->audioState().isRecording(); }));
    EXPECT_FALSE(host.isRecording());
    EXPECT_EQ(model->audioState().recordingElapsed(), 0);
    EXPECT_EQ(model->audioState().recordingError(),
              std::optional<QString>("Recording failed: the microphone was unplugged"));
    ASSERT_EQ(model->audioSettings().voiceSegments.size(), 1u);
    EXPECT_EQ(model->audioSettings().voiceSegments[0].relativePath, "voiceovers/voice_001.m4a");

    // The same take reported again adds nothing more.
    files.finishVoiceRecording(folder + "/voiceovers/voice_001.m4a", std::nullopt);
    EXPECT_EQ(model->audioSettings().voiceSegments.size(), 1u);
}

} // namespace audio_files_wiring_test
