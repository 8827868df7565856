/*
 * Tests the viewer's audio: WaveformExtractor's bucket, lead-in, deadline and failure rules on
 * generated WAV, ADTS and M4A files; AudioLevels' loudness, peak and gain rule on hand-made
 * waveforms; and the clock's text format. Through a ViewerViewModel opened on the viewer test bed,
 * it then checks how audio-mix changes become undo steps, that non-finite values are refused even
 * from the sidecar, and how music is placed, voice-overs and effects imported, segments normalised
 * and voice recorded with a fake capture backend. The model tests wait on the bed's clock and for
 * background jobs before checking.
 */
#include "ViewerTestBed.h"

#include "support/AudioFixtures.h"
#include "support/FakeAudioCapture.h"
#include "support/HostileMp4.h"
#include "support/WavFixture.h"

#include "platform/audio/AudioFileWriter.h"
#include "viewer/AudioLevels.h"
#include "viewer/ViewerAudioFiles.h"
#include "viewer/WaveformExtractor.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace audio_files_model_test
{

namespace
{
// A 1 kHz sine at 44.1 kHz scaled to 16-bit full scale; amplitude 0.05 peaks near 1638, and its
// RMS is amplitude/√2, which the normalisation test relies on.
int16_t tone(int i, double amplitude)
{
    return int16_t(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * 1000 * i / 44100.0)));
}

// FFmpeg's EBU R128 integrated loudness of a file (LUFS), measured outside our code.
std::optional<double> integratedLoudness(const QString &path)
{
    // Runs ffmpeg with no timeout; a failed run or a log without a summary gives no value, and the
    // pattern takes the integrated value after "Summary:" rather than the running ones printed
    // before it.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostats", "-hide_banner", "-i", path, "-af", "ebur128", "-f", "null", "-"});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return std::nullopt;
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const auto m = QRegularExpression(QStringLiteral("Summary:[\\s\\S]*I:\\s+(-?[0-9.]+) LUFS")).match(log);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toDouble();
}

// Buckets of 0.05 s, all with the same RMS and peak; the duration defaults to buckets × 0.05 s, so
// 100 buckets make 5 s.
AudioWaveformData flatWaveform(int buckets, float rms, float peak, double duration = -1)
{
    AudioWaveformData w;
    w.bucketSeconds = 0.05;
    w.duration = duration >= 0 ? duration : buckets * 0.05;
    w.rms.assign(size_t(buckets), rms);
    w.peaks.assign(size_t(buckets), peak);
    return w;
}
} // namespace

// --- Waveform summary ---

TEST(WaveformSummary, BucketsCoverTheFileAndTheLastTakesTheRest)
{
    // Even 0.03 s of audio has one bucket; 1 s has 20, and 1200 s gives 20000 buckets.
    EXPECT_EQ(WaveformExtractor::bucketCount(0.03, 0.05), 1);
    EXPECT_EQ(WaveformExtractor::bucketCount(1.0, 0.05), 20);
    EXPECT_EQ(WaveformExtractor::bucketCount(1200, 0.05), 20000);
    struct Case {
        int64_t frame;
        int bucket;
    } cases[] = {
        {0, 0}, {2204, 0}, {2205, 1}, {-5, 0}, {int64_t(999.95 * 44100), 19999}, {44100 * 1100, 19999}};
    for (const Case &c : cases)
        EXPECT_EQ(WaveformExtractor::bucketOf(c.frame, 0.05, 20000), c.bucket) << c.frame;
}

TEST(WaveformSummary, LeadingSilenceFromTheFirstSoundingBucket)
{
    struct Case {
        int firstSound; // -1: none
        int buckets;
        double expected;
    } cases[] = {{9, 300, 0}, {10, 300, 0.5}, {200, 300, 10}, {201, 300, 10},
                 {0, 300, 0}, {-1, 30, 1.5},  {-1, 5, 0}};
    for (const Case &c : cases) {
        // Every peak sits just below the threshold, so only the chosen bucket sounds.
        std::vector<float> peaks(size_t(c.buckets), 0.0149f);
        if (c.firstSound >= 0)
            peaks[size_t(c.firstSound)] = 0.015f; // the threshold itself counts as sound
        EXPECT_NEAR(WaveformExtractor::leadingSilence(peaks, 0.05), c.expected, 1e-9) << c.firstSound;
    }
}

// A music file whose later part reads slowly (a failing drive, a file that keeps the decoder
// busy) is given up within the waveform's deadline, measured on an injected clock, with a clear
// error; read at full speed it gives its waveform.
TEST(WaveformSummary, AFileThatReadsTooSlowlyIsGivenUpWithinTheDeadline)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.wav");
    // 441000 frames: 10 s of mono sawtooth, large enough that the second half takes many reads.
    ASSERT_TRUE(writeTestWav(path, 44100, 1, 441000, [](int i) { return int16_t((i % 100) * 200); }));
    const int64_t size = QFileInfo(path).size();
    {
        // With no delay on the file's second half, extraction succeeds.
        hostilemp4::SlowDrive drive(path, size / 2, size, std::chrono::seconds(0));
        EXPECT_TRUE(WaveformExtractor::extract(path));
    }
    // Each slowed read costs 200 s of the injected clock, far beyond the deadline.
    const auto oneRead = std::chrono::seconds(200);
    hostilemp4::SlowDrive drive(path, size / 2, size, oneRead);
    QString error;
    EXPECT_FALSE(WaveformExtractor::extract(path, WaveformExtractor::kBucketMs, nullptr, &error));
    EXPECT_EQ(error, "Timed out reading the media file.");
    // The drive's clock may pass the 60 s deadline, plus 10 × 250 ms, by no more than one slow
    // read: extraction gives up at the first read after the deadline.
    EXPECT_LE(drive.elapsed(), std::chrono::milliseconds(60000 + 10 * 250) + oneRead);
}

