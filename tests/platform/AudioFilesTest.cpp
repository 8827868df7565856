/*
 * Exercises the audio file layer end to end: the AAC writer, the PCM reader and decoder, the
 * length check for files cut short, the sample-rate limits, exclusive file-name claiming, the
 * loudness normalizer and the voice recorder driven by a fake capture. Files are generated by
 * fixture helpers, then read back through AudioPcmReader (probe, readAll) or measured by the
 * ffmpeg command-line tool (measure), so results are checked against something other than the code
 * under test. The recorder tests share one FakeCapture::Control between the test and the capture;
 * its fields are read and written under its lock.
 */
#include "support/AudioFixtures.h"
#include "support/FakeAudioCapture.h"
#include "support/WavFixture.h"

#include "platform/AppPools.h"
#include "platform/audio/AudioCaptureBackend.h"
#include "platform/audio/AudioFileDecoder.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/AudioLengthCheck.h"
#include "platform/audio/AudioPcmReader.h"
#include "platform/audio/ClaimedFile.h"
#include "platform/audio/LoudnessNormalizer.h"
#include "platform/audio/VoiceRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace audio_files_test
{

namespace
{

// Sample i of a tone at hz, scaled to 16-bit full scale by amplitude; with amplitude 0.5 the peaks
// reach about 16384.
int16_t sine(int i, int rate, double amplitude, double hz = 1000)
{
    return int16_t(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * hz * i / rate)));
}

// Values parsed from the summary block of ffmpeg's ebur128 filter.
struct Ebur128 {
    double integrated = 0; // LUFS
    double samplePeak = 0; // dBFS
};

// Measures a file with FFmpeg's own EBU R128 meter, independently of our decoder.
std::optional<Ebur128> measure(const QString &path)
{
    // Output goes to the null muxer, so only the filter's stderr log matters; waitForFinished(-1)
    // waits without a timeout, and a missing ffmpeg or a non-zero exit yields nullopt.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostats", "-hide_banner", "-i", path, "-af", "ebur128=peak=sample", "-f", "null", "-"});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return std::nullopt;
    const QString log = QString::fromUtf8(p.readAllStandardError());
    // The filter also prints running lines containing "I:" before the summary, so only the text
    // after the last "Summary:" is searched.
    const int summary = log.lastIndexOf(QStringLiteral("Summary:"));
    if (summary < 0)
        return std::nullopt;
    const QString tail = log.mid(summary);
    const auto i = QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS")).match(tail);
    const auto pk = QRegularExpression(QStringLiteral("Peak:\\s+(-?[0-9.]+) dBFS")).match(tail);
    if (!i.hasMatch() || !pk.hasMatch())
        return std::nullopt;
    return Ebur128{i.captured(1).toDouble(), pk.captured(1).toDouble()};
}

struct Probe {
    int rate = 0;
    int channels = 0;
    double seconds = 0;
};
// All fields stay zero when the reader refuses the file, so the callers' equality checks then fail
// instead of crashing.
Probe probe(const QString &path)
{
    Probe p;
    std::unique_ptr<AudioPcmReader> r = AudioPcmReader::open(path);
    if (!r)
        return p;
    p.rate = r->sourceFormat().sampleRate;
    p.channels = r->sourceFormat().channels;
    p.seconds = r->duration();
    return p;
}

// Returns a raw descriptor, or -1 on failure; O_TRUNC lets the tests reuse out.m4a across cases,
// and O_CLOEXEC keeps it out of the ffmpeg child processes.
int createFile(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Reads a whole file; frames read, or -1 when the reader reported a failure.
int64_t readAll(AudioPcmReader &r)
{
    // Room for 4096 interleaved frames; the max with 1 keeps the buffer non-empty if the reader
    // reports zero output channels.
    std::vector<float> buf(size_t(4096) * size_t(std::max(r.outputChannels(), 1)));
    int64_t total = 0;
    while (true) {
        // read counts frames, not floats: negative means failure, zero means end of stream.
        const int n = r.read(buf.data(), 4096);
        if (n < 0)
            return -1;
        if (n == 0)
            return total;
        total += n;
    }
}

} // namespace

