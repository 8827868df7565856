#include "viewer/export/ExportRenderPipeline.h"

#include "platform/MediaInput.h"
#include "platform/ThreadStart.h"

#include "platform/imaging/ColorCube.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "viewer/export/ExportOverlayLayers.h"
#include "viewer/export/ExportPictureFit.h"
#include "viewer/export/ExportPictureStages.h"
#include "viewer/export/OrderedWorkers.h"

#include <QThread>

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace
{
using ffmpeg::FramePtr;

// A decoded frame on its way to a worker, or a slice's end.
struct Job {
    int slice = 0;
    bool sliceEnd = false;
    bool opened = true;
    int rotation = 0; // clockwise quarter turns the source asks for when shown
    FramePtr decoded;
    MediaTime outTime;
    SmoothedG before; // the overlays' smoothing state before this frame
};

// What one worker keeps between its frames.
struct WorkerState {
    FrameConverter toBgra;
    QImage picture;
    QImage coded; // a turned source's picture before it is turned upright
    ExportPictureStages stages;

    explicit WorkerState(ExportPictureStages::Settings settings) : stages(std::move(settings)) {}
};

// Where a rendered export's time goes, per stage, summed over all threads; printed at the end
// when VP_EXPORT_TIMINGS is set (for profiling on real footage, no cost otherwise worth noting).
enum Stage { decodeStage, scaleStage, lutStage, blurStage, overlayStage, yuvStage, stageCount };
constexpr std::array<const char *, stageCount> kStageNames{"decode",     "scale to BGRA", "LUT",
                                                           "plate blur", "overlays",      "to 4:2:0"};

struct StageClock {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    // Adds the time since the last lap to `stage`.
    void lap(std::array<std::atomic<int64_t>, stageCount> &sums, Stage stage)
    {
        const auto now = std::chrono::steady_clock::now();
        sums[stage] += std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        last = now;
    }
};

// Writes `coded` turned clockwise by `degrees` (90, 180 or 270) into `shown`, whose size is the
// turned size. Both are 32-bit pictures.
void turnExportPictureClockwise(const QImage &coded, int degrees, QImage &shown)
{
    const int w = coded.width();
    const int h = coded.height();
    const int W = shown.width();
    const int H = shown.height();
    for (int y = 0; y < H; ++y) {
        auto *out = reinterpret_cast<QRgb *>(shown.scanLine(y));
        for (int x = 0; x < W; ++x) {
            int cx = x, cy = y;
            if (degrees == 90) {
                cx = y;
                cy = h - 1 - x;
            } else if (degrees == 180) {
                cx = w - 1 - x;
                cy = h - 1 - y;
            } else {
                cx = w - 1 - y;
                cy = x;
            }
            out[x] = reinterpret_cast<const QRgb *>(coded.constScanLine(cy))[cx];
        }
    }
}

int autoWorkers()
{
    // The encoder keeps a few cores busy on its own; the rest draw.
    return std::clamp(QThread::idealThreadCount() - 2, 2, 12);
}
} // namespace

struct ExportRenderPipeline::Private {
    Settings settings;
    std::vector<std::unique_ptr<WorkerState>> states;
    std::mutex spareMutex; // guards spare
    std::vector<FramePtr> spare;
    std::unique_ptr<OrderedWorkers<Job, Item>> workers;
    std::thread decoder;
    std::array<std::atomic<int64_t>, stageCount> micros{};
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> waitedMicros{0}; // the encoding thread waiting for the next picture
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    bool cancelled() const { return settings.cancel && settings.cancel->load(std::memory_order_relaxed); }
    void decode();
    bool decodeSlice(int index, SmoothedG &smoothing, MediaTime &last);
    Item work(Job &job, int worker);
    FramePtr takePicture();
    ExportPictureStages::Settings stagesSettings() const;
};

ExportRenderPipeline::ExportRenderPipeline(Settings settings) : d(std::make_unique<Private>())
{
    d->settings = std::move(settings);
    const int workers = d->settings.workers > 0 ? d->settings.workers : autoWorkers();
    d->states.resize(size_t(workers));
    for (auto &state : d->states)
        state = std::make_unique<WorkerState>(d->stagesSettings());
    // Enough in flight for every worker to have one frame and one waiting, plus the reorder
    // slack; each is one decoded frame and one picture.
    const int capacity = workers * 2 + 2;
    d->workers = std::make_unique<OrderedWorkers<Job, Item>>(
        workers, capacity, [this](Job &job, int worker) { return d->work(job, worker); });
    d->decoder = threadstart::start([this] { d->decode(); });
}