TEST(WaveformSummary, ExtractedFromAFileWithItsLeadIn)
{
    QTemporaryDir dir;
    // 0.6 s of silence, then a constant level of 0.25 up to 1.5 s; mono and stereo.
    auto value = [](int i) { return int16_t(i < 26460 ? 0 : 8192); };
    ASSERT_TRUE(writeTestWav(dir.filePath("mono.wav"), 44100, 1, 66150, value));
    ASSERT_TRUE(writeTestWav(dir.filePath("stereo.wav"), 44100, 2, 66150, value));
    // 1323 frames: 30 ms, which still gets one bucket.
    ASSERT_TRUE(writeTestWav(dir.filePath("short.wav"), 44100, 1, 1323, value)); // 30 ms
    const auto mono = WaveformExtractor::extract(dir.filePath("mono.wav"));
    const auto stereo = WaveformExtractor::extract(dir.filePath("stereo.wav"));
    const auto shortFile = WaveformExtractor::extract(dir.filePath("short.wav"));
    ASSERT_TRUE(mono && stereo && shortFile);
    EXPECT_NEAR(mono->duration, 1.5, 1e-6);
    EXPECT_DOUBLE_EQ(mono->bucketSeconds, 0.05);
    // 1.5 s in 0.05 s buckets gives 30.
    ASSERT_EQ(mono->peaks.size(), 30u);
    EXPECT_NEAR(mono->leadingSilence, 0.6, 1e-9);
    // Bucket 11 covers 0.55 to 0.6 s and is silent; bucket 12 starts at 0.6 s, where the level
    // begins.
    EXPECT_FLOAT_EQ(mono->peaks[11], 0);
    EXPECT_NEAR(mono->peaks[12], 0.25, 1e-4);
    EXPECT_NEAR(mono->rms[20], 0.25, 1e-4);
    EXPECT_EQ(mono->urlPath, WaveformExtractor::standardizedPath(dir.filePath("mono.wav")));
    EXPECT_EQ(stereo->peaks.size(), mono->peaks.size());
    // Both channels carry the same samples, so the stereo level equals the mono one.
    EXPECT_NEAR(stereo->rms[20], mono->rms[20], 1e-6);
    EXPECT_EQ(shortFile->peaks.size(), 1u);
    // A missing file and a folder both give no waveform.
    EXPECT_FALSE(WaveformExtractor::extract(dir.filePath("missing.wav")));
    EXPECT_FALSE(WaveformExtractor::extract(dir.path()));
}

// A long, nearly silent file (hours of raw AAC in a few MB) gives its waveform in bounded work:
// the buckets' span is decoded in full, the rest, which all falls in the last bucket, only in
// short windows found by seeking. The lead-in the export measures from the head alone is the
// waveform's.
TEST(WaveformSummary, ALongFileIsSummarisedInBoundedWork)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("three-hours.aac");
    // Writes three hours of quiet ADTS audio and returns its packet count, which must be positive.
    const qint64 packets = writeLongQuietAdts(path, 3 * 3600);
    ASSERT_GT(packets, 0);
    int64_t decoded = 0;
    QString error;
    const auto w = WaveformExtractor::extract(path, WaveformExtractor::kBucketMs, nullptr, &error, &decoded);
    ASSERT_TRUE(w) << error.toStdString();
    EXPECT_NEAR(w->duration, 3 * 3600, 120);
    // The bucket count is capped at kMaxBuckets, so the rest of the file falls in the last bucket.
    ASSERT_EQ(w->peaks.size(), size_t(WaveformExtractor::kMaxBuckets));
    // The buckets' span (1000 s: 43,067 packets of 1024 samples) and 120 windows of a quarter
    // second (11 packets and the few a seek lands before), of the file's 465,000.
    const int64_t span = int64_t(std::ceil(WaveformExtractor::kMaxBuckets * 0.05 * 44100 / 1024));
    // Decoding must stay near the buckets' span: at most 10 packets short of it, and at most 16
    // packets more for each of the 120 windows.
    EXPECT_GT(decoded, span - 10);
    EXPECT_LE(decoded, span + 120 * 16);
    EXPECT_LT(w->peaks.back(), WaveformExtractor::kSoundThreshold);
    // The file is quiet throughout, so the lead-in is the cap.
    EXPECT_DOUBLE_EQ(w->leadingSilence, WaveformExtractor::kMaxLeadIn);

    int64_t head = 0;
    // The head-only measure gives the same lead-in while decoding no more than the cap plus 0.1 s
    // worth of packets, and four more.
    EXPECT_EQ(WaveformExtractor::leadingSilenceOf(path, nullptr, &head), w->leadingSilence);
    EXPECT_LE(head, int64_t((WaveformExtractor::kMaxLeadIn + 0.1) * 44100 / 1024) + 4);

    // The head alone gives the waveform's lead-in whatever the file starts with.
    struct Case {
        int silentFrames;
        int frames;
    } cases[] = {{26460, 66150}, {0, 44100}, {44100 * 11, 44100 * 13}, {44100 * 9, 44100 * 30}};
    for (const Case &c : cases) {
        const QString wav = dir.filePath(QStringLiteral("lead-%1.wav").arg(c.silentFrames));
        ASSERT_TRUE(writeTestWav(wav, 44100, 1, c.frames,
                                 [&](int i) { return i < c.silentFrames ? int16_t(0) : tone(i, 0.3); }));
        const auto whole = WaveformExtractor::extract(wav);
        ASSERT_TRUE(whole);
        EXPECT_EQ(WaveformExtractor::leadingSilenceOf(wav), whole->leadingSilence) << c.silentFrames;
    }
}