// Each case writes one second of a 440 Hz tone and checks that the reader sees the same rate,
// channel count and length.
TEST(AudioFileWriter, WritesAReadableAacM4aAtTheAskedFormat)
{
    QTemporaryDir dir;
    struct Case {
        int rate;
        int channels;
    } cases[] = {{44100, 1}, {48000, 2}, {22050, 1}};
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("w%1_%2.m4a").arg(c.rate).arg(c.channels));
        auto w = AudioFileWriter::create(createFile(path), {c.rate, c.channels, 128000});
        ASSERT_TRUE(w);
        // One second of interleaved samples; i / channels is the frame index, so every channel of
        // a frame carries the same value (48 kHz stereo: 96000 floats, and i = 3 belongs to frame
        // 1).
        std::vector<float> block(size_t(c.rate) * size_t(c.channels));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 0.25f * float(std::sin(2 * M_PI * 440 * double(i / size_t(c.channels)) / c.rate));
        // The count passed is in frames, c.rate frames making one second.
        ASSERT_TRUE(w->write(block.data(), c.rate));
        ASSERT_TRUE(w->finish());
        const Probe p = probe(path);
        EXPECT_EQ(p.rate, c.rate);
        EXPECT_EQ(p.channels, c.channels);
        EXPECT_NEAR(p.seconds, 1.0, 0.05);
    }
    // A writer asked for a 44101 Hz stream is refused at creation, before any sample is written.
    EXPECT_FALSE(AudioFileWriter::create(createFile(dir.filePath("bad.m4a")), {44101, 1, 128000}));
}

TEST(AudioPcmReader, AReadThatBreaksOffIsAFailureNotAShortFile)
{
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.m4a");
    ASSERT_TRUE(writeIndexedM4a(whole, 3));
    const QString cut = dir.filePath("cut.m4a");
    ASSERT_TRUE(QFile::copy(whole, cut));
    ASSERT_TRUE(cutTo(cut, 0.6));

    // The intact copy reads to its full three seconds at 44.1 kHz mono, so the failure below comes
    // from the cut alone.
    auto full = AudioPcmReader::open(whole);
    ASSERT_TRUE(full);
    ASSERT_TRUE(full->setOutput(44100, 1));
    EXPECT_NEAR(double(readAll(*full)) / 44100, 3.0, 0.05);

    // The header still says three seconds: the reader finds the break at the open, before a
    // caller could take what precedes it for the whole file.
    QString why;
    EXPECT_FALSE(AudioPcmReader::open(cut, &why));
    EXPECT_EQ(why, AudioLengthCheck::cutShortText());
}

