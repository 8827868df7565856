// Event export against ffmpeg on the same footage, in the same run.
//
// Rendered: an event of 1280x960 camera-like footage (VP_EXPORT_BENCH_SECONDS, default 20,
// split in minute files of 10 s) exported with a 33-point LUT, two plate tracks and every
// overlay, x264 High at 10 Mb/s; against one ffmpeg filter graph doing comparable work on the
// front files (lut3d, boxblur on two regions, a PNG overlay, drawtext, libx264 at the same
// preset and bit rate). Passthrough: the same edit copied against `ffmpeg -c copy`.
// Prints wall times and their ratio; nothing is asserted.

#include "model/ExportConfiguration.h"
#include "sample/SampleFootage.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace
{
struct Footage {
    QTemporaryDir dir;
    QString folder;
    double seconds = 20;
};

Footage &footage()
{
    static Footage f = [] {
        Footage made;
        made.seconds = qEnvironmentVariableIsSet("VP_EXPORT_BENCH_SECONDS")
                           ? qEnvironmentVariable("VP_EXPORT_BENCH_SECONDS").toDouble()
                           : 20;
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        spec.minutes = std::max(1, int(made.seconds / 10));
        spec.secondsPerMinute = made.seconds / spec.minutes;
        spec.size = QSize(1280, 960);
        spec.fps = 36;
        spec.cameras = {QStringLiteral("front")};
        spec.bitRate = 9'000'000;
        made.folder = sample::writeEvent(made.dir.path(), spec);
        return made;
    }();
    return f;
}

LUTData lookLUT()
{
    constexpr int n = 33;
    LUTData lut;
    lut.name = "bench";
    lut.dimension = n;
    QByteArray data;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float v[4] = {float(r) / (n - 1) * 0.95f + 0.03f, float(g) / (n - 1),
                                    float(b) / (n - 1) * 0.9f, 1};
                data.append(reinterpret_cast<const char *>(v), sizeof v);
            }
    lut.cubeData = data;
    return lut;
}

double runExport(const ExportConfiguration &config, const QString &out)
{
    Footage &f = footage();
    EventExportInputs in;
    in.folder = f.folder;
    in.cameraSources = CameraSources::resolve(f.folder);
    EditSegment s;
    s.id = QUuid::createUuid();
    s.cameraLabel = "Front";
    s.startTime = MediaTime::zero();
    in.segments = {s};
    in.sourceDuration = MediaTime::fromSeconds(f.seconds);
    in.timelineDuration = in.sourceDuration;
    in.cachedFrameRate = 36;
    in.cachedVideoSize = QSizeF(1280, 960);
    in.badgeImage = QImage(120, 40, QImage::Format_ARGB32_Premultiplied);
    in.badgeImage.fill(Qt::white);
    EventExport job;
    bool done = false;
    QObject::connect(&job, &EventExport::finished, [&](const auto &e) {
        if (e)
            std::fprintf(stderr, "export failed: %s\n", qPrintable(e->errorDescription()));
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    job.start(in, config, out);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return clock.elapsed() / 1000.0;
}

double runFfmpeg(const QStringList &args)
{
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    p.waitForFinished(-1);
    return clock.elapsed() / 1000.0;
}

QString concatList(const QString &dir)
{
    const QString list = dir + "/list.txt";
    QFile f(list);
    f.open(QIODevice::WriteOnly);
    const CameraSources sources = CameraSources::resolve(footage().folder);
    for (const QString &file : sources.sequences.at("Front"))
        f.write(QStringLiteral("file '%1'\n").arg(file).toUtf8());
    return list;
}

void Rendered(benchmark::State &state)
{
    ExportConfiguration c;
    c.burnTelemetryBar = c.burnGMeter = c.burnZBounce = c.burnEnergyBar = c.burnHUD = true;
    c.burnMap = c.burnTimestamp = c.burnPromoBadge = true;
    c.blurLicensePlates = true;
    c.activeLUT = lookLUT();
    for (int i = 0; i < 2; ++i) {
        PlateTrack t;
        t.cameraLabel = "Front";
        t.keyframes.push_back({QRectF(0.2 + 0.4 * i, 0.6, 0.12, 0.06), MediaTime::zero()});
        t.keyframes.push_back(
            {QRectF(0.25 + 0.4 * i, 0.62, 0.12, 0.06), MediaTime::fromSeconds(footage().seconds)});
        c.plateTracks.push_back(t);
    }
    QTemporaryDir out;
    QImage(120, 40, QImage::Format_ARGB32).save(out.filePath("badge.png"));
    const QString list = concatList(out.path());
    for (auto _ : state) {
        const double ours = runExport(c, out.filePath("ours.mp4"));
        const QString graph =
            QStringLiteral(
                "[0:v]lut3d=interp=trilinear:file=%1,split=3[a][b][c];[b]crop=154:58:256:576,boxblur=16[b1];"
                "[c]crop=154:58:768:576,boxblur=16[c1];[a][b1]overlay=256:576[d];[d][c1]overlay=768:576[e];"
                "[e][1:v]overlay=1140:900,drawtext=text='2024-03-09 "
                "14\\:05\\:12':x=20:y=20:fontsize=28:fontcolor=white[v]")
                .arg(out.filePath("look.cube"));
        // A .cube for lut3d with the same grade.
        QFile cube(out.filePath("look.cube"));
        cube.open(QIODevice::WriteOnly);
        cube.write("LUT_3D_SIZE 33\n");
        const LUTData lut = lookLUT();
        const float *v = reinterpret_cast<const float *>(lut.cubeData.constData());
        for (int i = 0; i < 33 * 33 * 33; ++i)
            cube.write(
                QStringLiteral("%1 %2 %3\n").arg(v[4 * i]).arg(v[4 * i + 1]).arg(v[4 * i + 2]).toUtf8());
        cube.close();
        const double theirs = runFfmpeg({"-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "concat",
                                         "-safe",
                                         "0",
                                         "-i",
                                         list,
                                         "-i",
                                         out.filePath("badge.png"),
                                         "-filter_complex",
                                         graph,
                                         "-map",
                                         "[v]",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast",
                                         "-profile:v",
                                         "high",
                                         "-b:v",
                                         "10M",
                                         out.filePath("theirs.mp4")});
        state.counters["ours_s"] = ours;
        state.counters["ffmpeg_s"] = theirs;
        state.counters["ratio"] = ours / theirs;
    }
}

void Passthrough(benchmark::State &state)
{
    QTemporaryDir out;
    const QString list = concatList(out.path());
    for (auto _ : state) {
        const double ours = runExport(ExportConfiguration(), out.filePath("ours.mp4"));
        const double theirs = runFfmpeg({"-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list, "-c",
                                         "copy", out.filePath("theirs.mp4")});
        state.counters["ours_s"] = ours;
        state.counters["ffmpeg_s"] = theirs;
        state.counters["ratio"] = ours / theirs;
    }
}
} // namespace

BENCHMARK(Rendered)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Passthrough)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
