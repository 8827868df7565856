// The export's soundtrack: every lane's tone lands at its timeline time and level in the file,
// through a 2x segment, a removed stretch and a replay, rendered or passed through.

#include "viewer/export/ExportSoundtrack.h"
#include "model/AudioMixState.h"
#include "model/ExportConfiguration.h"
#include "platform/audio/AudioFileDecoder.h"
#include "platform/audio/TruePeakLimiter.h"
#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"
#include "sample/SampleFootage.h"
#include "support/AudioFixtures.h"
#include "support/CameraTone.h"
#include "support/WavFixture.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"
#include "viewer/export/ExportAudioTrack.h"
#include "viewer/export/ExportSliceBuilder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace export_soundtrack_test
{

namespace
{
constexpr int kRate = 48000;
using camera_tone::addCameraTone;

// A stereo 16-bit WAV of a sine at `amplitude` (linear, full scale 1).
bool writeTone(const QString &path, double hz, double amplitude, double seconds, int rate = kRate)
{
    return writeTestWav(path, rate, 2, int(seconds * rate), [=](int i) {
        return int16_t(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * hz * i / rate)));
    });
}

std::optional<ExportError> runExport(const EventExportInputs &in, const ExportConfiguration &c,
                                     const QString &out, QString *report = nullptr)
{
    EventExport job;
    bool done = false;
    std::optional<ExportError> error;
    QObject::connect(&job, &EventExport::finished, [&](const std::optional<ExportError> &e) {
        error = e;
        done = true;
    });
    job.start(in, c, out);
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (report)
        *report = job.report();
    return error;
}

// The left channel of a file's audio, decoded at 48 kHz.
std::vector<float> decodeLeft(const QString &path)
{
    std::vector<float> left;
    auto decoder = AudioFileDecoder::open(path, kRate);
    if (!decoder)
        return left;
    std::vector<float> block(4096 * 2);
    int n;
    while ((n = decoder->read(block.data(), 4096)) > 0)
        for (int i = 0; i < n; ++i)
            left.push_back(block[size_t(i) * 2]);
    return left;
}

// The `hz` component of a signal: its products with a cosine and a sine of that frequency.
struct Component {
    std::vector<float> re, im;
    Component(const std::vector<float> &x, double hz) : re(x.size()), im(x.size())
    {
        for (size_t i = 0; i < x.size(); ++i) {
            const double phase = 2 * M_PI * hz * double(i) / kRate;
            re[i] = float(x[i] * std::cos(phase));
            im[i] = float(-x[i] * std::sin(phase));
        }
    }
    // The amplitude around sample `centre`: a Hann-windowed single-bin DFT over 0.1 s, scaled so
    // a steady sine of amplitude A reads A.
    double amplitudeAt(int64_t centre) const
    {
        constexpr int kWindow = 4800;
        static const std::vector<double> hann = [] {
            std::vector<double> w(kWindow);
            for (int k = 0; k < kWindow; ++k)
                w[size_t(k)] = 0.5 - 0.5 * std::cos(2 * M_PI * k / (kWindow - 1));
            return w;
        }();
        static const double weights = std::accumulate(hann.begin(), hann.end(), 0.0);
        double sr = 0, si = 0;
        for (int k = 0; k < kWindow; ++k) {
            const int64_t i = centre - kWindow / 2 + k;
            if (i < 0 || i >= int64_t(re.size()))
                continue;
            sr += hann[size_t(k)] * re[size_t(i)];
            si += hann[size_t(k)] * im[size_t(i)];
        }
        return 2 * std::sqrt(sr * sr + si * si) / weights;
    }
};

double amplitudeAt(const std::vector<float> &x, double hz, int64_t centre)
{
    return Component(x, hz).amplitudeAt(centre);
}

// The spans (seconds) where the tone stands above 35 % of `amplitude` (so a ducked music still
// counts), found every millisecond; a step of the tone crosses it within 10 ms of the step.
std::vector<std::pair<double, double>> spansOf(const std::vector<float> &x, double hz, double amplitude)
{
    const Component tone(x, hz);
    std::vector<std::pair<double, double>> spans;
    bool in = false;
    for (int64_t c = 0; c < int64_t(x.size()); c += kRate / 1000) {
        const bool above = tone.amplitudeAt(c) > amplitude * 0.35;
        if (above && !in)
            spans.emplace_back(double(c) / kRate, double(x.size()) / kRate);
        if (!above && in)
            spans.back().second = double(c) / kRate;
        in = above;
    }
    return spans;
}