// A stream that ends before its stated length is an error, not a summary with a silent end; so is
// a stated sample rate outside what the engine plays.
TEST(WaveformSummary, AFileCutShortOrAtAnImpossibleRateIsAnError)
{
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.m4a");
    // A 3 s indexed M4A, then a truncated copy of it.
    ASSERT_TRUE(writeIndexedM4a(whole, 3));
    const QString cut = dir.filePath("cut.m4a");
    ASSERT_TRUE(QFile::copy(whole, cut));
    ASSERT_TRUE(cutTo(cut, 0.6));
    const QString slow = dir.filePath("slow.wav");
    // A stated rate of 2 Hz with 20000 frames, a rate the engine does not play.
    ASSERT_TRUE(writeTestWav(slow, 2, 1, 20000, [](int) { return int16_t(4000); }));

    QString error;
    // The uncut file reads with 50 ms buckets, so failures below come from the cut or the rate.
    EXPECT_TRUE(WaveformExtractor::extract(whole, 50, nullptr, &error));
    struct Case {
        QString file;
        const char *says;
    } cases[] = {{cut, "audio"}, {slow, "sample rate"}};
    for (const Case &c : cases) {
        error.clear();
        EXPECT_FALSE(WaveformExtractor::extract(c.file, 50, nullptr, &error)) << c.file.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << "said: " << error.toStdString();
    }
}

// --- Levels and the gain rule ---

TEST(AudioLevels, TheGainRule)
{
    using namespace AudioLevels;
    // RMS 0.05 and peak 0.3 across 0 to 5 s give 20·log10(0.05) = -26.02 dB and 20·log10(0.3) =
    // -10.46 dB.
    const auto level = segmentLevel(flatWaveform(100, 0.05f, 0.3f), 0, 5);
    ASSERT_TRUE(level);
    EXPECT_NEAR(level->loudnessDB, -26.02, 0.01);
    EXPECT_NEAR(level->peakDB, -10.46, 0.01);
    const auto gain = normalizationGain(*level);
    ASSERT_TRUE(gain);
    EXPECT_NEAR(*gain, kPeakCeiling / 0.3, 1e-4); // wanted 3.98, the peak allows 2.97
    // A gain of about 2.97 is +9.46 dB.
    EXPECT_NEAR(appliedGainDB(*gain), 9.46, 0.01);

    struct Case {
        const char *name;
        Level level;
        std::optional<double> gain;
    } cases[] = {
        {"too quiet at exactly -60", {-60, -50}, std::nullopt},
        {"just above -60", {-59.99, -50}, std::pow(10, -14 / 20.0) / std::pow(10, -59.99 / 20.0)},
        // Overs (a peak above full scale) are brought down to the ceiling too.
        {"peak above full scale", {-20, 3.52}, kPeakCeiling / std::pow(10, 3.52 / 20)},
        {"peak at full scale", {-20, 0}, kPeakCeiling},
    };
    for (const Case &c : cases) {
        const auto g = normalizationGain(c.level);
        ASSERT_EQ(g.has_value(), c.gain.has_value()) << c.name;
        if (g) {
            EXPECT_NEAR(*g, *c.gain, 1e-9) << c.name;
        }
    }
    // Applied gains clamp to between 0.02 and 20; 0.02 is -33.98 dB.
    EXPECT_DOUBLE_EQ(appliedGain(0.001), 0.02);
    EXPECT_DOUBLE_EQ(appliedGainDB(0.001), -33.979400086720375);
    EXPECT_DOUBLE_EQ(appliedGain(50), 20);
    // Only the played part counts; silence does not; a start beyond the file measures nothing.
    AudioWaveformData w = flatWaveform(100, 0.05f, 0.3f);
    std::fill(w.rms.begin() + 50, w.rms.end(), 0.5f);
    std::fill(w.peaks.begin() + 50, w.peaks.end(), 0.9f);
    std::fill(w.rms.begin(), w.rms.begin() + 10, 0.0f);
    std::fill(w.peaks.begin(), w.peaks.begin() + 10, 0.0f);
    // From 0 to 2.42 s, the silent buckets are left out and the later louder ones are not reached,
    // so the loudness is that of 0.05.
    EXPECT_NEAR(segmentLevel(w, 0, 2.42)->loudnessDB, toDB(0.05), 1e-6);
    // From 3 to 4 s only the louder buckets count, so the peak is 0.9.
    EXPECT_NEAR(segmentLevel(w, 3, 1)->peakDB, toDB(0.9), 1e-6);
    // The first 0.4 s is all silent: no level.
    EXPECT_FALSE(segmentLevel(w, 0, 0.4));
    // A start at 6 s is past the 5 s file: no level.
    EXPECT_FALSE(segmentLevel(w, 6, 1));
}

TEST(AudioClock, FormatTable)
{
    struct Case {
        double seconds;
        const char *text;
    } cases[] = {{0, "0:00"},       {59.5, "1:00"}, {3599.4, "59:59"}, {3599.5, "1:00:00"},
                 {3725, "1:02:05"}, {-3, "0:00"},   {3723, "1:02:03"}, {178, "2:58"}};
    for (const Case &c : cases)
        EXPECT_EQ(ViewerAudioFiles::formatClockTime(c.seconds), c.text) << c.seconds;
}

// --- The model's audio undo and settings ---

class AudioModel : public ViewerTestBed
{
  protected:
    // Writes a mono 44.1 kHz tone of the given length under the event folder, making its folders
    // first.
    QString writeTone(const QString &relative, double seconds, double amplitude)
    {
        const QString path = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeTestWav(path, 44100, 1, int(seconds * 44100), [&](int i) { return tone(i, amplitude); });
        return path;
    }
    // Each segment gets a new id, so two segments on the same file stay distinct.
    AudioSegment segment(const QString &relative, double start = 0, double duration = 0)
    {
        AudioSegment s;
        s.id = QUuid::createUuid();
        s.relativePath = relative;
        s.startOffset = start;
        s.duration = duration;
        return s;
    }
    // Counts only undo entries of the audio kind.
    size_t audioEntries(const ViewerViewModel &m) const
    {
        return size_t(std::count_if(m.undoStack().begin(), m.undoStack().end(),
                                    [](const UndoEntry &e) { return e.kind == UndoEntry::Kind::audio; }));
    }
};

