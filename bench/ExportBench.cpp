// Event export against ffmpeg on the same footage, in the same run.
//
// Rendered: an event of 1280x960 36 fps camera-like footage at 9 Mb/s with telemetry
// (VP_EXPORT_BENCH_SECONDS, default 60, in minute files of up to 60 s) exported with a 33-point
// LUT, two plate tracks and every overlay (telemetry bar, HUD, G-meter, Z-bounce, energy bar,
// map, timestamp, badge), x264 High at 10 Mb/s; against one ffmpeg filter graph doing comparable
// work on the front files (lut3d, boxblur on two regions, a PNG overlay, drawtext, libx264 at
// the same preset and bit rate).
// The pass-through export is timed as whole processes, vp-export against `ffmpeg -c copy` and a
// sync of its file: bench/passthrough_export_paired.sh.
// CopyCheck: the check of one copied minute of that footage: its first and last group of pictures
// decoded (Arg 0, what every copied minute cost before the packet check), all of it (Arg 1, only
// when its frames fell short), or what every copied minute costs now (Arg 2: every packet's
// bytes checked, two pictures decoded).
// Rendered runs ours and ffmpeg back to back in the same iteration (in alternating order),
// VP_EXPORT_BENCH_ROUNDS times (default 1; 3 or more for a median and its spread), so machine
// load hits both alike. Prints wall times and their ratio; nothing is asserted.

#include "ExportBenchRun.h"
#include "platform/AppPools.h"

#include "model/ExportConfiguration.h"
#include "platform/imaging/ColorCube.h"
#include "platform/media/DecodeCheck.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "telemetry/TelemetryLoader.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"
#include "viewer/export/ExportColorGrade.h"
#include "viewer/export/ExportOverlayLayers.h"
#include "viewer/export/PlateBlur.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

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
                           : 60;
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        spec.minutes = std::max(1, int(std::ceil(made.seconds / 60)));
        spec.secondsPerMinute = made.seconds / spec.minutes;
        spec.size = QSize(1280, 960);
        spec.fps = 36;
        spec.cameras = {QStringLiteral("front")};
        spec.bitRate = 9'000'000;
        // VP_EXPORT_BENCH_FOOTAGE: a folder that keeps the generated event between runs.
        const QString keep = qEnvironmentVariable("VP_EXPORT_BENCH_FOOTAGE");
        const QString parent = keep.isEmpty() ? made.dir.path() : keep;
        const QString existing = parent + "/" + spec.start.toString("yyyy-MM-dd_HH-mm-ss");
        made.folder =
            !keep.isEmpty() && QFileInfo::exists(existing) ? existing : sample::writeEvent(parent, spec);
        return made;
    }();
    return f;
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

