#include "viewer/export/MosaicRenderPipeline.h"

#include "platform/ThreadStart.h"
#include "platform/drawing/Fonts.h"
#include "platform/imaging/ColorCube.h"
#include "platform/media/BgraFramePool.h"
#include "platform/media/EncoderMemory.h"
#include "platform/media/MediaReader.h"
#include "platform/media/PlanarFramePool.h"
#include "viewer/export/ExportOverlayLayers.h"
#include "viewer/export/ExportPictureStages.h"
#include "viewer/export/MosaicLayout.h"
#include "viewer/export/OrderedWorkers.h"

#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

namespace
{
using ffmpeg::FramePtr;
using Item = RenderPipeline::Item;

// Frames made ahead of the oldest unfinished one, so a camera that decodes a key frame or
// opens its next minute does not hold the others up.
constexpr int kFramesAhead = 4;
// What the scaler may write past a row's last pixel (measured: 14 pixels of 4:2:0, 6 of BGRA),
// cleared again right after: the picture's own right margin in its cell, which MosaicLayout
// keeps that wide, so no other camera's thread writes there meanwhile.
constexpr int kScalerOverrun = mosaiclayout::kMargin;
constexpr uint8_t kMosaicBlackY = 16;
constexpr uint8_t kMosaicBlackC = 128;

// A label drawn once and burned into every frame that shows it: as a picture for BGRA frames,
// and as premultiplied 4:2:0 samples with their coverage for frames that never are BGRA.
struct TileLabel {
    QImage picture;                               // ARGB32_Premultiplied
    QPoint at;                                    // even
    std::vector<uint8_t> y, yAlpha, u, v, cAlpha; // premultiplied samples and coverage

    void prepare()
    {
        const int w = picture.width();
        const int h = picture.height();
        y.assign(size_t(w) * h, 0);
        yAlpha.assign(size_t(w) * h, 0);
        const int cw = w / 2, ch = h / 2;
        u.assign(size_t(cw) * ch, 0);
        v.assign(size_t(cw) * ch, 0);
        cAlpha.assign(size_t(cw) * ch, 0);
        std::vector<double> su(size_t(cw) * ch), sv(size_t(cw) * ch), sa(size_t(cw) * ch);
        for (int r = 0; r < h; ++r) {
            const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(r));
            for (int c = 0; c < w; ++c) {
                const double R = qRed(line[c]), G = qGreen(line[c]), B = qBlue(line[c]), A = qAlpha(line[c]);
                // BT.709, limited range; linear in premultiplied values.
                const double Y = A * 16 / 255 + 219.0 / 255 * (0.2126 * R + 0.7152 * G + 0.0722 * B);
                y[size_t(r) * w + c] = uint8_t(std::clamp(std::lround(Y), 0L, 255L));
                yAlpha[size_t(r) * w + c] = uint8_t(A);
                if (r / 2 < ch && c / 2 < cw) {
                    const size_t k = size_t(r / 2) * cw + c / 2;
                    su[k] += A * 128 / 255 + 224.0 / 255 * (-0.1146 * R - 0.3854 * G + 0.5 * B);
                    sv[k] += A * 128 / 255 + 224.0 / 255 * (0.5 * R - 0.4542 * G - 0.0458 * B);
                    sa[k] += A;
                }
            }
        }
        for (size_t k = 0; k < su.size(); ++k) {
            u[k] = uint8_t(std::clamp(std::lround(su[k] / 4), 0L, 255L));
            v[k] = uint8_t(std::clamp(std::lround(sv[k] / 4), 0L, 255L));
            cAlpha[k] = uint8_t(std::clamp(std::lround(sa[k] / 4), 0L, 255L));
        }
    }