double dB(double v)
{
    return 20 * std::log10(std::max(v, 1e-9));
}

// Where each track ends on the output timeline (its start plus its length).
struct StreamLengths {
    double video = 0, audio = 0;
    int sampleRate = 0, channels = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
};
StreamLengths lengthsOf(const QString &path)
{
    StreamLengths l;
    auto reader = MediaReader::open(path, MediaReader::Mode::Packets);
    if (!reader)
        return l;
    auto end = [](const AVStream *s) {
        const int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
        return double(start + s->duration) * av_q2d(s->time_base);
    };
    l.video = end(reader->videoStream());
    if (reader->hasAudio()) {
        l.audio = end(reader->audioStream());
        l.sampleRate = reader->audioParameters()->sample_rate;
        l.channels = reader->audioParameters()->ch_layout.nb_channels;
        l.codec = reader->audioParameters()->codec_id;
    }
    return l;
}

EditSegment segment(const QString &camera, double from, double to, float speed = 1.0f,
                    std::optional<double> replayFrom = std::nullopt)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.cameraLabel = camera;
    s.startTime = MediaTime::fromSeconds(from);
    s.endTime = MediaTime::fromSeconds(to);
    s.speed = speed;
    if (replayFrom)
        s.replaySourceStart = MediaTime::fromSeconds(*replayFrom);
    return s;
}

AudioSegment clip(const QString &path, double start, double duration, double playFrom, double volume)
{
    AudioSegment a;
    a.id = QUuid::createUuid();
    a.relativePath = path;
    a.startOffset = start;
    a.duration = duration;
    a.playFrom = playFrom;
    a.volume = volume;
    return a;
}

struct Fixture {
    QTemporaryDir dir;
    EventExportInputs in;
    AudioMixState mix;

    Fixture()
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        spec.minutes = 1;
        spec.secondsPerMinute = 12;
        spec.fps = 30;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
        spec.telemetry = false;
        in.folder = sample::writeEvent(dir.path(), spec);
        const CameraSources sources = CameraSources::resolve(in.folder);
        // The front camera records its own sound: 300 Hz (600 Hz played at 2x).
        addCameraTone(sources.sequences.at(QStringLiteral("Front")).at(0), 300, 0.1);
        in.cameraSources = CameraSources::resolve(in.folder);
        // Timeline: front 0-4 s, front 4-8 s at 2x (timeline 4-6), source 8-10 s removed, front
        // 10-12 s (timeline 6-8), then a replay of the rear camera's 2-4 s (timeline 8-10).
        in.segments = {segment("Front", 0, 4), segment("Front", 4, 8, 2.0f), segment("Front", 10, 12),
                       segment("Rear", 2, 4, 1.0f, 2.0)};
        in.sourceDuration = MediaTime(12, 1);
        in.timelineDuration = MediaTime(10, 1);
        in.cachedFrameRate = 30;

        QDir(in.folder).mkpath(QStringLiteral("voiceovers"));
        QDir(in.folder).mkpath(QStringLiteral("sfx"));
        // Music 440 Hz at 0.25 (44.1 kHz, resampled), from timeline 1 s, ducked by half under the
        // voice-over; a voice-over 1000 Hz at 0.2 x 0.7 at 4.5-5.5 s (inside the 2x segment), from
        // 0.25 s into its file; a sound effect 2500 Hz at 0.15 x 0.8 at 8.5 s (inside the replay),
        // playing its 0.6 s file to the end.
        writeTone(dir.filePath("music.wav"), 440, 0.25, 20, 44100);
        writeTone(in.folder + "/voiceovers/voice_001.wav", 1000, 0.2, 2);
        writeTone(in.folder + "/sfx/ding.wav", 2500, 0.15, 0.6);
        mix.musicFilePath = dir.filePath("music.wav");
        mix.musicVolume = 1.0;
        mix.musicFadeIn = 0;
        mix.musicFadeOut = 0;
        mix.musicStartOffset = 1.0;
        mix.musicDuckingEnabled = true;
        mix.musicDuckReduction = 0.5;
        mix.musicDuckFade = 0.1;
        mix.voiceSegments = {clip("voiceovers/voice_001.wav", 4.5, 1.0, 0.25, 0.7)};
        mix.sfxSegments = std::vector<AudioSegment>{clip("sfx/ding.wav", 8.5, 0, 0, 1.0)};
        mix.sfxVolume = 0.8;
    }
};