TEST_F(AudioModel, ChangesQuietForHalfASecondMakeOneUndoStep)
{
    auto model = open();
    const double before = model->audioSettings().musicVolume;
    // Ten changes 30 ms apart all fall within the quiet period, so they merge into one step.
    for (int i = 0; i < 10; ++i) {
        model->audioMix().set(&AudioMixSettings::musicVolume, 0.1 * i);
        wait(0.03);
    }
    wait(0.4);
    EXPECT_EQ(audioEntries(*model), 0u); // still inside the quiet period
    wait(0.5);
    // After a quiet half second the step is recorded, holding the value from before the first
    // change.
    ASSERT_EQ(audioEntries(*model), 1u);
    EXPECT_EQ(model->undoStack().back().audio.musicVolume, before);

    // A change reverted within the quiet period leaves nothing to undo.
    model->audioMix().set(&AudioMixSettings::musicFadeIn, 3); // and back within the window: nothing
    wait(0.2);
    model->audioMix().set(&AudioMixSettings::musicFadeIn, 0);
    model->audioMix().setMusicMuted(true); // mute switches are not undoable
    wait(1);
    EXPECT_EQ(audioEntries(*model), 1u);

    // Adding and then removing a segment, each followed by more than the quiet period, records two
    // more steps: three in all.
    model->audioMix().setVoiceSegments({segment("voiceovers/a.wav")});
    wait(0.6);
    model->audioMix().setVoiceSegments({});
    wait(0.6);
    EXPECT_EQ(audioEntries(*model), 3u);

    model->undo(); // the removal undone: the segment is back, and nothing new is recorded
    EXPECT_EQ(model->audioSettings().voiceSegments.size(), 1u);
    EXPECT_EQ(model->redoStack().size(), 1u);
    // Waiting after an undo records nothing new: two entries, one redo.
    wait(1);
    EXPECT_EQ(audioEntries(*model), 2u);
    EXPECT_EQ(model->redoStack().size(), 1u);
    model->audioMix().set(&AudioMixSettings::sfxVolume, 0.3); // a new step empties the redo stack
    wait(0.6);
    EXPECT_TRUE(model->redoStack().empty());
}

TEST_F(AudioModel, NonFiniteSettingsAreRefused)
{
    auto model = open();
    const AudioMixSettings before = model->audioSettings();
    // NaN and both infinities are given to every kind of setter, in segments and keyframes too;
    // none changes the settings, the lead-in stays 0, and no undo step is recorded.
    const double bad[] = {std::nan(""), INFINITY, -INFINITY};
    for (double v : bad) {
        model->audioMix().set(&AudioMixSettings::musicVolume, v);
        model->audioMix().set(&AudioMixSettings::musicFadeOut, v);
        model->audioMix().set(&AudioMixSettings::musicStartOffset, v);
        model->audioMix().set(&AudioMixSettings::musicDuckReduction, v);
        model->audioMix().set(&AudioMixSettings::voiceVolume, v);
        model->audioMix().set(&AudioMixSettings::sfxFadeIn, v);
        model->audioMix().setMusicLeadIn(v);
        AudioSegment s = segment("voiceovers/a.wav");
        s.fadeIn = v;
        model->audioMix().setVoiceSegments({s});
        model->audioMix().setMusicKeyframes({MusicVolumeKeyframe{QUuid::createUuid(), v, 0.5}});
    }
    EXPECT_EQ(model->audioSettings(), before);
    EXPECT_EQ(model->audioMix().musicLeadIn(), 0);
    wait(1);
    EXPECT_EQ(audioEntries(*model), 0u);
}

TEST_F(AudioModel, NonFiniteSettingsFromTheSidecarAreRefused)
{
    {
        AudioMixSettings mix;
        // Distinctive values, found in the sidecar's text and replaced below.
        mix.musicVolume = 0.123456;
        mix.voiceVolume = 0.654321;
        AudioSegment good = segment("voiceovers/good.wav", 1);
        AudioSegment bad = segment("voiceovers/bad.wav", 7.77);
        mix.voiceSegments = {good, bad};
        EventSidecarStore writer;
        ASSERT_TRUE(writer.saveAudioMix(mix, folder));
    }
    // The sidecar the store wrote into the event folder.
    const QString file = folder + "/.vantorelpro";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    ASSERT_TRUE(text.contains("0.123456") && text.contains("7.77"));
    // 1e999 and -1e999 overflow a double, so they read as infinities.
    text.replace("0.123456", "1e999").replace("7.77", "-1e999");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();

    auto model = open();
    // Nothing non-finite reaches the settings: the values fall back to the defaults.
    const AudioMixSettings &a = model->audioSettings();
    // The infinite volume falls back to the default.
    EXPECT_EQ(a.musicVolume, AudioMixSettings{}.musicVolume);
    // The bad segment's infinite start offset never appears, whether the segment is dropped or its
    // value replaced.
    for (const AudioSegment &s : a.voiceSegments)
        EXPECT_TRUE(std::isfinite(s.startOffset));
    const double values[] = {a.musicVolume, a.musicFadeIn, a.musicFadeOut, a.musicStartOffset,
                             a.voiceVolume, a.voiceFadeIn, a.voiceFadeOut, a.sfxVolume};
    for (double v : values)
        EXPECT_TRUE(std::isfinite(v));
}

// --- Waveforms, placement, import, normalisation, recording through the model ---

class AudioFilesModel : public AudioModel
{
  protected:
    // Waits through the bed's waitFor, which moves things along until the condition holds.
    template <typename Pred> bool until(Pred pred) { return waitFor(pred); }
};

