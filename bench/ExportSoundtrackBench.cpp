// What the soundtrack costs an event export: the same export with and without the event's
// music, 10 voice-overs and 20 sound effects, back to back in each round so machine load hits
// both alike.
//
// The event: VP_SOUNDTRACK_BENCH_MINUTES (default 10) one-minute front-camera files of
// 1280x960 36 fps camera-like footage at 9 Mb/s (VP_SOUNDTRACK_BENCH_FOOTAGE keeps it between
// runs). The mix: a stereo 44.1 kHz music file as long as the event, faded, with volume
// keyframes and ducking; 10 voice-overs of 8 s and 20 sound effects of 1.5 s spread over the
// timeline, 48 kHz. Rendered: the timestamp overlay burned in (the lightest rendering, so the
// sound's share is the largest); passthrough: the pictures copied. Prints wall times and the
// added share; nothing is asserted.

#include "model/AudioMixState.h"
#include "model/CameraSources.h"
#include "model/ExportConfiguration.h"
#include "platform/AppPools.h"
#include "sample/SampleFootage.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace
{
// Writes a 16-bit PCM stereo WAV file with a 44-byte header and the same sample in both channels.
// value(t) takes the time in seconds and is clamped to [-1, 1] before it is scaled by 32767. It
// returns false if the file cannot be opened or the write comes up short. For example, 8 s at
// 48000 Hz gives 384,000 frames and 1,536,000 data bytes.
bool writeWav(const QString &path, int rate, double seconds, const std::function<double(double)> &value)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const int frames = int(seconds * rate);
    QByteArray data;
    auto u32 = [&](uint32_t v) { data.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { data.append(reinterpret_cast<const char *>(&v), 2); };
    // Each frame is 4 bytes: 2 channels of 2 bytes. That is also why the byte rate is rate * 4 and
    // the block align is 4 in the header below.
    const uint32_t bytes = uint32_t(frames) * 4;
    data.append("RIFF");
    u32(36 + bytes);
    data.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 4);
    u16(4);
    u16(16);
    data.append("data");
    u32(bytes);
    // Reserved in one go because the music is large: 600 s at 44.1 kHz is 26,460,000 frames, or
    // 105,840,000 bytes.
    data.reserve(int(data.size() + bytes));
    for (int i = 0; i < frames; ++i) {
        const auto s = int16_t(std::lround(32767 * std::clamp(value(double(i) / rate), -1.0, 1.0)));
        u16(uint16_t(s));
        u16(uint16_t(s));
    }
    return f.write(data) == data.size();
}

// The temporary directory holds the music and both export outputs for the whole run. seconds is
// replaced from the environment when the event is built.
struct Event {
    QTemporaryDir dir;
    EventExportInputs in;
    AudioMixState mix;
    double seconds = 600;
};