    void burn(AVFrame *frame) const
    {
        const int w = picture.width();
        const int h = std::min(picture.height(), frame->height - at.y());
        const int visible = std::min(w, frame->width - at.x());
        for (int r = 0; r < h; ++r) {
            uint8_t *out = frame->data[0] + ptrdiff_t(at.y() + r) * frame->linesize[0] + at.x();
            for (int c = 0; c < visible; ++c) {
                const int a = yAlpha[size_t(r) * w + c];
                if (a)
                    out[c] = uint8_t((out[c] * (255 - a) + 127) / 255 + y[size_t(r) * w + c]);
            }
        }
        const int cw = w / 2;
        for (int r = 0; r < h / 2; ++r)
            for (int p = 1; p <= 2; ++p) {
                uint8_t *out = frame->data[p] + ptrdiff_t(at.y() / 2 + r) * frame->linesize[p] + at.x() / 2;
                const std::vector<uint8_t> &samples = p == 1 ? u : v;
                for (int c = 0; c < visible / 2; ++c) {
                    const int a = cAlpha[size_t(r) * cw + c];
                    if (a)
                        out[c] = uint8_t(
                            std::min(255, (out[c] * (255 - a) + 127) / 255 + samples[size_t(r) * cw + c]));
                }
            }
    }
};

// White lines on a dark rounded box, even-sized.
QImage tileLabelPicture(const QStringList &lines, int pixelSize)
{
    const QFont font = Fonts::system(pixelSize, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const double pad = std::max(3.0, pixelSize * 0.4);
    const int w = (int(std::ceil(width + 2 * pad)) + 1) & ~1;
    const int h = (int(std::ceil(metrics.height() * lines.size() + pad)) + 1) & ~1;
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(QRectF(0, 0, w, h), pad, pad);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRectF(0, pad / 2 + metrics.height() * i, w, metrics.height()), Qt::AlignCenter,
                         lines[i]);
    return picture;
}

constexpr int64_t kMegabyte = 1024 * 1024;
// The whole export's memory with a large mosaic's encoder in it (the encoder's pictures in
// the kernel's large pages, a few megabytes a thread above EncoderMemory's estimate).
constexpr int64_t kMosaicMemory = 1330 * kMegabyte;
// What the export holds apart from the encoder, read from its resident size at 3840 × 2160 with
// 4:2:0 pictures: code and libraries, the six decoders, and per pixel of the mosaic the pooled
// pictures in flight; rounded up a little.
constexpr int64_t kOwnFixedBytes = 64 * kMegabyte;
constexpr double kOwnBytesPerPixel = 18;

int mosaicWorkers()
{
    return std::clamp(QThread::idealThreadCount() / 2, 1, 6);
}
} // namespace

int MosaicRenderPipeline::encoderThreads(QSize size, int processors)
{
    const double pixels = double(std::max(0, size.width())) * std::max(0, size.height());
    if (pixels <= 1920.0 * 1080)
        return 0;
    return EncoderMemory::frameThreadsWithin(
        size, EncoderMemory::budgetWithin(kMosaicMemory, kOwnFixedBytes, kOwnBytesPerPixel, size),
        processors);
}

bool MosaicRenderPipeline::drawsInBgra(const Settings &s)
{
    return s.lut || (s.blurLicensePlates && !s.plateTracks.empty()) ||
           (s.overlays && !s.overlayPieces.empty() && ExportOverlayLayers::drawsAnything(*s.overlays));
}

std::vector<MosaicRenderPipeline::Frame> MosaicRenderPipeline::frames(const std::vector<ExportSlice> &slices,
                                                                      double frameRate)
{
    const AVRational rate = av_d2q(frameRate >= 1 && frameRate <= 240 ? frameRate : 30, 100000);
    auto at = [&](int64_t k) { return MediaTime(k * rate.den, rate.num); };
    std::vector<Frame> out;
    int64_t k = 0;
    for (int i = 0; i < int(slices.size()); ++i) {
        const ExportSlice &slice = slices[size_t(i)];
        // In seconds: a stretch's times may have coarse timescales that a speed's product
        // would round to them.
        const double start = slice.globalStart.seconds();
        const double end = start + (slice.localEnd - slice.readStart()).seconds() / slice.effectiveSpeed();
        if (!std::isfinite(start) || !std::isfinite(end))
            continue;
        while (at(k).seconds() < start - 1e-9)
            ++k;
        for (; at(k).seconds() < end - 1e-9; ++k) {
            const MediaTime t = at(k);
            const double into = (t.seconds() - start) * slice.effectiveSpeed();
            out.push_back(Frame{i, t, slice.readStart() + MediaTime::fromSeconds(into, 90000)});
        }
    }
    return out;
}