struct Expected {
    double hz;
    double amplitude;                             // expected level where it is steady
    std::vector<std::pair<double, double>> spans; // on the timeline
    double levelAt;                               // a timeline time to measure the level
};
} // namespace

// Rendered and passed-through exports place every tone at its timeline time (within one video
// frame) and level (within 0.5 dB); the music ducks by the set amount under the voice-over; the
// cameras' own sound follows its slices' speed; the track is AAC 48 kHz stereo as long as the
// video.
TEST(ExportSoundtrack, EveryLaneAtItsTimelineTimeAndLevel)
{
    Fixture f;
    ASSERT_FALSE(f.in.folder.isEmpty());
    const double frame = 1.0 / 30;
    const std::vector<Expected> expected = {
        {440, 0.25, {{1.0, 10.0}}, 3.0},       {1000, 0.2 * 0.7, {{4.5, 5.5}}, 5.0},
        {2500, 0.15 * 0.8, {{8.5, 9.1}}, 8.8}, {300, -1, {{0.0, 4.0}, {6.0, 8.0}}, 2.0},
        {600, -1, {{4.0, 6.0}}, 5.0},
    };
    struct Mode {
        const char *name;
        bool render;
        double timelineAtZero; // the In point
    };
    for (const Mode mode : {Mode{"passthrough", false, 0.0}, Mode{"rendered", true, 1.0}}) {
        SCOPED_TRACE(mode.name);
        ExportConfiguration config;
        config.burnTimestamp = mode.render;
        if (mode.timelineAtZero > 0)
            config.inPoint = MediaTime::fromSeconds(mode.timelineAtZero);
        config.audioMix = f.mix;
        const QString out = f.dir.filePath(QString::fromLatin1(mode.name) + ".mp4");
        QString report;
        ASSERT_FALSE(runExport(f.in, config, out, &report));
        EXPECT_TRUE(report.isEmpty()) << report.toStdString();

        const StreamLengths lengths = lengthsOf(out);
        EXPECT_EQ(lengths.codec, AV_CODEC_ID_AAC);
        EXPECT_EQ(lengths.sampleRate, 48000);
        EXPECT_EQ(lengths.channels, 2);
        EXPECT_NEAR(lengths.video, 10.0 - mode.timelineAtZero, frame);
        EXPECT_NEAR(lengths.audio, lengths.video, 0.001);

        // Decoded, the last AAC frame may bring its padding (less than 1024 samples).
        const std::vector<float> left = decodeLeft(out);
        EXPECT_NEAR(double(left.size()) / kRate, lengths.video, 1024.0 / kRate);
        for (const Expected &e : expected) {
            SCOPED_TRACE(e.hz);
            const double amplitude =
                e.amplitude > 0 ? e.amplitude
                                : amplitudeAt(left, e.hz, int64_t((e.levelAt - mode.timelineAtZero) * kRate));
            std::vector<std::pair<double, double>> want;
            for (auto [on, off] : e.spans) {
                on = std::max(on - mode.timelineAtZero, 0.0);
                off = off - mode.timelineAtZero;
                want.emplace_back(on, off);
            }
            const auto got = spansOf(left, e.hz, amplitude);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                if (want[i].first > 0) {
                    EXPECT_NEAR(got[i].first, want[i].first, frame);
                }
                if (want[i].second < double(left.size()) / kRate - 0.05) {
                    EXPECT_NEAR(got[i].second, want[i].second, frame);
                }
            }
            if (e.amplitude > 0) {
                EXPECT_NEAR(dB(amplitudeAt(left, e.hz, int64_t((e.levelAt - mode.timelineAtZero) * kRate))),
                            dB(e.amplitude), 0.5);
            }
        }
        // Under the voice-over (4.5-5.5 s, 0.1 s ramps) the music is half as loud.
        const double ducked = amplitudeAt(left, 440, int64_t((5.0 - mode.timelineAtZero) * kRate));
        EXPECT_NEAR(dB(ducked), dB(0.25 * 0.5), 0.5);
    }
}