ExportRenderPipeline::~ExportRenderPipeline()
{
    stop();
    d->decoder.join();
    d->workers.reset(); // joins the workers before their states go
    if (qEnvironmentVariableIsSet("VP_EXPORT_TIMINGS")) {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - d->started).count();
        std::fprintf(stderr, "[Export] %lld frames in %.2f s with %zu workers; thread time per frame:",
                     static_cast<long long>(d->frames.load()), wall, d->states.size());
        for (int i = 0; i < stageCount; ++i)
            std::fprintf(stderr, " %s %.2f ms,", kStageNames[size_t(i)],
                         d->micros[size_t(i)].load() / 1000.0 / std::max<int64_t>(1, d->frames.load()));
        std::fprintf(stderr, " encoder waited %.2f s\n", d->waitedMicros.load() / 1e6);
    }
}

void ExportRenderPipeline::stop()
{
    d->workers->stop();
}

std::optional<RenderPipeline::Item> ExportRenderPipeline::next()
{
    const auto start = std::chrono::steady_clock::now();
    auto item = d->workers->pop();
    d->waitedMicros +=
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count();
    return item;
}

void ExportRenderPipeline::recycle(FramePtr picture)
{
    if (!picture)
        return;
    std::lock_guard lock(d->spareMutex);
    d->spare.push_back(std::move(picture));
}

ExportPictureStages::Settings ExportRenderPipeline::Private::stagesSettings() const
{
    ExportPictureStages::Settings stages = ExportPictureStages::Settings::of(settings);
    if (const std::optional<ExportOverlayInputs> &overlays = settings.overlays) {
        const QSize size = settings.size;
        stages.makeOverlays = [&overlays = *overlays, size] {
            std::vector<std::unique_ptr<ExportOverlayLayers>> layers;
            layers.push_back(std::make_unique<ExportOverlayLayers>(overlays, size));
            return layers;
        };
    }
    return stages;
}

FramePtr ExportRenderPipeline::Private::takePicture()
{
    {
        std::lock_guard lock(spareMutex);
        if (!spare.empty()) {
            FramePtr picture = std::move(spare.back());
            spare.pop_back();
            // The encoder may still hold a reference to the buffer; never draw into a shared one.
            if (av_frame_make_writable(picture.get()) >= 0)
                return picture;
        }
    }
    FramePtr picture(av_frame_alloc());
    if (!picture)
        return nullptr;
    picture->format = settings.pixelFormat;
    picture->width = settings.size.width();
    picture->height = settings.size.height();
    if (av_frame_get_buffer(picture.get(), 0) < 0)
        return nullptr;
    return picture;
}

void ExportRenderPipeline::Private::decode()
{
    SmoothedG smoothing;
    MediaTime last = MediaTime::negativeInfinity();
    for (int i = 0; i < int(settings.slices.size()); ++i) {
        if (!decodeSlice(i, smoothing, last))
            break;
    }
    workers->close();
}