Event &event()
{
    // Built once, on the first call, and then shared by both benchmarks. compare() calls event()
    // before its timed loop, so generating the footage and sounds never counts toward an export's
    // time.
    static Event e = [] {
        Event made;
        // toInt() gives 0 for text that is not a number, which makes the event zero minutes long.
        const int minutes = qEnvironmentVariableIsSet("VP_SOUNDTRACK_BENCH_MINUTES")
                                ? qEnvironmentVariable("VP_SOUNDTRACK_BENCH_MINUTES").toInt()
                                : 10;
        made.seconds = minutes * 60.0;
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        spec.minutes = minutes;
        spec.secondsPerMinute = 60;
        spec.size = QSize(1280, 960);
        spec.fps = 36;
        spec.cameras = {QStringLiteral("front")};
        spec.bitRate = 9'000'000;
        const QString keep = qEnvironmentVariable("VP_SOUNDTRACK_BENCH_FOOTAGE");
        const QString parent = keep.isEmpty() ? made.dir.path() : keep;
        // Kept footage is reused only if a folder named after the start time (2024-03-09_14-05-12)
        // already exists under the kept parent. Otherwise the footage is written anew. The
        // voice-overs and effects below are rewritten on every run either way.
        const QString existing = parent + "/" + spec.start.toString("yyyy-MM-dd_HH-mm-ss");
        const QString folder =
            !keep.isEmpty() && QFileInfo::exists(existing) ? existing : sample::writeEvent(parent, spec);
        made.in.folder = folder;
        made.in.cameraSources = CameraSources::resolve(folder);
        // One edit segment covers the whole event from time zero. The timeline duration equals the
        // source duration, so nothing is trimmed.
        EditSegment all;
        all.id = QUuid::createUuid();
        all.cameraLabel = QStringLiteral("Front");
        all.startTime = MediaTime::zero();
        made.in.segments = {all};
        made.in.sourceDuration = MediaTime::fromSeconds(made.seconds);
        made.in.timelineDuration = made.in.sourceDuration;
        made.in.cachedFrameRate = 36;

        // Voice-overs and effects are looked up by relativePath inside the event folder, so these
        // folders must exist before the WAVs are written. The music uses an absolute path in the
        // temporary directory.
        QDir(folder).mkpath(QStringLiteral("voiceovers"));
        QDir(folder).mkpath(QStringLiteral("sfx"));
        const QString music = made.dir.filePath(QStringLiteral("music.wav"));
        // The 220 Hz and 330 Hz tones peak at 0.5 together, so the clamp in writeWav never cuts
        // this signal.
        writeWav(music, 44100, made.seconds, [](double t) {
            return 0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 330 * t) * std::sin(t);
        });
        made.mix.musicFilePath = music;
        made.mix.musicFadeIn = 2;
        made.mix.musicFadeOut = 3;
        made.mix.musicDuckingEnabled = true;
        // For a 600 s event the keyframes fall at 0 s (0.8), 300 s (0.5) and 600 s (0.9).
        made.mix.musicKeyframes =
            std::vector<MusicVolumeKeyframe>{{QUuid::createUuid(), 0, 0.8},
                                             {QUuid::createUuid(), made.seconds / 2, 0.5},
                                             {QUuid::createUuid(), made.seconds, 0.9}};
        for (int i = 0; i < 10; ++i) {
            const QString name =
                QStringLiteral("voiceovers/voice_%1.wav").arg(i + 1, 3, 10, QLatin1Char('0'));
            writeWav(folder + "/" + name, 48000, 8,
                     [i](double t) { return 0.4 * std::sin(2 * M_PI * (300 + 20 * i) * t); });
            AudioSegment v;
            v.id = QUuid::createUuid();
            v.relativePath = name;
            // Each voice-over sits in the middle of its tenth of the event: for 600 s, i = 0
            // starts at 30 s and i = 9 at 570 s. Being 8 s long, none of them overlap.
            v.startOffset = (i + 0.5) * made.seconds / 10;
            v.duration = 8;
            v.volume = 0.9;
            v.fadeIn = 0.3;
            v.fadeOut = 0.5;
            made.mix.voiceSegments.push_back(v);
        }
        std::vector<AudioSegment> effects;
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("sfx/effect_%1.wav").arg(i + 1);
            writeWav(folder + "/" + name, 48000, 1.5, [i](double t) {
                // The exp(-3t) decay leaves about 0.0056 of amplitude by the end at 1.5 s.
                return 0.5 * std::sin(2 * M_PI * (1000 + 50 * i) * t) * std::exp(-3 * t);
            });
            AudioSegment s;
            s.id = QUuid::createUuid();
            s.relativePath = name;
            // The effects start every twentieth of the event, offset by a quarter: 7.5 s, 37.5 s,
            // … up to 577.5 s for a 600 s event.
            s.startOffset = (i + 0.25) * made.seconds / 20;
            s.volume = 0.8;
            effects.push_back(s);
        }
        made.mix.sfxSegments = effects;
        return made;
    }();
    return e;
}

// Starts the export, then spins a local event loop in 20 ms slices until finished sets done. The
// lambda writes to these locals, so the function must not return before that signal fires. The
// result is wall seconds, including start(), or -1 on failure.
double runOnce(const ExportConfiguration &config, const QString &out)
{
    EventExport job;
    bool done = false;
    bool failed = false;
    QObject::connect(&job, &EventExport::finished, [&](const std::optional<ExportError> &e) {
        failed = e.has_value();
        if (e)
            std::fprintf(stderr, "export failed: %s\n", e->errorDescription().toUtf8().constData());
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    job.start(event().in, config, out);
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::AllEvents, 20);
    return failed ? -1 : clock.elapsed() / 1000.0;
}

// The two configurations differ only in audioMix. Each round exports without sound and then with
// it, into separate files, and the manual iteration time is the sum of both.
void compare(benchmark::State &state, bool render)
{
    Event &e = event();
    ExportConfiguration plain;
    plain.burnTimestamp = render;
    ExportConfiguration withSound = plain;
    withSound.audioMix = e.mix;
    double without = 0, with = 0;
    for (auto _ : state) {
        const double a = runOnce(plain, e.dir.filePath("without.mp4"));
        const double b = runOnce(withSound, e.dir.filePath("with.mp4"));
        without += a;
        with += b;
        state.SetIterationTime(a + b);
    }
    const double n = double(state.iterations());
    state.counters["without_s"] = without / n;
    state.counters["with_s"] = with / n;
    // For example, 40 s without and 46 s with gives 15 %. The max() keeps the divisor above zero.
    state.counters["added_pct"] = 100 * (with - without) / std::max(without, 1e-9);
    std::printf("%s: %.0f s event, without sound %.2f s, with sound %.2f s, sound adds %.1f %%\n",
                render ? "rendered" : "passthrough", e.seconds, without / n, with / n,
                100 * (with - without) / std::max(without, 1e-9));
}

void BM_SoundtrackRendered(benchmark::State &state)
{
    compare(state, true);
}
void BM_SoundtrackPassthrough(benchmark::State &state)
{
    compare(state, false);
}
// UseManualTime makes the reported time the value passed to SetIterationTime. Only one round runs,
// reported in seconds.
BENCHMARK(BM_SoundtrackRendered)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SoundtrackPassthrough)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is set before QGuiApplication is constructed, so the benchmark runs
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