// The output follows the edit timeline through its slices: a rendered first slice that skips
// its file's first half second starts the output half a second into the timeline, a 2x segment
// takes half its source length, a removed stretch is jumped, a replay takes its place.
TEST(ExportSoundtrack, SlicesPlaceTheOutputOnTheTimeline)
{
    CameraFileMap front;
    front.entries.push_back({QStringLiteral("/f.mp4"), MediaTime::zero(), MediaTime(12, 1)});
    CameraFileMap rear;
    rear.entries.push_back({QStringLiteral("/r.mp4"), MediaTime::zero(), MediaTime(12, 1)});
    ExportSliceBuilder builder;
    builder.segments = {segment("Front", 0, 4), segment("Front", 4, 8, 2.0f), segment("Front", 10, 12),
                        segment("Rear", 2, 4, 1.0f, 2.0)};
    builder.sourceDuration = MediaTime(12, 1);
    builder.rangeEnd = MediaTime(10, 1);
    builder.rendering = true;
    builder.fileMaps = {{QStringLiteral("Front"), front}, {QStringLiteral("Rear"), rear}};
    auto built = builder.build();
    ASSERT_TRUE(std::holds_alternative<std::vector<ExportSlice>>(built));
    const auto &slices = std::get<std::vector<ExportSlice>>(built);
    ASSERT_EQ(slices.size(), 4u);
    const std::vector<std::pair<double, double>> outputToTimeline = {
        {0.0, 0.5}, {3.4, 3.9}, {3.5, 4.0}, {4.75, 5.25}, {5.5, 6.0}, {7.4, 7.9}, {7.5, 8.0}, {9.4, 9.9}};
    for (const auto &[output, timeline] : outputToTimeline)
        EXPECT_NEAR(ExportSoundtrack::timelineAt(slices, output), timeline, 1e-9) << output;
}

// Loud lanes are held at -1 dBFS true peak; sound below it passes unchanged.
TEST(ExportSoundtrack, LimiterHoldsTheTruePeakAndLeavesQuietSoundAlone)
{
    struct Case {
        double amplitude;
        double hz;
    };
    const double ceiling = std::pow(10.0, -1.0 / 20);
    for (const Case c : {Case{0.5, 997}, Case{1.8, 997}, Case{1.2, 11025}, Case{3.0, 60}}) {
        SCOPED_TRACE(c.amplitude);
        const int n = kRate;
        std::vector<float> in(size_t(n) * 2), out(size_t(n + TruePeakLimiter::kLookahead) * 2);
        for (int i = 0; i < n; ++i)
            in[size_t(i) * 2] = in[size_t(i) * 2 + 1] =
                float(c.amplitude * std::sin(2 * M_PI * c.hz * i / kRate + 0.3));
        TruePeakLimiter limiter(kRate, -1.0);
        limiter.process(in.data(), out.data(), n);
        limiter.flush(out.data() + size_t(n) * 2);
        const float *aligned = out.data() + size_t(limiter.latency()) * 2;
        const double peak = TruePeakLimiter::truePeak(aligned, n);
        if (c.amplitude < ceiling * 0.9) {
            for (int i = 0; i < n * 2; ++i)
                ASSERT_EQ(aligned[i], in[size_t(i)]) << i;
        } else {
            EXPECT_LE(peak, ceiling * 1.001);
            EXPECT_GT(peak, ceiling * 0.9);
        }
    }
}

// A loud mix in a whole export: the decoded file stays under -1 dBFS (with the codec's own
// small overshoot), and a clip whose file is missing is named in the export's report.
TEST(ExportSoundtrack, LoudMixIsLimitedAndAMissingClipIsReported)
{
    Fixture f;
    writeTone(f.dir.filePath("loud.wav"), 440, 0.9, 20);
    f.mix.musicFilePath = f.dir.filePath("loud.wav");
    f.mix.musicDuckingEnabled = false;
    f.mix.voiceSegments[0].volume = 1.0;
    writeTone(f.in.folder + "/voiceovers/voice_001.wav", 1000, 0.9, 2);
    f.mix.voiceSegments.push_back(clip("voiceovers/gone.m4a", 2, 1, 0, 1));
    ExportConfiguration config;
    config.audioMix = f.mix;
    QString report;
    ASSERT_FALSE(runExport(f.in, config, f.dir.filePath("loud.mp4"), &report));
    EXPECT_EQ(report.toStdString(),
              "1 audio file could not be read and is left out of the soundtrack: gone.m4a");
    const std::vector<float> left = decodeLeft(f.dir.filePath("loud.mp4"));
    ASSERT_FALSE(left.empty());
    float peak = 0;
    for (float v : left)
        peak = std::max(peak, std::abs(v));
    EXPECT_LT(dB(peak), -0.7);
    // The voice-over still sounds, lowered only as much as the limiter needs.
    EXPECT_GT(amplitudeAt(left, 1000, int64_t(5.0 * kRate)), 0.3);
}