namespace
{
// A test's refusal of scalers (ScopedScalerRefusal); guarded by refusalMutex.
std::mutex refusalMutex;
std::shared_ptr<const std::function<bool(int, int64_t)>> scalerRefusal;

bool scalerRefused(int tile, int64_t frame)
{
    std::shared_ptr<const std::function<bool(int, int64_t)>> refuse;
    {
        std::lock_guard lock(refusalMutex);
        refuse = scalerRefusal;
    }
    return refuse && (*refuse)(tile, frame);
}

// One output frame while its tiles are drawn.
struct MosaicSlot {
    int64_t index = 0;
    MosaicRenderPipeline::Frame frame;
    FramePtr yuv;              // the picture, when no BGRA is needed
    QImage bgra;               // else the picture, converted to 4:2:0 by a worker
    uchar *bgraBits = nullptr; // its pixels, taken once (bits() is not for several threads at once)
    qsizetype bgraStride = 0;
    SmoothedG before;          // the overlays' smoothing state before this frame
    std::vector<char> missing; // per tile, written by the tile's own thread
    int remaining = 0;         // tiles still drawing; guarded by Private::mutex
};

struct TileJob {
    int slice = 0;
    bool sliceEnd = false;
    std::shared_ptr<MosaicSlot> slot;
};

} // namespace

struct MosaicRenderPipeline::Private {
    Settings settings;
    std::vector<Frame> schedule;
    bool bgra = false;             // pictures are drawn in BGRA (LUT, blur or overlays)
    std::vector<QRect> outside;    // what no tile's cell covers
    std::vector<TileLabel> names;  // per tile
    std::vector<TileLabel> absent; // per tile: the name and "No Footage"
    PlanarFramePool planar;
    std::unique_ptr<BgraFramePool> bgraPool;
    std::vector<std::unique_ptr<ExportPictureStages>> states; // per worker
    std::unique_ptr<OrderedWorkers<TileJob, Item>> workers;

    std::mutex mutex; // guards open, openBase, stopped
    std::condition_variable changed;
    std::deque<std::shared_ptr<MosaicSlot>> open; // frames openBase, openBase + 1, …
    int64_t openBase = 0;
    bool stopped = false;
    std::atomic<bool> outOfMemory{false}; // no room for a frame's picture

    std::thread assembler;
    std::vector<std::thread> cameras;
    // What each tile met of its camera's files; written only by that tile's thread, read once the
    // threads have ended.
    struct TileOutcome {
        std::vector<QString> files; // every file reached, in the order reached
        std::vector<QString> unreadable;
        int64_t expected = 0;
        int64_t missing = 0;
    };
    std::vector<TileOutcome> outcomes;

    bool cancelled() const { return settings.cancel && settings.cancel->load(std::memory_order_relaxed); }
    bool halted()
    {
        std::lock_guard lock(mutex);
        return stopped;
    }
    // Ends every stage from any of its threads (a cancel, memory run out): blocked calls return.
    void halt()
    {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
        workers->stop();
    }
    void assemble();
    std::shared_ptr<MosaicSlot> makeSlot(int64_t index, SmoothedG &smoothing);
    void blank(MosaicSlot &slot, const QRect &area) const;
    void drawCamera(int tile);
    Item work(TileJob &job, int worker);
    ExportPictureStages::Settings stagesSettings() const;
};