TEST_F(AudioFilesModel, MusicWaveformPlacesTheNewFileOnce)
{
    auto model = open(); // a 180 s timeline
    ViewerAudioFiles &files = model->audioFiles();
    // 40 s of music whose first 2 s are silent.
    const QString music = folder + "/music.wav";
    // 40 s of music whose first 88200 frames, 2 s, are silent.
    ASSERT_TRUE(
        writeTestWav(music, 44100, 1, 44100 * 40, [](int i) { return int16_t(i < 88200 ? 0 : 6000); }));
    files.chooseMusicFile(QUrl::fromLocalFile(music));
    ASSERT_TRUE(until([&] { return files.musicWaveform().has_value(); }));
    // The measured lead-in comes from the waveform's silent start.
    EXPECT_NEAR(model->audioMix().musicLeadIn(), 2.0, 1e-9);
    EXPECT_EQ(model->audioSettings().musicStartOffset, 0);
    EXPECT_NEAR(model->audioSettings().musicTrimEnd, 8, 1e-6); // available 38, length 30
    // 2 s of lead-in leave 38 s of song, of which 30 s are used: trim end 8, label "0:00–0:30 of
    // 0:38".
    EXPECT_EQ(*files.musicRangeLabel(), QStringLiteral("0:00\u20130:30 of 0:38"));
    wait(1);
    // Choosing a file is one step; the placement is none of its own.
    ASSERT_EQ(audioEntries(*model), 1u);
    // The one step holds the state from before the choice, when there was no music.
    EXPECT_TRUE(model->undoStack().back().audio.musicURL.isEmpty());

    // The same file again does not arm the placement: a user's trim stays.
    model->audioMix().set(&AudioMixSettings::musicTrimEnd, 5);
    // Choosing the same file again arms no placement, so the trim of 5 survives.
    files.chooseMusicFile(QUrl::fromLocalFile(music));
    EXPECT_FALSE(files.pendingDefaultMusicSegment());
    EXPECT_EQ(model->audioSettings().musicTrimEnd, 5);

    // Clearing the music clears its waveform, its label and the lead-in.
    model->audioMix().setMusicURL(QUrl());
    settle();
    EXPECT_FALSE(files.musicWaveform());
    EXPECT_FALSE(files.musicRangeLabel());
    EXPECT_EQ(model->audioMix().musicLeadIn(), 0);
}

// A song that could not be read as the event opened (still being written) is asked for once
// more a little later, on the model's clock.
TEST_F(AudioFilesModel, TheSongIsAskedForAgainALittleLater)
{
    auto model = open();
    ViewerAudioFiles &files = model->audioFiles();
    const QString music = folder + "/late.wav";
    // The file does not exist yet, so the first read fails; the wait is for that extraction to
    // end.
    model->audioMix().setMusicURL(QUrl::fromLocalFile(music)); // not written yet
    const QString path = WaveformExtractor::standardizedPath(music);
    ASSERT_TRUE(until([&] { return !files.isExtracting(path); }));
    settle();
    ASSERT_FALSE(files.musicWaveform());
    // Asks for the song once more on the model's clock; the file is written afterwards.
    files.loadMusicWaveformAgainLater();
    ASSERT_TRUE(writeTestWav(music, 44100, 1, 44100 * 5, [](int) { return int16_t(6000); }));
    // 0.05 s before kMusicRetrySeconds nothing is read yet; at that time it is.
    scheduler.advance(ViewerAudioFiles::kMusicRetrySeconds - 0.05);
    settle();
    EXPECT_FALSE(files.musicWaveform()) << "asked again too early";
    scheduler.advance(0.05);
    ASSERT_TRUE(until([&] { return files.musicWaveform().has_value(); }));
    EXPECT_EQ(files.musicWaveform()->urlPath, path);
}

// Another song starts afresh: the first song's fades, trims and offset do not carry over (a
// shorter song would play nothing), and it is placed as the first was. The song the event was
// opened with keeps what was saved.
TEST_F(AudioFilesModel, ASecondSongIsPlacedAfreshAndTheOpeningSongKeepsItsPlacement)
{
    const QString first = folder + "/first.wav";
    const QString second = folder + "/second.wav";
    ASSERT_TRUE(writeTestWav(first, 44100, 1, 44100 * 40, [](int) { return int16_t(6000); }));
    ASSERT_TRUE(writeTestWav(second, 44100, 1, 44100 * 10, [](int) { return int16_t(6000); }));
    {
        // The first session places the song and sets trims, offset and fades; the model goes at
        // the block's end and the next open shows what was kept.
        auto model = open(); // a 180 s timeline
        ViewerAudioFiles &files = model->audioFiles();
        files.chooseMusicFile(QUrl::fromLocalFile(first));
        ASSERT_TRUE(until([&] { return files.musicWaveform().has_value(); }));
        // A 40 s song with no lead-in and 30 s used leaves a trim end of 10.
        EXPECT_NEAR(model->audioSettings().musicTrimEnd, 10, 1e-6); // available 40, length 30
        model->audioMix().set(&AudioMixSettings::musicTrimFront, 12);
        model->audioMix().set(&AudioMixSettings::musicStartOffset, 5);
        model->audioMix().set(&AudioMixSettings::musicFadeIn, 2);
        model->audioMix().set(&AudioMixSettings::musicFadeOut, 3);
    }
    auto model = open();
    ViewerAudioFiles &files = model->audioFiles();
    const AudioMixSettings &a = model->audioSettings();
    EXPECT_EQ(a.musicTrimFront, 12) << "the song the event opened with keeps its placement";
    EXPECT_EQ(a.musicStartOffset, 5);
    EXPECT_EQ(a.musicFadeIn, 2);
    EXPECT_EQ(a.musicFadeOut, 3);
    EXPECT_NEAR(a.musicTrimEnd, 10, 1e-6);

    // A different song clears the fades, trims and offset, and its 10 s on a 180 s timeline is
    // used whole.
    files.chooseMusicFile(QUrl::fromLocalFile(second));
    ASSERT_TRUE(until([&] {
        return files.musicWaveform() &&
               files.musicWaveform()->urlPath == WaveformExtractor::standardizedPath(second);
    }));
    EXPECT_EQ(a.musicFadeIn, 0);
    EXPECT_EQ(a.musicFadeOut, 0);
    EXPECT_EQ(a.musicTrimFront, 0);
    EXPECT_EQ(a.musicStartOffset, 0);
    EXPECT_EQ(a.musicTrimEnd, 0) << "10 s of song on a 180 s timeline is placed whole";
    ASSERT_TRUE(files.musicUsedRange());
    EXPECT_NEAR(files.musicUsedRange()->length, 10, 1e-6);

    // Back to the first song: placed again as on its first choice.
    files.chooseMusicFile(QUrl::fromLocalFile(first));
    ASSERT_TRUE(until([&] { return !files.pendingDefaultMusicSegment(); }));
    EXPECT_NEAR(a.musicTrimEnd, 10, 1e-6);
    EXPECT_EQ(a.musicTrimFront, 0);

    // An undo of the choice brings the first song's values back with it.
    wait(1);
    // The earlier wait closes the quiet period, so the undo takes back only the return to the
    // first song, restoring the second song with its trim end of 0.
    model->undo();
    settle();
    EXPECT_EQ(model->audioSettings().musicURL, QUrl::fromLocalFile(second));
    EXPECT_EQ(model->audioSettings().musicTrimEnd, 0);
}

