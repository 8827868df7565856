// The audio mix panel's services in the viewer: every operation reaches the event's audio files,
// and their results come back through the model's observable state.
#include "ui/audio/ViewerAudioPanelServices.h"
#include "viewer/ViewerAudioFiles.h"
#include "viewer/ViewerTestBed.h"

#include "support/FakeAudioCapture.h"
#include "support/WavFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace viewer_audio_panel_services_test
{

namespace
{
// Fixture over ViewerTestBed that adds a tone writer and a temporary folder for source files kept
// apart from the event's own folder.
class ViewerAudioPanelServicesTest : public ViewerTestBed
{
  protected:
    // Writes a mono 440 Hz sine at 44.1 kHz whose peak is amplitude × 32767, so 4 s gives 176400
    // samples; the parent folder is made first because paths like voiceovers/ may not exist yet.
    static QString writeTone(const QString &path, double seconds, double amplitude)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeTestWav(path, 44100, 1, int(seconds * 44100), [&](int i) {
            return int16_t(std::lround(32767 * amplitude * std::sin(2 * M_PI * 440 * i / 44100.0)));
        });
        return path;
    }
    QTemporaryDir outside;
};
} // namespace

TEST_F(ViewerAudioPanelServicesTest, TheSongItsRangeAndTheWatchedLevels)
{
    auto model = open(); // a 180 s timeline
    ViewerAudioPanelServices services(*model, nullptr, nullptr);
    QObject context;
    int levelsChanged = 0;
    // levelsChanged only has to be above zero once the song is measured, not an exact count.
    services.watchLevels(&context, [&] { ++levelsChanged; });
    EXPECT_FALSE(services.musicRangeLabel());

    const QString song = writeTone(outside.filePath("song.wav"), 4, 0.2);
    services.chooseMusicFile(song);
    EXPECT_EQ(model->audioSettings().musicURL, QUrl::fromLocalFile(song));
    // The range label stays empty until the song has been measured asynchronously; " of 0:04"
    // matches the 4 s tone.
    ASSERT_TRUE(waitFor([&] { return services.musicRangeLabel().has_value(); }));
    EXPECT_TRUE(services.musicRangeLabel()->endsWith(" of 0:04"))
        << services.musicRangeLabel()->toStdString();
    EXPECT_FALSE(model->audioFiles().pendingDefaultMusicSegment()) << "placed once the song was measured";
    EXPECT_GT(levelsChanged, 0);
    // The same song chosen again keeps its placement.
    services.chooseMusicFile(song);
    EXPECT_FALSE(model->audioFiles().pendingDefaultMusicSegment());

    // A voice-over's level is known once its waveform is; then it normalises to a copy.
    AudioSegment v;
    v.id = QUuid::createUuid();
    v.relativePath = "voiceovers/voice_001.wav";
    v.duration = 3;
    writeTone(folder + "/" + v.relativePath, 3, 0.05);
    model->audioMix().setVoiceSegments({v});
    // A segment's level is empty until its waveform is known, so the first read right after
    // setVoiceSegments expects nothing.
    EXPECT_FALSE(services.segmentLevel(v));
    ASSERT_TRUE(waitFor([&] { return services.segmentLevel(v).has_value(); }));
    const auto level = *services.segmentLevel(v);
    // For a sine of peak 0.05 the RMS is 0.05/√2, about -29.0 dB, and the peak is about -26.0 dB;
    // each is checked within 0.2 dB.
    EXPECT_NEAR(level.first, 20 * std::log10(0.05 / std::sqrt(2.0)), 0.2);
    EXPECT_NEAR(level.second, 20 * std::log10(0.05), 0.2);
    // The id is listed as normalising while the job runs; once it finishes, the segment points at
    // a new numbered copy rather than the original file.
    services.normalizeVoiceSegment(v, -14);
    EXPECT_TRUE(model->audioState().normalizingSegmentIDs().contains(v.id));
    ASSERT_TRUE(waitFor([&] { return model->audioState().normalizingSegmentIDs().isEmpty(); }));
    EXPECT_FALSE(model->audioState().normalizeError());
    EXPECT_EQ(model->audioSettings().voiceSegments.at(0).relativePath, "voiceovers/voice_002_norm.m4a");
}

TEST_F(ViewerAudioPanelServicesTest, ImportAndRecordingReportThroughTheModel)
{
    auto model = open();
    ViewerAudioPanelServices services(*model, nullptr, nullptr);
    services.importVoiceOver(writeTone(outside.filePath("narration.wav"), 1, 0.1));
    // Two 0.5 s effects placed from 2.0 s: the second starts at 2.5 s, right after the first.
    services.importSoundEffects(
        {writeTone(outside.filePath("a.wav"), 0.5, 0.1), writeTone(outside.filePath("b.wav"), 0.5, 0.1)},
        2.0);
    ASSERT_TRUE(waitFor([&] {
        return model->audioSettings().voiceSegments.size() == 1 &&
               model->audioSettings().sfxSegments.size() == 2;
    }));
    EXPECT_EQ(model->audioSettings().voiceSegments[0].relativePath, "voiceovers/voice_001.wav");
    EXPECT_NEAR(model->audioSettings().sfxSegments[1].startOffset, 2.5, 1e-3);

    // A file named .mp3 that holds text, to reach the importer's no-readable-audio error.
    const QString text = outside.filePath("text.mp3");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio");
    f.close();
    services.importVoiceOver(text);
    ASSERT_TRUE(waitFor([&] { return model->audioState().importVoiceError().has_value(); }));
    EXPECT_EQ(*model->audioState().importVoiceError(), "That file has no readable audio.");

    // A fake capture with no device: recording must end with the microphone error, and no device
    // query may run on the GUI thread.
    auto control = std::make_shared<FakeCapture::Control>();
    control->device = false;
    model->audioFiles().setCaptureBackend(std::make_unique<FakeCapture>(control));
    services.requestVoiceRecording();
    ASSERT_TRUE(waitFor([&] {
        return !model->audioState().isRecording() && model->audioState().recordingError().has_value();
    }));
    EXPECT_EQ(model->audioState().recordingError(), std::optional<QString>("No microphone found."));
    EXPECT_EQ(control->deviceQueriesOnGuiThread.load(), 0);
}

} // namespace viewer_audio_panel_services_test