MosaicRenderPipeline::MosaicRenderPipeline(Settings settings) : d(std::make_unique<Private>())
{
    d->settings = std::move(settings);
    const Settings &s = d->settings;
    d->schedule = frames(s.slices, s.frameRate);
    d->bgra = drawsInBgra(s);
    std::vector<QRect> cells;
    for (const Tile &tile : s.tiles)
        cells.push_back(tile.cell);
    d->outside = mosaiclayout::uncovered(QRect(QPoint(0, 0), s.size), cells);
    for (const Tile &tile : s.tiles) {
        const QRect picture =
            mosaiclayout::pictureRect(tile.cell, tile.size.isEmpty() ? QSize(4, 3) : tile.size);
        const int pixels = std::clamp(picture.height() / 14, 9, 40);
        // A label stays inside its tile's cell, cut where the cell is smaller.
        const auto place = [&tile](TileLabel &label, QPoint wanted) {
            const QRect at = mosaiclayout::labelRect(tile.cell, wanted, label.picture.size());
            if (at.size() != label.picture.size())
                label.picture = label.picture.copy(QRect(QPoint(0, 0), at.size()));
            label.at = at.topLeft();
        };
        TileLabel name;
        if (s.cameraNames) {
            name.picture = tileLabelPicture({tile.cameraLabel}, pixels);
            place(name,
                  QPoint(picture.left() + pixels / 2,
                         std::max(picture.top(), picture.bottom() + 1 - name.picture.height() - pixels / 2)));
        }
        TileLabel none;
        none.picture = tileLabelPicture({tile.cameraLabel, QStringLiteral("No Footage")}, pixels);
        place(none, QPoint(tile.cell.center().x() - none.picture.width() / 2,
                           tile.cell.center().y() - none.picture.height() / 2));
        if (!d->bgra) {
            if (!name.picture.isNull())
                name.prepare();
            none.prepare();
        }
        d->names.push_back(std::move(name));
        d->absent.push_back(std::move(none));
    }
    // Without BGRA pictures the workers only burn the labels in: two keep up.
    const int workers = s.workers > 0 ? s.workers : d->bgra ? mosaicWorkers() : 2;
    const int capacity = workers * 2 + 2;
    if (d->bgra)
        d->bgraPool = std::make_unique<BgraFramePool>(s.size, kFramesAhead + capacity + 2);
    d->states.resize(size_t(workers));
    for (auto &state : d->states)
        state = std::make_unique<ExportPictureStages>(d->stagesSettings());
    d->workers = std::make_unique<OrderedWorkers<TileJob, Item>>(
        workers, capacity, [this](TileJob &job, int worker) { return d->work(job, worker); });
    d->outcomes.resize(s.tiles.size());
    try {
        for (int i = 0; i < int(s.tiles.size()); ++i)
            d->cameras.push_back(threadstart::start([this, i] { d->drawCamera(i); }));
        d->assembler = threadstart::start([this] { d->assemble(); });
    } catch (const std::system_error &) {
        finish(); // the stages that did start end before the exception leaves
        throw;
    }
}

MosaicRenderPipeline::~MosaicRenderPipeline()
{
    finish();
    d->workers.reset();
}

MosaicRenderPipeline::Outcome MosaicRenderPipeline::finish()
{
    stop();
    if (d->assembler.joinable())
        d->assembler.join();
    for (std::thread &camera : d->cameras)
        if (camera.joinable())
            camera.join();
    Outcome outcome;
    QStringList files;
    for (const Private::TileOutcome &tile : d->outcomes) {
        for (const QString &file : tile.files)
            if (!files.contains(file))
                files << file;
        for (const QString &file : tile.unreadable)
            if (!outcome.unreadable.contains(file))
                outcome.unreadable << file;
        outcome.expectedPictures += tile.expected;
        outcome.missingPictures += tile.missing;
    }
    outcome.cameraFiles = int(files.size());
    return outcome;
}

bool MosaicRenderPipeline::ranOutOfMemory() const
{
    return d->outOfMemory;
}

void MosaicRenderPipeline::stop()
{
    d->halt();
}