// Reads one slice into the workers and ends it with its marker. False when the pipeline was
// stopped or the export cancelled: nothing more is read.
bool ExportRenderPipeline::Private::decodeSlice(int index, SmoothedG &smoothing, MediaTime &last)
{
    const ExportSlice &slice = settings.slices[size_t(index)];
    auto end = [&](bool opened) {
        Job job;
        job.slice = index;
        job.sliceEnd = true;
        job.opened = opened;
        return workers->push(std::move(job));
    };
    if (cancelled())
        return false;
    const int threads = settings.decoderThreads > 0 ? settings.decoderThreads
                                                    : std::clamp(QThread::idealThreadCount() / 2, 2, 4);
    QString error;
    auto reader = MediaReader::open(slice.path, MediaReader::Mode::Decode, &error, threads);
    if (!reader)
        return end(false);
    reader->limitWork(sliceReadBudget(slice), settings.cancel);
    const MediaTime readStart = slice.readStart();
    // A slice no longer than its lead has nothing to show; it still counts as done.
    if (MediaTime::compare(readStart, slice.localEnd) >= 0)
        return end(true);
    if (!reader->setTimeRange(readStart, slice.localEnd))
        return end(false);
    const double factor = 1.0 / slice.effectiveSpeed();
    const AVRational tb = reader->videoStream()->time_base;
    const int rotation = reader->rotationDegrees();
    StageClock clock;
    while (const AVFrame *frame = reader->nextVideoFrame()) {
        clock.lap(micros, decodeStage);
        if (cancelled())
            return false;
        const MediaTime pts(frame->pts * tb.num, tb.den);
        const MediaTime outTime = slice.globalStart + (pts - readStart).multipliedBy(factor);
        // Frames that do not come after the last one (overlapping slices) are dropped.
        if (MediaTime::compare(outTime, last) <= 0)
            continue;
        Job job;
        job.slice = index;
        job.decoded.reset(av_frame_clone(frame));
        if (!job.decoded)
            continue;
        job.outTime = outTime;
        job.rotation = rotation;
        if (settings.overlays) {
            job.before = smoothing;
            ExportOverlayLayers::advance(*settings.overlays, outTime.seconds(), smoothing);
        }
        last = outTime;
        const auto pushed = MediaInput::now();
        if (!workers->push(std::move(job)))
            return false;
        reader->extendWork(MediaInput::now() - pushed); // waiting for room is not reading
        clock = StageClock();                           // nor decoding
    }
    if (cancelled())
        return false;
    // A file that cost more than its length allows is given up as a missing minute.
    return end(!reader->expired());
}

RenderPipeline::Item ExportRenderPipeline::Private::work(Job &job, int worker)
{
    Item item;
    item.slice = job.slice;
    item.sliceEnd = job.sliceEnd;
    item.opened = job.opened;
    item.outTime = job.outTime;
    if (job.sliceEnd || !job.decoded)
        return item;
    WorkerState &state = *states[size_t(worker)];
    if (state.picture.isNull()) {
        state.picture = QImage(settings.size, QImage::Format_ARGB32_Premultiplied);
        if (state.picture.isNull())
            return item; // dropped
    }
    // The picture is this worker's alone (never shared), so writing it never copies.
    QImage &picture = state.picture;
    StageClock clock;
    // A camera of another shape than the file's is fitted into it with black bars, never
    // stretched; `shown` is where its picture lands, a view of the picture's own pixels.
    const QSize upright = job.rotation % 180 == 0 ? QSize(job.decoded->width, job.decoded->height)
                                                  : QSize(job.decoded->height, job.decoded->width);
    const QRect place = ExportPictureFit::fittedRect(upright, picture.size());
    QImage bordered;
    if (place != picture.rect()) {
        picture.fill(Qt::black);
        bordered =
            QImage(picture.bits() + ptrdiff_t(place.y()) * picture.bytesPerLine() + ptrdiff_t(place.x()) * 4,
                   place.width(), place.height(), picture.bytesPerLine(), picture.format());
    }
    QImage &shown = bordered.isNull() ? picture : bordered;
    if (job.rotation == 0) {
        if (!state.toBgra.convert(job.decoded.get(), shown))
            return item;
    } else {
        // Scaled in the source's own orientation, then turned upright.
        const QSize coded = job.rotation == 180 ? shown.size() : shown.size().transposed();
        if (state.coded.size() != coded)
            state.coded = QImage(coded, QImage::Format_ARGB32_Premultiplied);
        if (state.coded.isNull() || !state.toBgra.convert(job.decoded.get(), state.coded))
            return item;
        turnExportPictureClockwise(state.coded, job.rotation, shown);
    }
    job.decoded.reset(); // the decoder's buffer goes back as soon as possible
    clock.lap(micros, scaleStage);
    state.stages.grade(shown);
    clock.lap(micros, lutStage);
    // The rectangles belong to the camera's own picture, in its own proportions (as they were
    // marked over it), wherever it lands in the file's.
    state.stages.blurPlates(shown, settings.slices[size_t(job.slice)].cameraLabel, QSizeF(upright),
                            job.outTime);
    clock.lap(micros, blurStage);
    state.stages.drawOverlays(picture, job.outTime.seconds(), job.before);
    clock.lap(micros, overlayStage);
    FramePtr out = takePicture();
    if (!out || !state.stages.toPlanar(picture, out.get()))
        return item;
    clock.lap(micros, yuvStage);
    ++frames;
    item.picture = std::move(out);
    return item;
}