// Music cut short (half a WAV whose data chunk states the whole, a third of an MP3) is refused by
// the mix as by every other reader of it: left out, and named with the unreadable files. The
// same files whole are mixed in without a word.
TEST(ExportSoundtrack, MusicCutShortIsLeftOutAndNamed)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        std::function<bool(const QString &)> write;
        double keep;
    } cases[] = {
        {"half.wav", [](const QString &p) { return writeTone(p, 440, 0.25, 8, 44100); }, 0.5},
        {"third.mp3", [](const QString &p) { return writeEncodedTone(p, 8, "libmp3lame"); }, 1.0 / 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString whole = dir.filePath(QStringLiteral("whole-") + QLatin1String(c.name));
        const QString cut = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(c.write(whole));
        ASSERT_TRUE(QFile::copy(whole, cut));
        ASSERT_TRUE(cutTo(cut, c.keep));
        for (const QString &music : {whole, cut}) {
            ExportSoundtrack::Settings settings;
            settings.lanes.musicURL = QUrl::fromLocalFile(music);
            settings.lanes.musicVolume = 1.0;
            settings.timelineSeconds = 2;
            settings.cameraSound = false;
            ExportSoundtrack soundtrack(settings);
            std::vector<float> out(size_t(kRate) * 2 * 2);
            soundtrack.render(out.data(), 2 * kRate);
            const float peak = *std::max_element(out.begin(), out.end());
            if (music == whole) {
                EXPECT_TRUE(soundtrack.unreadable().isEmpty());
                EXPECT_GT(peak, 0.1f);
            } else {
                EXPECT_EQ(soundtrack.unreadable(), QStringList{QLatin1String(c.name)});
                EXPECT_EQ(peak, 0.0f);
                EXPECT_EQ(ExportAudioTrack::unreadableReport(soundtrack.unreadable()).toStdString(),
                          "1 audio file could not be read and is left out of the soundtrack: " +
                              std::string(c.name));
            }
        }
    }
}

// A long, nearly silent song (20 minutes of raw AAC) as the music of a 5 s timeline: the mix
// decodes only the span it uses and the head its lead-in is measured on, never the whole file.
TEST(ExportSoundtrack, ALongSongIsDecodedOnlyOverTheSpanUsed)
{
    QTemporaryDir dir;
    const QString song = dir.filePath("long.aac");
    const qint64 packets = writeLongQuietAdts(song, 1200);
    ASSERT_GT(packets, 50000);
    ExportSoundtrack::Settings settings;
    settings.lanes.musicURL = QUrl::fromLocalFile(song);
    settings.lanes.musicStartOffset = 1.0;
    settings.timelineSeconds = 5;
    settings.cameraSound = false;
    ExportSoundtrack soundtrack(settings);
    std::vector<float> out(size_t(4096) * 2);
    for (int done = 0; done < 5 * kRate; done += 4096)
        soundtrack.render(out.data(), std::min(4096, 5 * kRate - done));
    EXPECT_TRUE(soundtrack.unreadable().isEmpty());
    EXPECT_DOUBLE_EQ(soundtrack.musicLeadIn(), 10.0); // silence all through its head
    // The head (10.05 s: 433 packets of 1024 samples) and the 4 s played (173), with the few
    // packets a seek lands before.
    EXPECT_GT(soundtrack.packetsDecoded(), 433 + 150);
    EXPECT_LT(soundtrack.packetsDecoded(), 433 + 173 + 40);
}

// Without a mix (or with one that makes no sound) the export is as before: no soundtrack, the
// cameras' own audio copied.
TEST(ExportSoundtrack, NoMixKeepsTheCamerasOwnAudio)
{
    Fixture f;
    ExportConfiguration config;
    ASSERT_FALSE(runExport(f.in, config, f.dir.filePath("plain.mp4")));
    EXPECT_EQ(lengthsOf(f.dir.filePath("plain.mp4")).channels, 1);
    config.audioMix = AudioMixState();
    ASSERT_FALSE(runExport(f.in, config, f.dir.filePath("empty.mp4")));
    EXPECT_EQ(lengthsOf(f.dir.filePath("empty.mp4")).channels, 1);
}

} // namespace export_soundtrack_test