std::optional<Item> MosaicRenderPipeline::next()
{
    return d->workers->pop();
}

void MosaicRenderPipeline::recycle(FramePtr picture)
{
    picture.reset(); // pooled buffers go back to their pool by themselves
}

std::shared_ptr<MosaicSlot> MosaicRenderPipeline::Private::makeSlot(int64_t index, SmoothedG &smoothing)
{
    auto slot = std::make_shared<MosaicSlot>();
    slot->index = index;
    slot->frame = schedule[size_t(index)];
    slot->missing.assign(settings.tiles.size(), 0);
    slot->remaining = int(settings.tiles.size());
    if (settings.overlays) {
        slot->before = smoothing;
        ExportOverlayLayers::advance(*settings.overlays, slot->frame.outTime.seconds(), smoothing);
    }
    // Pooled pictures still hold an earlier frame. Each camera's thread draws or blanks all of
    // its own cell, so only what lies outside every cell is blanked here: clearing a whole 4K
    // picture on this one thread for every frame would hold every camera up.
    if (bgra) {
        slot->bgra = bgraPool->acquire();
        if (slot->bgra.isNull())
            slot->bgra = QImage(settings.size, QImage::Format_ARGB32_Premultiplied);
        if (slot->bgra.isNull())
            return nullptr;
        slot->bgraBits = slot->bgra.bits();
        slot->bgraStride = slot->bgra.bytesPerLine();
    } else {
        ffmpeg::FramePtr frame = planar.acquire(settings.size);
        if (!frame)
            return nullptr;
        slot->yuv.reset(frame.release());
    }
    for (const QRect &area : outside)
        blank(*slot, area);
    return slot;
}

// Even edges everywhere (MosaicLayout), so a 4:2:0 area's chroma is its own.
void MosaicRenderPipeline::Private::blank(MosaicSlot &slot, const QRect &area) const
{
    const QRect r = area.intersected(QRect(QPoint(0, 0), settings.size));
    if (r.isEmpty())
        return;
    if (bgra) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto *px =
                reinterpret_cast<uint32_t *>(slot.bgraBits + ptrdiff_t(y) * slot.bgraStride) + r.left();
            std::fill(px, px + r.width(), 0xFF000000u);
        }
        return;
    }
    AVFrame *f = slot.yuv.get();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memset(f->data[0] + ptrdiff_t(y) * f->linesize[0] + r.left(), kMosaicBlackY, size_t(r.width()));
    const int left = r.left() / 2, right = (r.right() + 2) / 2; // chroma columns [left, right)
    const int bottom = std::min((r.bottom() + 2) / 2, (f->height + 1) / 2);
    for (int y = r.top() / 2; y < bottom; ++y)
        for (int p = 1; p <= 2; ++p)
            std::memset(f->data[p] + ptrdiff_t(y) * f->linesize[p] + left, kMosaicBlackC,
                        size_t(right - left));
}

void MosaicRenderPipeline::Private::assemble()
{
    const int64_t count = int64_t(schedule.size());
    const int slices = int(settings.slices.size());
    SmoothedG smoothing;
    int64_t opened = 0;
    int slice = 0;
    auto endSlice = [&]() {
        TileJob job;
        job.slice = slice++;
        job.sliceEnd = true;
        return workers->push(std::move(job));
    };
    for (int64_t finished = 0; finished < count; ++finished) {
        while (opened < count && opened - finished < kFramesAhead) {
            if (cancelled())
                return halt();
            std::shared_ptr<MosaicSlot> slot = makeSlot(opened, smoothing);
            if (!slot) {
                outOfMemory = true; // the export ends and fails, saying why
                return halt();
            }
            {
                std::lock_guard lock(mutex);
                open.push_back(std::move(slot));
            }
            changed.notify_all();
            ++opened;
        }
        std::shared_ptr<MosaicSlot> done;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopped || open.front()->remaining == 0; });
            if (stopped)
                return;
            done = std::move(open.front());
            open.pop_front();
            ++openBase;
        }
        while (slice < done->frame.slice)
            if (!endSlice())
                return;
        TileJob job;
        job.slice = done->frame.slice;
        job.slot = std::move(done);
        if (!workers->push(std::move(job)))
            return;
    }
    while (slice < slices)
        if (!endSlice())
            return;
    workers->close();
}