// A file that holds well less than its header states (a WAV whose data chunk runs past the end,
// a third of an MP3, an MP4 whose samples are gone, half a FLAC) is refused at the open by every
// reader with the one reason, whatever the demuxer guesses from the bytes there; the whole file
// is read in full, sample for sample as FFmpeg's own tool reads it (the check leaves the reader
// at the start). Only a camera's own sound is read for what it holds.
TEST(AudioReaders, AFileCutShortIsRefusedByEveryReader)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        std::function<bool(const QString &)> write;
        int channels;
        double keep; // fraction of the bytes kept; > 1: bytes kept
    } cases[] = {
        // 5 s of 44.1 kHz stereo: 882,044 bytes, of which 5,000 are kept.
        {"truncated.wav",
         [](const QString &p) {
             // 220500 frames is five seconds at 44.1 kHz.
             return writeTestWav(p, 44100, 2, 220500, [](int i) { return sine(i, 44100, 0.5); });
         },
         2, 5000},
        {"half.wav",
         [](const QString &p) {
             // 110250 mono frames is five seconds at 22.05 kHz; the file is 44 + 220500 bytes, and
             // half of that is kept.
             return writeTestWav(p, 22050, 1, 110250, [](int i) { return sine(i, 22050, 0.5); });
         },
         1, 0.5},
        {"third.mp3", [](const QString &p) { return writeEncodedTone(p, 6, "libmp3lame"); }, 1, 1.0 / 3},
        {"cut.m4a", [](const QString &p) { return writeIndexedM4a(p, 4); }, 1, 0.6},
        {"half.flac", [](const QString &p) { return writeEncodedTone(p, 6, "flac"); }, 1, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString whole = dir.filePath(QStringLiteral("whole-") + QLatin1String(c.name));
        const QString cut = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(c.write(whole));
        ASSERT_TRUE(QFile::copy(whole, cut));
        // A keep above 1 is an absolute byte count; otherwise it scales the intact file's size,
        // e.g. 220544 × 0.5 = 110272 bytes for half.wav.
        const qint64 size = QFile(whole).size();
        ASSERT_EQ(::truncate(QFile::encodeName(cut).constData(),
                             off_t(c.keep > 1 ? c.keep : double(size) * c.keep)),
                  0);

        auto full = AudioPcmReader::open(whole);
        ASSERT_TRUE(full);
        // The expected count comes from ffmpeg in the source's own channel count, and the read is
        // compared against it with a tolerance of eight frames.
        ASSERT_TRUE(full->setOutput(0, 0));
        const qint64 expected = ffmpegSampleCount(whole, c.channels);
        ASSERT_GT(expected, 0);
        EXPECT_NEAR(double(readAll(*full)), double(expected), 8);
        EXPECT_TRUE(AudioFileDecoder::open(whole, 48000));

        QString why, decoderWhy;
        EXPECT_FALSE(AudioPcmReader::open(cut, &why));
        EXPECT_EQ(why, AudioLengthCheck::cutShortText());
        EXPECT_FALSE(AudioFileDecoder::open(cut, 48000, &decoderWhy));
        EXPECT_EQ(decoderWhy, AudioLengthCheck::cutShortText());
        // Length::asItIs opts out of the length check, so the same cut file opens and is read for
        // what it holds.
        EXPECT_TRUE(AudioFileDecoder::open(cut, 48000, nullptr, AudioFileDecoder::Length::asItIs));
        // The normalizer reports the refusal as cannotRead rather than writing an output.
        EXPECT_EQ(LoudnessNormalizer::writeNormalizedAudio(cut, createFile(dir.filePath("out.m4a")), 1.0f),
                  LoudnessNormalizer::Error::cannotRead);
    }
}