TEST_F(AudioFilesModel, ImportNamesAndErrors)
{
    auto model = open();
    ViewerAudioFiles &files = model->audioFiles();
    QTemporaryDir outside;
    // Connects, imports, waits for this import's finish and disconnects, so one import's signal
    // cannot satisfy the wait of another.
    auto importVoice = [&](const QString &path) {
        bool done = false;
        auto c = QObject::connect(&files, &ViewerAudioFiles::importFinished, [&] { done = true; });
        files.importVoiceOver(path);
        EXPECT_TRUE(until([&] { return done; }));
        QObject::disconnect(c);
    };
    const QString take = outside.filePath("take.wav");
    ASSERT_TRUE(writeTestWav(take, 44100, 1, 44100, [](int i) { return tone(i, 0.1); }));
    importVoice(take);
    ASSERT_EQ(model->audioSettings().voiceSegments.size(), 1u);
    // The first import is copied into the lane's folder as voice_001, keeping the source's
    // extension.
    EXPECT_EQ(model->audioSettings().voiceSegments[0].relativePath, "voiceovers/voice_001.wav");
    EXPECT_NEAR(model->audioSettings().voiceSegments[0].duration, 1.0, 1e-3);
    EXPECT_TRUE(QFile::exists(folder + "/voiceovers/voice_001.wav"));

    // Two segments and a voice_003 already there: the next is 4, voice_003 untouched.
    writeTone("voiceovers/voice_003.m4a", 0.5, 0.1);
    // The next import takes voice_002; the one after skips voice_003 on disk and becomes
    // voice_004, and a source without an extension is stored as .m4a.
    importVoice(take);
    const QString noExt = outside.filePath("narration");
    ASSERT_TRUE(QFile::copy(take, noExt));
    importVoice(noExt);
    ASSERT_EQ(model->audioSettings().voiceSegments.size(), 3u);
    EXPECT_EQ(model->audioSettings().voiceSegments[1].relativePath, "voiceovers/voice_002.wav");
    EXPECT_EQ(model->audioSettings().voiceSegments[2].relativePath, "voiceovers/voice_004.m4a");

    // A text file with an audio extension: refused and its copy removed.
    const QString text = outside.filePath("words.mp3");
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("not audio");
    t.close();
    importVoice(text);
    // A file with an audio extension but no audio is refused with this message, and no copy of it
    // remains.
    EXPECT_EQ(model->audioState().importVoiceError().value_or(QString()), "That file has no readable audio.");
    EXPECT_EQ(model->audioSettings().voiceSegments.size(), 3u);
    EXPECT_TRUE(QDir(folder + "/voiceovers").entryList({"voice_*.mp3"}).isEmpty());

    // A file already in the lane's folder is used in place; when unreadable it is not deleted,
    // since the import did not create it.
    const QString inPlace = folder + "/voiceovers/mine.mp3";
    ASSERT_TRUE(QFile::copy(text, inPlace));
    importVoice(inPlace);
    EXPECT_EQ(model->audioState().importVoiceError().value_or(QString()), "That file has no readable audio.");
    EXPECT_TRUE(QFile::exists(inPlace));

    // A sound effect at a given time, even beyond the timeline's end.
    bool done = false;
    QObject::connect(&files, &ViewerAudioFiles::importFinished, [&] { done = true; });
    // 500 s is past the 180 s timeline; the effect still goes there, named sfx_001.
    files.importSoundEffect(take, 500.0);
    ASSERT_TRUE(until([&] { return done; }));
    ASSERT_EQ(model->audioSettings().sfxSegments.size(), 1u);
    EXPECT_EQ(model->audioSettings().sfxSegments[0].relativePath, "sfx/sfx_001.wav");
    EXPECT_EQ(model->audioSettings().sfxSegments[0].startOffset, 500.0);
    EXPECT_TRUE(model->audioState().importSFXError().value_or(QString()).isEmpty());
}