// One tile's camera: reads its minute files forward, seeking only where the edit jumps, and
// draws the picture nearest each frame's source time into the frame.
void MosaicRenderPipeline::Private::drawCamera(int index)
{
    const Tile &tile = settings.tiles[size_t(index)];
    const auto &entries = tile.files.entries;
    const double frameSeconds =
        1.0 / (settings.frameRate >= 1 && settings.frameRate <= 240 ? settings.frameRate : 30);
    const MediaTime half = MediaTime::fromSeconds(frameSeconds / 2);
    const int threads =
        settings.decoderThreads > 0
            ? settings.decoderThreads
            : std::clamp(QThread::idealThreadCount() / std::max<int>(1, int(settings.tiles.size())), 1, 4);
    std::unique_ptr<MediaReader> reader;
    QString openPath;
    std::set<QString> unreadable;
    // The picture times the open file's index lists, and how many pictures its decoder may hold
    // back: the pictures the file owes, read or not.
    std::vector<MediaTime> indexed;
    int reorder = 0;
    FramePtr current, ahead;
    MediaTime currentAt, aheadAt;
    bool ended = false;
    MediaTime seekedTo = MediaTime::negativeInfinity(); // where the reader was last positioned
    ffmpeg::SwsPtr scaler;
    ExportPictureStages stages(stagesSettings());
    auto timeOf = [&](const AVFrame *frame) {
        const AVRational tb = reader->videoStream()->time_base;
        return MediaTime(frame->pts * tb.num, tb.den);
    };
    // Reads forward until `current` is the last picture at or before `local` (within half a frame).
    auto seek = [&](const QString &path, const MediaTime &local, const MediaTime &end) {
        current.reset();
        ahead.reset();
        ended = false;
        seekedTo = local;
        if (path != openPath || !reader) {
            reader.reset();
            openPath = path;
            reader = MediaReader::open(path, MediaReader::Mode::Decode, nullptr, threads);
            indexed.clear();
            if (!reader) {
                unreadable.insert(path);
                return false;
            }
            reader->limitWork(std::chrono::hours(24), settings.cancel);
            indexed = reader->indexedFrameTimes();
            reorder = reader->reorderDepth();
        }
        if (!reader->setTimeRange(local - half, end)) {
            ended = true;
            return false;
        }
        return true;
    };
    for (int64_t k = 0; k < int64_t(schedule.size()); ++k) {
        std::shared_ptr<MosaicSlot> slot;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopped || k - openBase < int64_t(open.size()); });
            if (stopped)
                break;
            slot = open[size_t(k - openBase)];
        }
        if (cancelled()) {
            halt();
            break;
        }
        const MediaTime source = slot->frame.sourceTime;
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const CameraFileMap::Entry &e) {
            return MediaTime::compare(e.globalStart, source) <= 0 &&
                   MediaTime::compare(source, e.globalStart + e.duration) < 0;
        });
        bool shown = false;
        // The file the camera has here, whether or not it could be read, and whether a picture it
        // holds here could not be read (a file that would not open or whose pictures are
        // damaged or gone), as against the camera having no picture here at all.
        const std::optional<QString> file = entry == entries.end() ? std::nullopt
                                            : entry->isPlaceholder ? entry->unreadableFile
                                                                   : entry->path;
        bool unread = file.has_value();
        bool unscaled = false; // read, but its tile's scaler could not be made
        if (entry != entries.end() && !entry->isPlaceholder && entry->path &&
            !unreadable.count(*entry->path)) {
            const MediaTime local = entry->fileOffset + (source - entry->globalStart);
            const MediaTime end = entry->fileOffset + entry->duration;
            const MediaTime reached = ahead ? aheadAt : current ? currentAt : seekedTo;
            bool ready = true;
            // A new file, a step back (a replay) or a jump well ahead (a cut) positions the reader;
            // otherwise it reads on. A file read to its end is not read again going forward.
            if (*entry->path != openPath || !reader ||
                MediaTime::compare(local, (current ? currentAt : seekedTo) - half) < 0 ||
                (!ended && MediaTime::compare(local, reached + MediaTime(2, 1)) > 0))
                ready = seek(*entry->path, local, end);
            while (ready && !ended && (!ahead || MediaTime::compare(aheadAt, local + half) <= 0)) {
                if (ahead) {
                    current = std::move(ahead);
                    currentAt = aheadAt;
                }
                const AVFrame *decoded = reader->nextVideoFrame();
                if (!decoded) {
                    ended = true;
                    break;
                }
                ahead.reset(av_frame_clone(decoded));
                if (ahead)
                    aheadAt = timeOf(ahead.get());
            }
            // The picture the index lists last at this time (reordering aside): one the decoder
            // never got as far as is damaged or gone, and no older picture stands in for it.
            unread = !reader; // it would not open
            if (reader) {
                const auto after = std::upper_bound(
                    indexed.begin(), indexed.end(), local + half,
                    [](const MediaTime &a, const MediaTime &b) { return MediaTime::compare(a, b) < 0; });
                if (after - indexed.begin() > reorder) {
                    const MediaTime owed = *(after - 1 - reorder);
                    unread = !current || MediaTime::compare(owed, currentAt + half) > 0;
                }
            }
            // A picture more than a second before its time (a file that ends early) is no picture.
            shown = !unread && current && MediaTime::compare(currentAt, local - MediaTime(1, 1)) >= 0;
        }
        if (shown) {
            const AVFrame *frame = current.get();
            const QRect place = mosaiclayout::pictureRect(tile.cell, QSize(frame->width, frame->height));
            for (const QRect &bar : mosaiclayout::uncovered(tile.cell, {place}))
                blank(*slot, bar);
            if (!place.isEmpty()) {
                uint8_t *planes[3] = {};
                int strides[3] = {};
                if (bgra) {
                    planes[0] = slot->bgraBits + ptrdiff_t(place.y()) * slot->bgraStride + place.x() * 4;
                    strides[0] = int(slot->bgraStride);
                } else {
                    AVFrame *out = slot->yuv.get();
                    planes[0] = out->data[0] + ptrdiff_t(place.y()) * out->linesize[0] + place.x();
                    for (int p = 1; p <= 2; ++p)
                        planes[p] =
                            out->data[p] + ptrdiff_t(place.y() / 2) * out->linesize[p] + place.x() / 2;
                    for (int p = 0; p < 3; ++p)
                        strides[p] = out->linesize[p];
                }
                if (!scalerRefused(index, slot->index))
                    scaler.reset(
                        sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                             AVPixelFormat(frame->format), place.width(), place.height(),
                                             bgra ? AV_PIX_FMT_BGRA : AVPixelFormat(settings.pixelFormat),
                                             SWS_BILINEAR, nullptr, nullptr, nullptr));
                else
                    unscaled = true;
                if (scaler && !unscaled) {
                    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
                    // Back to black what the scaler wrote past each row, into this tile's own margin.
                    if (bgra) {
                        for (int r = 0; r < place.height(); ++r) {
                            auto *px = reinterpret_cast<uint32_t *>(planes[0] + ptrdiff_t(r) * strides[0]) +
                                       place.width();
                            std::fill(px, px + kScalerOverrun, 0xFF000000u);
                        }
                        QImage view(planes[0], place.width(), place.height(), strides[0],
                                    QImage::Format_ARGB32_Premultiplied);
                        stages.grade(view);
                        stages.blurPlates(view, tile.cameraLabel, QSizeF(frame->width, frame->height),
                                          slot->frame.outTime);
                    } else {
                        for (int r = 0; r < place.height(); ++r)
                            std::memset(planes[0] + ptrdiff_t(r) * strides[0] + place.width(), kMosaicBlackY,
                                        kScalerOverrun);
                        for (int r = 0; r < place.height() / 2; ++r)
                            for (int p = 1; p <= 2; ++p)
                                std::memset(planes[p] + ptrdiff_t(r) * strides[p] + place.width() / 2,
                                            kMosaicBlackC, kScalerOverrun / 2);
                    }
                } else {
                    shown = false;
                    unscaled = true;
                }
            }
        }
        if (!shown)
            blank(*slot, tile.cell);
        slot->missing[size_t(index)] = shown ? 0 : 1;
        if (file) {
            Private::TileOutcome &outcome = outcomes[size_t(index)];
            if (outcome.files.empty() || outcome.files.back() != *file)
                outcome.files.push_back(*file);
            ++outcome.expected;
            if (!shown && (unread || unscaled))
                ++outcome.missing;
            if (!shown && unread &&
                std::find(outcome.unreadable.begin(), outcome.unreadable.end(), *file) ==
                    outcome.unreadable.end())
                outcome.unreadable.push_back(*file);
        }
        {
            std::lock_guard lock(mutex);
            if (--slot->remaining == 0)
                changed.notify_all();
        }
    }
}