TEST(AudioLengthCheck, WavChunksGiveTheDeclaredAndTheHeldLength)
{
    // Builds a minimal RIFF/WAVE header for 16-bit stereo PCM: block align 4, so the sample rate
    // is byteRate / 4, and without a preceding chunk it is 44 bytes long.
    auto header = [](uint32_t byteRate, uint32_t dataSize, const QByteArray &before = {}) {
        QByteArray b("RIFF\0\0\0\0WAVE", 12);
        auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); };
        auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char *>(&v), 2); };
        b.append(before);
        b.append("fmt ");
        u32(16);
        u16(1);
        u16(2);
        u32(byteRate / 4);
        u32(byteRate);
        u16(4);
        u16(16);
        b.append("data");
        u32(dataSize);
        return b;
    };
    // The read callback fails any range outside the bytes given, while fileSize is passed
    // separately, so a file can be claimed larger or smaller than the header bytes.
    auto extent = [](const QByteArray &bytes, int64_t fileSize) {
        return AudioLengthCheck::wavExtent(
            [&](int64_t offset, void *out, int size) {
                if (offset < 0 || offset + size > bytes.size())
                    return false;
                std::memcpy(out, bytes.constData() + offset, size_t(size));
                return true;
            },
            fileSize);
    };
    // 882000 data bytes at 176400 bytes a second declare 5.0 s; a 5000-byte file holds (5000 − 44)
    // / 176400 ≈ 0.028 s of it.
    const QByteArray plain = header(176400, 882000);
    auto e = extent(plain, 5000);
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->declaredSeconds, 5.0);
    EXPECT_DOUBLE_EQ(e->heldSeconds, (5000.0 - 44) / 176400);
    e = extent(plain, 44 + 882000 + 100); // more bytes than declared: the declared length
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->heldSeconds, 5.0);
    // An odd-sized chunk before the format is skipped with its pad byte.
    QByteArray list("LIST");
    const uint32_t three = 3;
    list.append(reinterpret_cast<const char *>(&three), 4);
    list.append("abc\0", 4);
    // 176400 data bytes declare exactly one second, found after the 12-byte LIST chunk (8 header
    // bytes, 3 data bytes and 1 pad byte).
    e = extent(header(176400, 176400, list), 1000000);
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->declaredSeconds, 1.0);
    // A recorder still writing leaves the size unknown; a stray file is no WAV.
    EXPECT_FALSE(extent(header(176400, 0), 1000));
    EXPECT_FALSE(extent(header(176400, 0xFFFFFFFFu), 1000));
    // A tag other than "RIFF" yields no extent.
    EXPECT_FALSE(extent(QByteArray("RIFX0000WAVE"), 1000));

    // 0.028 s held of 5 s declared (the truncated case above) counts as ending early; 4.9 of 5
    // does not, nor does a zero declared length.
    EXPECT_TRUE(AudioLengthCheck::endsEarly(0.028, 5.0));
    EXPECT_FALSE(AudioLengthCheck::endsEarly(4.9, 5.0));
    EXPECT_FALSE(AudioLengthCheck::endsEarly(0.0, 0.0));
}

