// The mixer's real-time callback with 1 music + 10 voice-over + 10 sound-effect sources playing,
// against the period of a 512-frame buffer at 48 kHz (10.7 ms; the goal is under 10 % of it),
// and ten minutes of it on the null sink without an underrun.
#include "platform/audio/AudioEngine.h"
#include "platform/audio/NullAudioSink.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
QString writeTone(const QString &path, int seconds)
{
    const int rate = 48000, frames = rate * seconds;
    QByteArray d;
    auto u32 = [&](uint32_t v) { d.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { d.append(reinterpret_cast<const char *>(&v), 2); };
    d.append("RIFF");
    u32(36 + frames * 4);
    d.append("WAVEfmt ");
    u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
    d.append("data");
    u32(frames * 4);
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(3000 * std::sin(2 * M_PI * 440.0 * i / rate)));
        u16(uint16_t(v)), u16(uint16_t(v));
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(d);
    return path;
}
} // namespace

static void BM_MixerCallback21Sources(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = writeTone(dir.filePath("tone.wav"), 60);
    AudioEngine engine(48000);
    auto meter = std::make_shared<AudioMeterContext>();
    std::vector<AudioEngine::SourceId> ids;
    for (int i = 0; i < 21; ++i) {
        ids.push_back(engine.addSource(file, i <= 10 ? meter : nullptr));
        engine.play(ids.back(), 0.1 * i, 0);
        engine.setGain(ids.back(), 0.3, 0.5);
    }
    for (int i = 0; i < 5000; ++i) {
        bool all = true;
        for (auto id : ids)
            all = all && engine.isBuffered(id, 0.3);
        if (all)
            break;
        engine.render(nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<float> out(512 * 2);
    const double period = 512.0 / 48000;
    double worst = 0;
    for (auto _ : state) {
        // Pace like a device so the decoder keeps up: one buffer per period of wall time.
        const auto start = std::chrono::steady_clock::now();
        engine.render(out.data(), 512);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, took);
        state.SetIterationTime(took);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(period - took, 0.0)));
    }
    state.counters["periodShareWorst"] = worst / period;
    state.counters["underruns"] = double(engine.underruns());
}
BENCHMARK(BM_MixerCallback21Sources)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Ten minutes of playback on the null sink, simulated on its injectable clock: 512-frame pulls,
// run at 20, 4 and 1 times real time (the last takes ten minutes). The 21
// sources restart every 60 s of engine time, as segments come and go. Reports the callback's
// mean and worst share of the buffer period and the underruns over the whole run.
static void BM_NullSinkTenMinutes21Sources(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = writeTone(dir.filePath("tone.wav"), 65);
    const double speedUp = double(state.range(0));
    for (auto _ : state) {
        AudioEngine engine(48000);
        double virtualNow = 0;
        NullAudioSink sink(engine, [&] { return virtualNow; });
        sink.pump(); // origin
        auto meter = std::make_shared<AudioMeterContext>();
        std::vector<AudioEngine::SourceId> ids;
        for (int i = 0; i < 21; ++i)
            ids.push_back(engine.addSource(file, i <= 10 ? meter : nullptr));
        auto restart = [&] {
            for (size_t i = 0; i < ids.size(); ++i) {
                engine.play(ids[i], 0.1 * double(i), engine.engineTime() + 0.05);
                engine.setGain(ids[i], 0.3, 0.5, engine.engineTime() + 0.05);
            }
        };
        // A start's first decode gets the wall time the lanes' start lead gives it at 1x, however
        // fast the simulation runs.
        auto primed = [&] {
            for (int i = 0; i < 2000; ++i) {
                bool all = true;
                for (auto id : ids)
                    all = all && engine.isBuffered(id, 0.05);
                if (all)
                    break;
                engine.render(nullptr, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        restart();
        primed();
        const double period = 512.0 / 48000;
        const long buffers = long(600.0 / period);
        double total = 0, worst = 0;
        double nextRestart = 60;
        auto wallStart = std::chrono::steady_clock::now();
        long paced = 0; // buffers since wallStart
        for (long b = 0; b < buffers; ++b) {
            virtualNow += period;
            const auto start = std::chrono::steady_clock::now();
            sink.pump();
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total += took;
            worst = std::max(worst, took);
            if (engine.engineTime() >= nextRestart) {
                restart();
                primed();
                nextRestart += 60;
                wallStart = std::chrono::steady_clock::now();
                paced = 0;
                continue;
            }
            // Hold the simulated pace: `speedUp` times real time.
            ++paced;
            const auto due = wallStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(double(paced) * period / speedUp));
            std::this_thread::sleep_until(due);
        }
        state.SetIterationTime(total / double(buffers));
        state.counters["meanShare"] = total / double(buffers) / period;
        state.counters["worstShare"] = worst / period;
        state.counters["underruns"] = double(engine.underruns());
        state.counters["simulatedSeconds"] = engine.engineTime();
    }
}
BENCHMARK(BM_NullSinkTenMinutes21Sources)
    ->UseManualTime()
    ->Iterations(1)
    ->Arg(20)
    ->Arg(4)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