ExportPictureStages::Settings MosaicRenderPipeline::Private::stagesSettings() const
{
    ExportPictureStages::Settings stages = ExportPictureStages::Settings::of(settings);
    if (settings.overlays) {
        // Each overlay in its place beside the tiles.
        stages.makeOverlays = [this] {
            std::vector<std::unique_ptr<ExportOverlayLayers>> layers;
            for (const MosaicPlan::Piece &piece : settings.overlayPieces)
                layers.push_back(std::make_unique<ExportOverlayLayers>(
                    MosaicPlan::inputsFor(*settings.overlays, piece.element), settings.size,
                    piece.placement));
            return layers;
        };
    }
    return stages;
}

Item MosaicRenderPipeline::Private::work(TileJob &job, int worker)
{
    Item item;
    item.slice = job.slice;
    item.sliceEnd = job.sliceEnd;
    if (job.sliceEnd || !job.slot)
        return item;
    MosaicSlot &slot = *job.slot;
    item.outTime = slot.frame.outTime;
    if (!bgra) {
        for (size_t i = 0; i < settings.tiles.size(); ++i) {
            const TileLabel &label = slot.missing[i] ? absent[i] : names[i];
            if (!label.picture.isNull())
                label.burn(slot.yuv.get());
        }
        item.picture = std::move(slot.yuv);
        return item;
    }
    ExportPictureStages &stages = *states[size_t(worker)];
    QImage &picture = slot.bgra;
    {
        QPainter painter(&picture);
        for (size_t i = 0; i < settings.tiles.size(); ++i) {
            const TileLabel &label = slot.missing[i] ? absent[i] : names[i];
            if (!label.picture.isNull())
                painter.drawImage(label.at, label.picture);
        }
    }
    stages.drawOverlays(picture, slot.frame.outTime.seconds(), slot.before);
    ffmpeg::FramePtr out = planar.acquire(settings.size);
    if (!out)
        return item;
    if (scalerRefused(-1, slot.index) || !stages.toPlanar(picture, out.get()))
        return item;  // dropped, and counted missing by the encode loop
    job.slot.reset(); // the BGRA picture goes back to its pool
    item.picture = std::move(out);
    return item;
}

MosaicRenderPipeline::ScopedScalerRefusal::ScopedScalerRefusal(std::function<bool(int, int64_t)> refuse)
{
    std::lock_guard lock(refusalMutex);
    scalerRefusal = std::make_shared<const std::function<bool(int, int64_t)>>(std::move(refuse));
}

MosaicRenderPipeline::ScopedScalerRefusal::~ScopedScalerRefusal()
{
    std::lock_guard lock(refusalMutex);
    scalerRefusal.reset();
}