// A file stating a sample rate the engine does not play is refused by every reader at the open
// (one sample a second would make each second of it hours of output), with the reason.
TEST(AudioReaders, SampleRatesOutsideWhatTheEnginePlaysAreRefused)
{
    QTemporaryDir dir;
    struct Case {
        int rate;
        bool accepted;
    } cases[] = {{1, false}, {7999, false}, {8000, true}, {48000, true}, {384000, true}, {384001, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        const QString path = dir.filePath(QStringLiteral("r%1.wav").arg(c.rate));
        ASSERT_TRUE(
            writeTestWav(path, c.rate, 1, std::max(c.rate / 10, 100), [](int) { return int16_t(4000); }));
        QString why;
        bool unsupported = false;
        // The fourth argument is set only when the refusal is for an unsupported format.
        auto reader = AudioPcmReader::open(path, &why, nullptr, &unsupported);
        EXPECT_EQ(bool(reader), c.accepted);
        EXPECT_EQ(unsupported, !c.accepted);
        QString decoderWhy;
        EXPECT_EQ(bool(AudioFileDecoder::open(path, 48000, &decoderWhy)), c.accepted);
        if (!c.accepted) {
            // The reason names the stated rate, the decoder gives the same text, and the
            // normalizer reports unsupportedFormat here, unlike the cannotRead it gives for cut
            // files.
            EXPECT_TRUE(why.contains(QStringLiteral("%1 Hz").arg(c.rate))) << why.toStdString();
            EXPECT_EQ(decoderWhy, why);
            EXPECT_EQ(
                LoudnessNormalizer::writeNormalizedAudio(path, createFile(dir.filePath("out.m4a")), 1.0f),
                LoudnessNormalizer::Error::unsupportedFormat);
        }
    }
}

TEST(ClaimedFile, NamesAreClaimedExclusivelyAndOnlyTheCreatedFileIsRemoved)
{
    QTemporaryDir dir;
    // With voice_003 already present and the number starting at 3, claims continue at 004; numbers
    // are zero-padded to three digits, and the 1000 case shows they are not cut to that width.
    const ClaimedFile::Pattern pattern{"voiceovers", "voice_", ".m4a", 3};
    ASSERT_TRUE(QDir(dir.path()).mkpath("voiceovers"));
    QFile existing(dir.filePath("voiceovers/voice_003.m4a"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("theirs");
    existing.close();

    ClaimedFile::Failure failure;
    QString error;
    auto a = ClaimedFile::claim(dir.path(), pattern, &failure, &error);
    auto b = ClaimedFile::claim(dir.path(), pattern, &failure, &error);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->fileName(), "voice_004.m4a"); // 3 exists: never overwritten
    EXPECT_EQ(b->fileName(), "voice_005.m4a"); // 4 was just claimed by a
    // The sfx folder was never created by the test, so claim creates a missing lane folder itself.
    EXPECT_EQ(ClaimedFile::claim(dir.path(), {"sfx", "sfx_", ".wav", 1000}, &failure, &error)->fileName(),
              "sfx_1000.wav");

    // A file put in place of the claimed one is not ours to delete.
    ASSERT_TRUE(QFile::remove(b->path()));
    QFile replaced(b->path());
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
    replaced.close();
    EXPECT_FALSE(b->remove());
    EXPECT_TRUE(QFile::exists(b->path()));
    EXPECT_TRUE(a->remove());
    EXPECT_FALSE(QFile::exists(a->path()));
    // The file that existed before any claim is untouched throughout.
    EXPECT_TRUE(QFile::exists(existing.fileName()));

    // A lane folder that is a link elsewhere is refused.
    QTemporaryDir other;
    // The lane folder is a symbolic link to another directory; the claim fails with
    // Failure::folder and writes nothing into the link's target.
    ASSERT_TRUE(QFile::link(other.path(), dir.filePath("linked")));
    EXPECT_FALSE(ClaimedFile::claim(dir.path(), {"linked", "x_", ".m4a", 1}, &failure, &error));
    EXPECT_EQ(failure, ClaimedFile::Failure::folder);
    EXPECT_TRUE(QDir(other.path()).isEmpty());
}

TEST(LoudnessNormalizer, WorkingFormatRule)
{
    struct Case {
        int rate, channels, wantRate, wantChannels;
    } cases[] = {{44100, 1, 44100, 1}, {44099, 2, 44100, 2}, {7350, 1, 48000, 1}, {0, 0, 44100, 1},
                 {96000, 6, 96000, 2}, {44000, 1, 48000, 1}, {8001, 1, 8000, 1}};
    for (const Case &c : cases) {
        const auto f = LoudnessNormalizer::workingFormat(c.rate, c.channels);
        EXPECT_EQ(f.sampleRate, c.wantRate) << c.rate;
        EXPECT_EQ(f.channels, c.wantChannels) << c.channels;
    }
}

TEST(LoudnessNormalizer, TheWrittenFileCarriesTheGainMeasuredIndependently)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("take.wav");
    // Three seconds of a quiet 1 kHz tone at 5% of full scale, so a gain of 4 still leaves it well
    // below clipping.
    ASSERT_TRUE(writeTestWav(source, 44100, 1, 44100 * 3, [](int i) { return sine(i, 44100, 0.05); }));
    const auto before = measure(source);
    ASSERT_TRUE(before);
    struct Case {
        float gain;
    } cases[] = {{4.0f}, {0.5f}, {1.0f}};
    for (const Case &c : cases) {
        const QString out = dir.filePath(QStringLiteral("norm_%1.m4a").arg(double(c.gain)));
        ASSERT_EQ(LoudnessNormalizer::writeNormalizedAudio(source, createFile(out), c.gain),
                  LoudnessNormalizer::Error::none);
        const Probe p = probe(out);
        EXPECT_EQ(p.rate, 44100);
        EXPECT_EQ(p.channels, 1);
        const auto after = measure(out);
        ASSERT_TRUE(after);
        // A linear gain g should shift integrated loudness by 20·log10(g): about +12.04 LU for 4,
        // −6.02 LU for 0.5, and 0 for 1, within 0.3.
        EXPECT_NEAR(after->integrated - before->integrated, 20 * std::log10(double(c.gain)), 0.3) << c.gain;
    }
}

TEST(LoudnessNormalizer, FailuresAreReportedNotWrittenAsSuccess)
{
    QTemporaryDir dir;
    const QString cut = dir.filePath("cut.m4a");
    ASSERT_TRUE(writeIndexedM4a(cut, 3));
    ASSERT_TRUE(cutTo(cut, 0.6));
    const QString text = dir.filePath("text.mp3");
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("this is no audio at all, only words");
    t.close();

    struct Case {
        QString source;
        LoudnessNormalizer::Error error;
    } cases[] = {{cut, LoudnessNormalizer::Error::cannotRead},
                 {text, LoudnessNormalizer::Error::cannotRead},
                 {dir.path(), LoudnessNormalizer::Error::cannotRead}};
    for (const Case &c : cases) {
        const QString out = dir.filePath("out.m4a");
        EXPECT_EQ(LoudnessNormalizer::writeNormalizedAudio(c.source, createFile(out), 2.0f), c.error)
            << c.source.toStdString();
        EXPECT_EQ(LoudnessNormalizer::describe(c.error), "Cannot read that audio.");
    }
}

class VoiceRecorderTest : public ::testing::Test
{
  protected:
    // Claims voice_001.m4a onward in the fixture's temporary directory.
    std::optional<ClaimedFile> claim()
    {
        ClaimedFile::Failure f;
        QString e;
        return ClaimedFile::claim(dir.path(), {"voiceovers", "voice_", ".m4a", 1}, &f, &e);
    }
    // The fake's frames callback is set once the capture is delivering, so this is polled under
    // the fake's lock to see the recording start.
    bool running()
    {
        std::lock_guard<std::mutex> g(control->lock);
        return bool(control->frames);
    }
    QTemporaryDir dir;
    std::shared_ptr<FakeCapture::Control> control = std::make_shared<FakeCapture::Control>();
    // Members are destroyed in reverse order, so the recorder goes before the control block and
    // the directory it writes into.
    VoiceRecorder recorder{std::make_unique<FakeCapture>(control), AppPools::current().general()};
    std::optional<VoiceRecorder::Result> result;
};

TEST_F(VoiceRecorderTest, AStoppedTakeIsACompleteFile)
{
    ASSERT_TRUE(recorder.start(*claim(), [&](VoiceRecorder::Result r) { result = r; }));
    ASSERT_TRUE(waitFor([&] { return running(); }));
    // One second of frames is pushed through the fake, and the reported duration must match it
    // within 50 ms.
    deliver(*control, 1.0);
    recorder.stop();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->started);
    EXPECT_TRUE(result->error.isEmpty());
    EXPECT_EQ(result->fileName, "voice_001.m4a");
    EXPECT_NEAR(result->duration, 1.0, 0.05);
}

