// Waveform extraction of a 20-minute AAC file (× real time, against `ffmpeg -f null` decoding
// the same file) and loudness normalisation of a 5-minute voice-over.
#include "platform/audio/LoudnessNormalizer.h"
#include "viewer/WaveformExtractor.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// One temporary folder for the whole process, made on first call and removed at exit, so both
// benchmarks share the generated audio files.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A tone with a slow tremolo, AAC in M4A, made once by the ffmpeg command-line tool.
QString makeFile(const QString &name, int seconds, int channels)
{
    const QString path = scratch().filePath(name);
    // A name already made is reused, so each file costs one ffmpeg run per process even if several
    // benchmarks ask for it.
    if (QFile::exists(path))
        return path;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
             QStringLiteral("sine=f=440:sample_rate=44100:d=%1,tremolo=f=0.5").arg(seconds), "-ac",
             QString::number(channels), "-c:a", "aac", "-b:a", "128k", path});
    p.waitForFinished(-1);
    return path;
}

// Times the whole ffmpeg process, start-up included, decoding on one thread to the null muxer, as
// the baseline for the extraction speed.
double ffmpegDecodeSeconds(const QString &path)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-threads", "1", "-i", path, "-f", "null", "-"});
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
}
} // namespace

static void BM_WaveformExtraction20Minutes(benchmark::State &state)
{
    const QString file = makeFile("music20.m4a", 1200, 2);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const auto w = WaveformExtractor::extract(file);
        // The time is added before the result is checked, so a failed extraction still counts in
        // the mean.
        total += t.nsecsElapsed() / 1e9;
        ++runs;
        if (!w || w->peaks.size() != 20000)
            state.SkipWithError("extraction failed");
    }
    // Mean seconds per extraction; 1200 s of audio over a mean of 2 s gives 600x real time.
    const double ours = total / runs;
    // Run once after the timed loop, when the file is already in the page cache from the
    // extractions.
    const double ffmpeg = ffmpegDecodeSeconds(file);
    state.counters["x_realtime"] = 1200.0 / ours;
    state.counters["ffmpeg_x_realtime"] = 1200.0 / ffmpeg;
    state.counters["vs_ffmpeg"] = ffmpeg / ours; // above 1: faster than ffmpeg's decode alone
}
BENCHMARK(BM_WaveformExtraction20Minutes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_Normalize5MinuteVoiceOver(benchmark::State &state)
{
    const QString file = makeFile("voice5.m4a", 300, 1);
    const QString out = scratch().filePath("voice5_norm.m4a");
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Opened inside the timed span and truncated each time, so every iteration writes the
        // output from scratch.
        const int fd =
            ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (LoudnessNormalizer::writeNormalizedAudio(file, fd, 2.5f) != LoudnessNormalizer::Error::none)
            state.SkipWithError("normalisation failed");
        total += t.nsecsElapsed() / 1e9;
        ++runs;
    }
    // 300 s of voice-over over the mean seconds per run; a 0.5 s mean gives 600x.
    state.counters["x_realtime"] = 300.0 / (total / runs);
}
BENCHMARK(BM_Normalize5MinuteVoiceOver)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