TEST_F(AudioFilesModel, NormalisationWritesACopyAtTheTargetLoudness)
{
    auto model = open();
    ViewerAudioFiles &files = model->audioFiles();
    writeTone("voiceovers/voice_001.wav", 3, 0.05); // about -29 dBFS RMS
    AudioSegment s = segment("voiceovers/voice_001.wav", 0, 3);
    model->audioMix().setVoiceSegments({s});

    // Right after the segment is added its waveform is not ready, so normalising is refused with a
    // message to retry.
    files.normalizeVoiceSegment(s.id);
    EXPECT_EQ(model->audioState().normalizeError().value_or(QString()),
              "Still measuring that recording — try again in a moment.");
    ASSERT_TRUE(until([&] { return files.voiceWaveforms().count(s.id) > 0; }));

    int finished = 0;
    QObject::connect(&files, &ViewerAudioFiles::normalizeFinished, [&] { ++finished; });
    files.normalizeVoiceSegment(s.id);
    files.normalizeVoiceSegment(s.id); // a second press while writing is ignored
    EXPECT_TRUE(model->audioState().normalizingSegmentIDs().contains(s.id));
    ASSERT_TRUE(until([&] { return finished > 0; }));
    EXPECT_TRUE(model->audioState().normalizeError().value_or(QString()).isEmpty());
    const AudioSegment after = model->audioSettings().voiceSegments.at(0);
    // The normalised copy takes the next number, voice_002, with a "_norm" suffix.
    EXPECT_EQ(after.relativePath, "voiceovers/voice_002_norm.m4a");
    ASSERT_TRUE(after.normalizedGainDB);
    // The tone's RMS is 0.05/√2, about -29.03 dB, so reaching -14 needs about +15.03 dB.
    EXPECT_NEAR(*after.normalizedGainDB, -14 - 20 * std::log10(0.05 / std::sqrt(2.0)), 0.05);
    EXPECT_TRUE(QFile::exists(folder + "/voiceovers/voice_001.wav")); // the earlier file stays
    // The ignored second press wrote no extra copy.
    EXPECT_FALSE(QFile::exists(folder + "/voiceovers/voice_003_norm.m4a"));
    const auto lufs = integratedLoudness(folder + "/" + after.relativePath);
    ASSERT_TRUE(lufs);
    EXPECT_NEAR(*lufs, -14, 0.5); // a 1 kHz tone reads in LUFS as its RMS in dBFS
    // The segment now points at the new file, so its waveform is made again from that file.
    ASSERT_TRUE(until([&] { return files.voiceWaveforms().count(s.id) > 0; }));
    EXPECT_EQ(files.voiceWaveforms().at(s.id).urlPath,
              WaveformExtractor::standardizedPath(folder + "/" + after.relativePath));
}

TEST_F(AudioFilesModel, NormalisationOfASegmentDeletedMeanwhileLeavesTheLaneAndNoCopy)
{
    auto model = open();
    ViewerAudioFiles &files = model->audioFiles();
    writeTone("voiceovers/voice_001.wav", 3, 0.05);
    AudioSegment s = segment("voiceovers/voice_001.wav", 0, 3);
    // Two segments on one file, so deleting one leaves the file in use.
    AudioSegment other = segment("voiceovers/voice_001.wav", 5, 3);
    model->audioMix().setVoiceSegments({s, other});
    ASSERT_TRUE(until([&] { return files.voiceWaveforms().size() == 2; }));
    bool finished = false;
    QObject::connect(&files, &ViewerAudioFiles::normalizeFinished, [&] { finished = true; });
    files.normalizeVoiceSegment(s.id);
    model->audioMix().setVoiceSegments({other}); // deleted while the copy is written
    ASSERT_TRUE(until([&] { return finished; }));
    ASSERT_EQ(model->audioSettings().voiceSegments.size(), 1u);
    // The other segment is exactly as it was.
    EXPECT_EQ(model->audioSettings().voiceSegments[0], other);
    // The copy written for the deleted segment is removed once the normalisation finishes.
    ASSERT_TRUE(until([&] { return !QFile::exists(folder + "/voiceovers/voice_003_norm.m4a"); }));
}

TEST_F(AudioFilesModel, NormalisationFailuresAndTheBatch)
{
    auto model = open();
    ViewerAudioFiles &files = model->audioFiles();
    writeTone("voiceovers/a.wav", 3, 0.05);
    const QString cut = folder + "/voiceovers/b.m4a";
    ASSERT_TRUE(writeIndexedM4a(cut, 3));
    writeTone("voiceovers/c.wav", 3, 0.05);
    AudioSegment a = segment("voiceovers/a.wav", 0, 3), b = segment("voiceovers/b.m4a", 4, 3),
                 c = segment("voiceovers/c.wav", 8, 3);
    model->audioMix().setVoiceSegments({a, b, c});
    ASSERT_TRUE(until([&] { return files.voiceWaveforms().size() == 3; }));
    // b is cut short after its summary was made: its read breaks off half-way.
    ASSERT_TRUE(cutTo(cut, 0.6));
    int finished = 0;
    QObject::connect(&files, &ViewerAudioFiles::normalizeFinished, [&] { ++finished; });
    files.normalizeAllVoiceSegments();
    // Two finishes: a succeeded and b failed; c is never started.
    ASSERT_TRUE(until([&] { return finished == 2; }));
    settle();
    EXPECT_EQ(model->audioState().normalizeError().value_or(QString()),
              "Normalize failed: Cannot read that audio.");
    const auto &voices = model->audioSettings().voiceSegments;
    EXPECT_TRUE(voices[0].relativePath.endsWith("_norm.m4a"));
    EXPECT_EQ(voices[1], b);
    EXPECT_EQ(voices[2], c); // the batch ended at the failure
    EXPECT_TRUE(model->audioState().normalizingSegmentIDs().isEmpty());
    // Only a's normalised copy exists.
    EXPECT_EQ(QDir(folder + "/voiceovers").entryList({"*_norm.m4a"}).size(), 1);

    // Silence is too quiet to measure.
    writeTestWav(folder + "/voiceovers/quiet.wav", 44100, 1, 44100, [](int) { return int16_t(0); });
    AudioSegment q = segment("voiceovers/quiet.wav", 20, 1);
    model->audioMix().setVoiceSegments({q});
    ASSERT_TRUE(until([&] { return files.voiceWaveforms().count(q.id) > 0; }));
    // A silent file's level is too quiet to give a gain, so the request fails with this message.
    files.normalizeVoiceSegment(q.id);
    EXPECT_EQ(model->audioState().normalizeError().value_or(QString()),
              "That recording is too quiet to measure.");
}