TEST_F(VoiceRecorderTest, ABrokenCaptureKeepsAReadablePartialTake)
{
    ASSERT_TRUE(recorder.start(*claim(), [&](VoiceRecorder::Result r) { result = r; }));
    ASSERT_TRUE(waitFor([&] { return running(); }));
    deliver(*control, 0.5);
    // The failure callback is copied under the lock and called after releasing it, so the
    // recorder's handling runs without the test holding control->lock.
    FakeCapture::Failed failed;
    {
        std::lock_guard<std::mutex> g(control->lock);
        failed = control->failed;
    }
    failed(QStringLiteral("the microphone was unplugged"));
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->started);
    EXPECT_EQ(result->error, "the microphone was unplugged");
    EXPECT_NEAR(result->duration, 0.5, 0.05);
    // The partial take on disk reads back at the half second that was delivered.
    EXPECT_NEAR(probe(result->path).seconds, 0.5, 0.05);
}

TEST_F(VoiceRecorderTest, AStopWhileTheCaptureStartsCancelsIt)
{
    // holdOpen keeps the fake's open blocked, so stop() arrives while the capture is still
    // starting.
    control->holdOpen = true;
    auto file = claim();
    const QString path = file->path();
    ASSERT_TRUE(recorder.start(std::move(*file), [&](VoiceRecorder::Result r) { result = r; }));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(control->lock);
        return control->opening;
    }));
    recorder.stop();
    {
        std::lock_guard<std::mutex> g(control->lock);
        control->holdOpen = false;
        // Releases the blocked open; the recorder must then report a cancel, delete the claimed
        // file and stop the capture.
        control->changed.notify_all();
    }
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->cancelled);
    EXPECT_FALSE(result->started);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(control->stopped);
    EXPECT_FALSE(recorder.isActive());
}

