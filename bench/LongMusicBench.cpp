// What a long, nearly silent song costs: a six-hour raw AAC file of some 10 MB (one silent frame
// written over and over, as a quiet recording compresses) against a 5 s one, as the music of a
// 14 s export's soundtrack (the lead-in measure and the mix of the span used) and as a waveform.
// Counters: wall seconds, packets decoded, the six-hour file's cost over the 5 s file's, and
// ffmpeg's decode of the whole six-hour file (what either cost while it decoded the whole file).
//
// Figures (RelWithDebInfo, 8 shared cores at a load of 20, a 10.2 MB six-hour file): the 14 s
// soundtrack 0.060 s and 1,037 packets (the 10 s head its lead-in is measured on and the 14 s
// used; 5 s music: 0.004 s, 216 packets); the waveform 2.1 s and 44,478 packets (the 1000 s the
// buckets span and 120 sampled windows); ffmpeg decoding the whole file, as both did before
// their work was bounded: 8.7 s and 930,000 packets.

#include "platform/audio/AudioFileDecoder.h"
#include "viewer/WaveformExtractor.h"
#include "viewer/export/ExportSoundtrack.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <vector>

namespace
{
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// One silent ADTS frame from the ffmpeg tool, written until the file is `seconds` long.
QString quietAac(const QString &name, double seconds)
{
    const QString path = scratch().filePath(name);
    if (QFile::exists(path))
        return path;
    const QString seed = scratch().filePath(QStringLiteral("seed.aac"));
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t",
             "2", "-c:a", "aac", "-b:a", "24k", "-f", "adts", seed});
    p.waitForFinished(-1);
    QFile in(seed);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = in.readAll();
    QByteArray frame;
    for (qsizetype at = 0, index = 0; at + 7 <= bytes.size(); ++index) {
        const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
        const qsizetype length = qsizetype((b[3] & 3) << 11 | b[4] << 3 | b[5] >> 5);
        if (length < 7)
            return QString();
        if (index == 10) {
            frame = bytes.mid(at, length);
            break;
        }
        at += length;
    }
    QFile out(path);
    if (frame.isEmpty() || !out.open(QIODevice::WriteOnly))
        return QString();
    const qint64 packets = qint64(std::ceil(seconds * 44100 / 1024));
    QByteArray block;
    for (int i = 0; i < 1024; ++i)
        block.append(frame);
    for (qint64 written = 0; written < packets; written += 1024)
        out.write(block.constData(), std::min<qint64>(1024, packets - written) * frame.size());
    return path;
}

struct Run {
    double seconds = 0;
    int64_t packets = 0;
};

Run soundtrack(const QString &music)
{
    QElapsedTimer t;
    t.start();
    ExportSoundtrack::Settings settings;
    settings.lanes.musicURL = QUrl::fromLocalFile(music);
    settings.timelineSeconds = 14;
    settings.cameraSound = false;
    ExportSoundtrack mix(settings);
    std::vector<float> out(size_t(4096) * 2);
    const int total = 14 * ExportSoundtrack::kRate;
    for (int done = 0; done < total; done += 4096)
        mix.render(out.data(), std::min(4096, total - done));
    return {t.nsecsElapsed() / 1e9, mix.packetsDecoded()};
}

Run waveform(const QString &file)
{
    QElapsedTimer t;
    t.start();
    int64_t packets = 0;
    WaveformExtractor::extract(file, WaveformExtractor::kBucketMs, nullptr, nullptr, &packets);
    return {t.nsecsElapsed() / 1e9, packets};
}

// What decoding the whole file costs (ffmpeg's own decoder to nowhere): what the work cost while
// it was not bounded.
double ffmpegWholeDecodeSeconds(const QString &path)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-threads", "1", "-i", path, "-f", "null", "-"});
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
}

void report(benchmark::State &state, Run (*work)(const QString &))
{
    const QString longFile = quietAac(QStringLiteral("six-hours.aac"), 6 * 3600);
    const QString shortFile = quietAac(QStringLiteral("five-seconds.aac"), 5);
    Run longRun, shortRun;
    for (auto _ : state) {
        longRun = work(longFile);
        shortRun = work(shortFile);
    }
    state.counters["six_hours_s"] = longRun.seconds;
    state.counters["six_hours_packets"] = double(longRun.packets);
    state.counters["five_seconds_s"] = shortRun.seconds;
    state.counters["five_seconds_packets"] = double(shortRun.packets);
    state.counters["file_MB"] = double(QFile(longFile).size()) / 1e6;
    state.counters["long_over_short"] = longRun.seconds / std::max(shortRun.seconds, 1e-6);
    state.counters["ffmpeg_whole_decode_s"] = ffmpegWholeDecodeSeconds(longFile);
}
} // namespace

static void BM_SoundtrackOf14SecondsWithSixHourMusic(benchmark::State &state)
{
    report(state, soundtrack);
}
BENCHMARK(BM_SoundtrackOf14SecondsWithSixHourMusic)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

static void BM_WaveformOfSixHourMusic(benchmark::State &state)
{
    report(state, waveform);
}
BENCHMARK(BM_WaveformOfSixHourMusic)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