class RecordingModel : public AudioFilesModel
{
  protected:
    // Shared with each FakeCapture made below, so the test can see and drive the capture from
    // outside.
    std::shared_ptr<FakeCapture::Control> control = std::make_shared<FakeCapture::Control>();
    std::unique_ptr<ViewerViewModel> openRecording()
    {
        auto model = open();
        model->audioFiles().setCaptureBackend(std::make_unique<FakeCapture>(control));
        return model;
    }
    // True once the fake capture holds a frames callback, read under the control's lock.
    bool capturing()
    {
        std::lock_guard<std::mutex> g(control->lock);
        return bool(control->frames);
    }
};

TEST_F(RecordingModel, ARecordingBecomesASegmentAtItsStart)
{
    auto model = openRecording();
    ViewerAudioFiles &files = model->audioFiles();
    // Seeks to 12.5 s and lets it settle, so the recording starts there.
    model->seek(fx::t(12.5));
    settle();
    ASSERT_DOUBLE_EQ(EditState::secondsOf(model->currentTime()), 12.5);
    files.requestVoiceRecording();
    EXPECT_TRUE(model->audioState().isRecording());
    ASSERT_TRUE(until([&] { return capturing(); }));
    EXPECT_TRUE(model->isPlaying()) << "the event plays while it is recorded over";
    // One second on the model's clock shows as exactly 1.0 s elapsed.
    wait(1.0);
    EXPECT_NEAR(model->audioState().recordingElapsed(), 1.0, 1e-9);
    files.requestVoiceRecording(); // pressing record again while recording does nothing
    // Hands 1 s of audio to the model through the fake capture.
    deliver(*control, 1.0);
    bool added = false;
    // Connected before stopping, so the result of the finish is caught.
    QObject::connect(&files, &ViewerAudioFiles::recordingFinished, [&](bool a) { added = a; });
    files.stopRecording();
    ASSERT_TRUE(until([&] { return !model->audioState().isRecording(); }));
    EXPECT_TRUE(added);
    EXPECT_EQ(model->audioState().recordingElapsed(), 0);
    ASSERT_EQ(model->audioSettings().voiceSegments.size(), 1u);
    const AudioSegment s = model->audioSettings().voiceSegments[0];
    // The take becomes voice_001.m4a at the 12.5 s where recording began, about as long as the
    // audio delivered.
    EXPECT_EQ(s.relativePath, "voiceovers/voice_001.m4a");
    EXPECT_DOUBLE_EQ(s.startOffset, 12.5);
    EXPECT_NEAR(s.duration, 1.0, 0.05);
    EXPECT_EQ(s.playFrom, 0);
    EXPECT_EQ(s.volume, 1.0);
    EXPECT_TRUE(model->audioState().recordingError().value_or(QString()).isEmpty());
}

TEST_F(RecordingModel, AFailedCaptureReportsAndKeepsThePartialTake)
{
    auto model = openRecording();
    ViewerAudioFiles &files = model->audioFiles();
    files.requestVoiceRecording();
    ASSERT_TRUE(until([&] { return capturing(); }));
    deliver(*control, 0.5);
    FakeCapture::Failed failed;
    {
        std::lock_guard<std::mutex> g(control->lock);
        // The failure callback is copied under the control's lock and called only after the lock
        // is released.
        failed = control->failed;
    }
    failed(QStringLiteral("the microphone was unplugged"));
    ASSERT_TRUE(until([&] { return !model->audioState().isRecording(); }));
    EXPECT_EQ(model->audioState().recordingError().value_or(QString()),
              "Recording failed: the microphone was unplugged");
    ASSERT_EQ(model->audioSettings().voiceSegments.size(), 1u);
    // The partial take is kept: about the 0.5 s delivered before the failure.
    EXPECT_NEAR(model->audioSettings().voiceSegments[0].duration, 0.5, 0.05);
}

TEST_F(RecordingModel, StopWhileStartingAndNoMicrophone)
{
    auto model = openRecording();
    ViewerAudioFiles &files = model->audioFiles();
    // Holds the fake in its opening step until released, so the stop below comes while the
    // recording is still starting.
    control->holdOpen = true;
    files.requestVoiceRecording();
    ASSERT_TRUE(until([&] {
        std::lock_guard<std::mutex> g(control->lock);
        return control->opening;
    }));
    files.stopRecording();
    {
        std::lock_guard<std::mutex> g(control->lock);
        control->holdOpen = false;
        control->changed.notify_all();
    }
    ASSERT_TRUE(until([&] { return !model->audioState().isRecording(); }));
    // Stopped while starting: no segment, no error and no file.
    EXPECT_TRUE(model->audioSettings().voiceSegments.empty());
    EXPECT_TRUE(model->audioState().recordingError().value_or(QString()).isEmpty());
    EXPECT_TRUE(QDir(folder + "/voiceovers").entryList(QDir::Files).isEmpty());

    // The microphone is asked for on a worker (the sound system can block); without one the
    // recording ends with the message and leaves nothing behind.
    control->device = false;
    // Pauses first, so the check below can show playback was not started by a failed recording.
    model->pause();
    files.requestVoiceRecording();
    ASSERT_TRUE(until([&] {
        return !model->audioState().isRecording() && model->audioState().recordingError().has_value();
    }));
    EXPECT_EQ(model->audioState().recordingError().value_or(QString()), "No microphone found.");
    EXPECT_FALSE(model->isPlaying()) << "playback starts with a recording, not without one";
    // The fake counts device queries made on the GUI thread; there must be none.
    EXPECT_EQ(control->deviceQueriesOnGuiThread.load(), 0);
    EXPECT_TRUE(QDir(folder + "/voiceovers").entryList(QDir::Files).isEmpty());
}

} // namespace audio_files_model_test