// The rounds of one benchmark; the counters show the medians and the median ratio of the pairs,
// every round is printed as it ends, and the last prints the medians with their spread (min-max).
struct Totals {
    int rounds = 0;
    std::vector<double> ours, theirs, ratios;
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    static void line(const char *what, const std::vector<double> &v, const char *unit)
    {
        std::fprintf(stderr, "  %-8s median %.3f %s (%.3f - %.3f)\n", what, median(v), unit,
                     *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    }
    void add(benchmark::State &state, const char *name, double o, double t)
    {
        ++rounds;
        ours.push_back(o);
        theirs.push_back(t);
        ratios.push_back(o / t);
        std::fprintf(stderr, "%s round %d: ours %.2f s, ffmpeg %.2f s, ratio %.3f\n", name, rounds, o, t,
                     o / t);
        state.counters["ours_s"] = median(ours);
        state.counters["ffmpeg_s"] = median(theirs);
        state.counters["ratio"] = median(ratios);
        if (rounds == int(state.max_iterations)) {
            std::fprintf(stderr, "%s over %d paired rounds:\n", name, rounds);
            line("ours", ours, "s");
            line("ffmpeg", theirs, "s");
            line("ratio", ratios, "x");
        }
    }
};

int rounds()
{
    return std::max(1, qEnvironmentVariableIntValue("VP_EXPORT_BENCH_ROUNDS"));
}

QString concatList(const QString &dir, const QString &folder)
{
    const QString list = dir + "/list.txt";
    QFile f(list);
    f.open(QIODevice::WriteOnly);
    const CameraSources sources = CameraSources::resolve(folder);
    for (const QString &file : sources.sequences.at("Front"))
        f.write(QStringLiteral("file '%1'\n").arg(file).toUtf8());
    return list;
}

void Rendered(benchmark::State &state)
{
    const ExportConfiguration c = renderedConfiguration(footage().seconds);
    QTemporaryDir out;
    QImage(120, 40, QImage::Format_ARGB32).save(out.filePath("badge.png"));
    const QString list = concatList(out.path(), footage().folder);
    // A .cube for lut3d with the same grade.
    QFile cube(out.filePath("look.cube"));
    cube.open(QIODevice::WriteOnly);
    cube.write("LUT_3D_SIZE 33\n");
    const LUTData lut = lookLUT();
    const float *v = reinterpret_cast<const float *>(lut.cubeData.constData());
    for (int i = 0; i < 33 * 33 * 33; ++i)
        cube.write(QStringLiteral("%1 %2 %3\n").arg(v[4 * i]).arg(v[4 * i + 1]).arg(v[4 * i + 2]).toUtf8());
    cube.close();
    const QString graph =
        QStringLiteral(
            "[0:v]lut3d=interp=trilinear:file=%1,split=3[a][b][c];[b]crop=154:58:256:576,boxblur=16[b1];"
            "[c]crop=154:58:768:576,boxblur=16[c1];[a][b1]overlay=256:576[d];[d][c1]overlay=768:576[e];"
            "[e][1:v]overlay=1140:900,drawtext=text='2024-03-09 "
            "14\\:05\\:12':x=20:y=20:fontsize=28:fontcolor=white[v]")
            .arg(out.filePath("look.cube"));
    const QStringList ffmpeg = {"-v",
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
                                out.filePath("theirs.mp4")};
    Totals totals;
    for (auto _ : state) {
        // Alternate who goes first, so a change of machine load between the two runs of a round
        // does not always favour the same side.
        double ours = 0;
        double theirs = 0;
        if (totals.rounds % 2 == 0) {
            ours = runExport(c, out.filePath("ours.mp4"), footage().folder, footage().seconds, true);
            theirs = runFfmpeg(ffmpeg);
        } else {
            theirs = runFfmpeg(ffmpeg);
            ours = runExport(c, out.filePath("ours.mp4"), footage().folder, footage().seconds, true);
        }
        totals.add(state, "rendered", ours, theirs);
    }
}

// One 1280x960 frame through each drawing stage of a rendered export, on one thread: where the
// per-frame cost goes (the pipeline runs these for several frames at once).
QImage stageFrame()
{
    QImage frame(1280, 960, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(5);
    for (int y = 0; y < frame.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            line[x] = qRgb(x / 5 + int(random.bounded(8)), y / 4 + int(random.bounded(8)), (x + y) / 9);
    }
    return frame;
}

std::vector<PlateTrack> benchPlates()
{
    std::vector<PlateTrack> tracks;
    for (int i = 0; i < 2; ++i) {
        PlateTrack t;
        t.cameraLabel = "Front";
        t.keyframes.push_back({QRectF(0.2 + 0.4 * i, 0.6, 0.12, 0.06), MediaTime::zero()});
        tracks.push_back(t);
    }
    return tracks;
}

// Decoded frames of the bench footage, as the pipeline grades them (every 36th, one a second).
std::vector<QImage> footageFrames(int count)
{
    std::vector<QImage> frames;
    auto reader = MediaReader::open(CameraSources::resolve(footage().folder).sequences.at("Front").first(),
                                    MediaReader::Mode::Decode);
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    FrameConverter converter;
    int n = 0;
    while (const AVFrame *f = reader->nextVideoFrame()) {
        if (n++ % 36 != 0)
            continue;
        QImage image(f->width, f->height, QImage::Format_ARGB32_Premultiplied);
        converter.convert(f, image);
        frames.push_back(image);
        if (int(frames.size()) == count)
            break;
    }
    return frames;
}

// Arg 0: the cube straight; 1: through the export's colour memo.
void StageLUT(benchmark::State &state)
{
    const LUTData data = lookLUT();
    const auto cube = ColorCube::fromCubeData(data.dimension, data.cubeData);
    const std::vector<QImage> frames = footageFrames(8);
    ExportColorGrade grade(cube);
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QImage frame = frames[i++ % frames.size()];
        frame.detach();
        state.ResumeTiming();
        if (state.range(0) == 0)
            cube->applyRows(frame, 1.0, 0, frame.height());
        else
            grade.apply(frame);
    }
}

void StagePlateBlur(benchmark::State &state)
{
    const std::vector<PlateTrack> tracks = benchPlates();
    const QImage source = stageFrame();
    QImage frame = source;
    for (auto _ : state)
        PlateBlur::blurPlates(frame, "Front", QSizeF(1280, 960), tracks, 0.0);
}

void StageOverlays(benchmark::State &state)
{
    // Every overlay with a moving car: each frame draws anew.
    EventExportInputs in;
    in.folder = footage().folder;
    in.cameraSources = CameraSources::resolve(in.folder);
    const auto telemetry = TelemetryLoader::loadTelemetry(in.folder, in.cameraSources.minuteDurations());
    ExportOverlayInputs inputs;
    inputs.telemetryEntries = TelemetryEntry::fromSamples(telemetry);
    EditSegment segment;
    segment.id = QUuid::createUuid();
    segment.cameraLabel = "Front";
    inputs.segments = {segment};
    inputs.sourceDuration = MediaTime::fromSeconds(footage().seconds);
    inputs.burnTelemetryBar = inputs.burnHUD = inputs.burnGMeter = inputs.burnZBounce = inputs.burnEnergyBar =
        true;
    inputs.hasAutopilotTier = true;
    inputs.burnTimestamp = true;
    inputs.eventStart = 1710000000.0;
    inputs.burnPromoBadge = true;
    inputs.badgeImage = QImage(120, 40, QImage::Format_ARGB32_Premultiplied);
    inputs.badgeImage.fill(Qt::white);
    ExportOverlayLayers layers(inputs, QSize(1280, 960));
    const QImage source = stageFrame();
    SmoothedG smoothing;
    double t = 10;
    for (auto _ : state) {
        QImage frame = source;
        frame.detach();
        const SmoothedG before = smoothing;
        ExportOverlayLayers::advance(inputs, t, smoothing);
        layers.draw(frame, t, before);
        t += 1.0 / 36;
    }
}

void StageToYuv(benchmark::State &state)
{
    const QImage frame = stageFrame();
    const ffmpeg::FramePtr yuv(av_frame_alloc());
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = frame.width();
    yuv->height = frame.height();
    av_frame_get_buffer(yuv.get(), 0);
    const ffmpeg::SwsPtr sws(sws_getContext(frame.width(), frame.height(), AV_PIX_FMT_BGRA, frame.width(),
                                            frame.height(), AV_PIX_FMT_YUV420P, int(state.range(0)), nullptr,
                                            nullptr, nullptr));
    for (auto _ : state) {
        const uint8_t *planes[1] = {frame.constBits()};
        const int strides[1] = {int(frame.bytesPerLine())};
        sws_scale(sws.get(), planes, strides, 0, frame.height(), yuv->data, yuv->linesize);
    }
}
} // namespace

BENCHMARK(StageLUT)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StagePlateBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(StageOverlays)->Unit(benchmark::kMillisecond);
BENCHMARK(StageToYuv)
    ->Arg(SWS_BILINEAR)
    ->Arg(SWS_FAST_BILINEAR)
    ->Arg(SWS_POINT)
    ->Unit(benchmark::kMillisecond);
void CopyCheck(benchmark::State &state)
{
    const QString first = CameraSources::resolve(footage().folder).sequences.at("Front").first();
    const MediaTime end = MediaTime::fromSeconds(std::min(60.0, footage().seconds), 600);
    for (auto _ : state) {
        const DecodeCheck check = state.range(0) == 0 ? DecodeCheck::runEnds(first, MediaTime::zero(), end)
                                  : state.range(0) == 1
                                      ? DecodeCheck::run(first, MediaTime::zero(), end)
                                      : DecodeCheck::runCopied(first, MediaTime::zero(), end);
        state.counters["pictures"] = check.packets;
        state.counters["decoded"] = state.range(0) == 2 ? check.decoded : check.packets;
        benchmark::DoNotOptimize(check.damaged);
    }
}

BENCHMARK(CopyCheck)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Rendered)->Iterations(rounds())->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