TEST_F(VoiceRecorderTest, ADeviceThatWillNotOpenLeavesNoFile)
{
    // Opening the device fails with this text; the result carries it unchanged and the claimed
    // file is deleted.
    control->openError = QStringLiteral("Cannot access microphone.");
    auto file = claim();
    const QString path = file->path();
    ASSERT_TRUE(recorder.start(std::move(*file), [&](VoiceRecorder::Result r) { result = r; }));
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->started);
    EXPECT_EQ(result->error, "Cannot access microphone.");
    EXPECT_FALSE(QFile::exists(path));
}

// The microphone's teardown stops its device and waits for its thread: a recorder that goes with
// its viewer, idle or recording, lets the capture go on a worker, never on the GUI thread.
TEST(VoiceRecorderClose, TheCaptureIsLetGoOffTheGuiThread)
{
    // Written from the capture's destructor, which may run on another thread, hence atomics.
    struct Gone {
        std::atomic<bool> done{false};
        std::atomic<bool> onGuiThread{false};
    };
    class ClosingCapture : public FakeCapture
    {
      public:
        ClosingCapture(std::shared_ptr<Control> c, std::shared_ptr<Gone> gone)
            : FakeCapture(std::move(c)), m_gone(std::move(gone))
        {
        }
        ~ClosingCapture() override
        {
            // Records whether teardown ran on the application's main thread.
            m_gone->onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            m_gone->done = true;
        }

      private:
        std::shared_ptr<Gone> m_gone;
    };
    // Checks both a recorder that never started and one mid-recording.
    for (const bool recording : {false, true}) {
        QTemporaryDir dir;
        auto control = std::make_shared<FakeCapture::Control>();
        auto gone = std::make_shared<Gone>();
        {
            // The recorder is destroyed at the end of this block; the capture's destructor may run
            // later on a worker, so the test waits for it below.
            VoiceRecorder recorder{std::make_unique<ClosingCapture>(control, gone),
                                   AppPools::current().general()};
            if (recording) {
                ClaimedFile::Failure f;
                QString e;
                auto file = ClaimedFile::claim(dir.path(), {"voiceovers", "voice_", ".m4a", 1}, &f, &e);
                ASSERT_TRUE(file);
                ASSERT_TRUE(recorder.start(std::move(*file), [](VoiceRecorder::Result) {}));
                ASSERT_TRUE(waitFor([&] {
                    std::lock_guard<std::mutex> g(control->lock);
                    return bool(control->frames);
                }));
            }
        }
        ASSERT_TRUE(waitFor([&] { return gone->done.load(); })) << recording;
        EXPECT_FALSE(gone->onGuiThread) << recording;
    }
}

} // namespace audio_files_test
