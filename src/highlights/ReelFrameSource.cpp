#include "highlights/ReelFrameSource.h"

#include "highlights/CompilationVideoCompositor.h"
#include "platform/PoolTask.h"
#include "platform/media/BgraFramePool.h"
#include "platform/media/MediaReader.h"
#include "viewer/media/FrameScaler.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
// Frames at most this far ahead are reached by decoding on; beyond, a seek is cheaper.
constexpr double kReadAheadSeconds = 3.0;
constexpr double kSlack = 1e-3;
// Pictures alive at once: per track (two in a dissolve) the one a decoder holds, the
// compositor's last frame of the track, the request being composed and the next one decoded.
constexpr int kPooledPictures = 8;

// The size a picture of `natural` takes when fitted into `renderSize` (the render size itself for
// an unknown size).
QSize pictureSize(QSize natural, QSize renderSize)
{
    if (natural.isEmpty())
        return renderSize;
    const QRectF rect = CompilationVideoCompositor::fitRect(natural, renderSize);
    return QSize(std::max(2, int(std::lround(rect.width()))), std::max(2, int(std::lround(rect.height()))));
}
} // namespace

struct ReelFrameSource::Decoder {
    QString file;
    std::atomic<int> *seeks = nullptr;
    QMutex lock; // guards everything below
    std::unique_ptr<MediaReader> reader;
    bool failed = false;
    double timeBase = 0;
    // Scales the planes once to the size the frame takes in the render and converts the result
    // into pooled pictures: a reel's frames reuse a few buffers instead of a new one each.
    std::optional<FrameScaler> scaler;
    ffmpeg::FramePtr held{av_frame_alloc()};
    double heldTime = -std::numeric_limits<double>::infinity();
    bool hasHeld = false;
    ffmpeg::FramePtr next{av_frame_alloc()};
    double nextTime = 0;
    bool hasNext = false;
    bool atEnd = false;
    QImage converted;
    double convertedTime = std::numeric_limits<double>::quiet_NaN();
    std::atomic<uint64_t> *bgraConversions = nullptr;
    std::atomic<uint64_t> *planarConversions = nullptr;
    // The held frame scaled for the encoder, kept while reel time stays on it.
    ffmpeg::FramePtr planar;
    double planarTime = std::numeric_limits<double>::quiet_NaN();

    bool readNext()
    {
        const AVFrame *frame = reader->nextVideoFrame();
        if (!frame) {
            atEnd = true;
            return false;
        }
        av_frame_unref(next.get());
        if (av_frame_ref(next.get(), frame) < 0) {
            atEnd = true;
            return false;
        }
        nextTime = static_cast<double>(frame->pts) * timeBase;
        hasNext = true;
        return true;
    }

    void seek(double fileTime)
    {
        ++*seeks;
        reader->setTimeRange(MediaTime::fromSeconds(std::max(0.0, fileTime - 0.5), 90000),
                             MediaTime::positiveInfinity());
        hasHeld = hasNext = atEnd = false;
        heldTime = -std::numeric_limits<double>::infinity();
    }

    // Decodes on to the frame shown at `fileTime` (held); false when there is none.
    bool advanceTo(double fileTime)
    {
        if (failed)
            return false;
        if (!reader) {
            // One decoding thread: the reel decodes a frame ahead of the encoder on a worker of
            // its own, and a second frame thread would hold another context and picture set.
            reader = MediaReader::open(file, MediaReader::Mode::Decode, nullptr, 1);
            if (!reader) {
                failed = true;
                return false;
            }
            timeBase = av_q2d(reader->videoStream()->time_base);
            seek(fileTime);
        } else if (!hasHeld || fileTime < heldTime - kSlack || fileTime > heldTime + kReadAheadSeconds) {
            seek(fileTime);
        }
        for (;;) {
            if (!hasNext && (atEnd || !readNext()))
                break;
            if (nextTime > fileTime + kSlack)
                break;
            std::swap(held, next);
            heldTime = nextTime;
            hasHeld = true;
            hasNext = false;
        }
        if (!hasHeld && hasNext) {
            // Asked for a time before the first frame: the first frame stands in.
            std::swap(held, next);
            heldTime = nextTime;
            hasHeld = true;
            hasNext = false;
        }
        return hasHeld;
    }

    // The picture shown at `fileTime`, at `size`; null when the file cannot be decoded.
    QImage pictureAt(double fileTime, QSize size)
    {
        if (!advanceTo(fileTime))
            return {};
        if (convertedTime != heldTime || converted.size() != size) {
            converted = QImage(); // its buffer goes back before the next is taken
            planar.reset();
            ++*bgraConversions;
            QImage picture = scaler->scale(held.get(), size);
            if (picture.isNull())
                return {};
            converted = std::move(picture);
            convertedTime = heldTime;
        }
        return converted;
    }

    // The frame shown at `fileTime` as a yuv420p frame of `size`; null when there is none.
    ffmpeg::FramePtr planarAt(double fileTime, QSize size, PlanarFramePool &pool)
    {
        if (!advanceTo(fileTime))
            return nullptr;
        if (!planar || planarTime != heldTime || planar->width != size.width() ||
            planar->height != size.height()) {
            planar.reset(); // its buffer goes back before the next is taken
            converted = QImage();
            convertedTime = std::numeric_limits<double>::quiet_NaN();
            ffmpeg::FramePtr frame = pool.acquire(size);
            if (!frame || !scaler->scaleToPlanar(held.get(), frame.get()))
                return nullptr;
            planar = std::move(frame);
            planarTime = heldTime;
            ++*planarConversions;
        }
        return ffmpeg::FramePtr(av_frame_clone(planar.get()));
    }
};

ReelFrameSource::ReelFrameSource(std::shared_ptr<const ReelComposition> composition, QThreadPool &pool,
                                 int maxOpenFiles)
    : m_composition(std::move(composition)), m_maxOpen(std::max(2, maxOpenFiles)), m_pool(pool),
      m_pictures(std::make_shared<BgraFramePool>(QSize(), kPooledPictures, QImage::Format_RGB32))
{
}

ReelFrameSource::~ReelFrameSource() = default;

std::shared_ptr<ReelFrameSource::Decoder> ReelFrameSource::decoderFor(const QString &file)
{
    QMutexLocker locked(&m_lock);
    m_lastUse[file] = ++m_clock;
    auto it = m_decoders.find(file);
    if (it != m_decoders.end())
        return it->second;
    while (static_cast<int>(m_decoders.size()) >= m_maxOpen) {
        auto oldest = std::min_element(m_lastUse.begin(), m_lastUse.end(), [&](const auto &a, const auto &b) {
            const bool aOpen = m_decoders.count(a.first) > 0;
            const bool bOpen = m_decoders.count(b.first) > 0;
            if (aOpen != bOpen)
                return aOpen;
            return a.second < b.second;
        });
        m_decoders.erase(oldest->first);
        m_lastUse.erase(oldest);
    }
    auto decoder = std::make_shared<Decoder>();
    decoder->scaler.emplace(m_pictures);
    decoder->file = file;
    decoder->seeks = &m_seeks;
    decoder->bgraConversions = &m_bgraConversions;
    decoder->planarConversions = &m_planarConversions;
    m_decoders.emplace(file, decoder);
    return decoder;
}

QImage ReelFrameSource::frame(int32_t trackID, double reelTime, QSize renderSize)
{
    const ReelComposition::Track *track = m_composition->track(trackID);
    const ReelTrackPiece *piece = track ? track->pieceAt(reelTime) : nullptr;
    if (!piece)
        return {};
    std::shared_ptr<Decoder> decoder = decoderFor(piece->file);
    QMutexLocker locked(&decoder->lock);
    // Convert straight to the size the frame takes in the render size (no second scaling).
    if (!decoder->reader && !decoder->failed)
        decoder->advanceTo(piece->fileTimeAt(reelTime));
    const QSize size = decoder->reader ? pictureSize(decoder->reader->videoSize(), renderSize) : renderSize;
    return decoder->pictureAt(piece->fileTimeAt(reelTime), size);
}

ffmpeg::FramePtr ReelFrameSource::planarFrame(int32_t trackID, double reelTime, QSize size, bool *filled)
{
    *filled = true;
    const ReelComposition::Track *track = m_composition->track(trackID);
    const ReelTrackPiece *piece = track ? track->pieceAt(reelTime) : nullptr;
    if (!piece)
        return nullptr;
    releaseIdle(1);
    std::shared_ptr<Decoder> decoder = decoderFor(piece->file);
    QMutexLocker locked(&decoder->lock);
    const double fileTime = piece->fileTimeAt(reelTime);
    if (!decoder->reader && !decoder->failed)
        decoder->advanceTo(fileTime);
    // Only a picture that fills the frame as it is fitted; bars are drawn by the compositor.
    if (!decoder->reader || pictureSize(decoder->reader->videoSize(), size) != size) {
        *filled = false;
        return nullptr;
    }
    ffmpeg::FramePtr frame = decoder->planarAt(fileTime, size, m_planes);
    if (!frame)
        *filled = false;
    return frame;
}

std::map<int32_t, ffmpeg::FramePtr>
ReelFrameSource::planarFrames(const CompilationCompositionInstruction &instruction, double reelTime,
                              QSize size, bool *filled)
{
    std::map<int32_t, ffmpeg::FramePtr> frames;
    const std::vector<int32_t> tracks = instruction.requiredSourceTrackIDs();
    std::vector<ffmpeg::FramePtr> got(tracks.size());
    std::vector<char> fills(tracks.size(), 0);
    const auto decode = [&](size_t i) {
        bool f = false;
        got[i] = planarFrame(tracks[i], reelTime, size, &f);
        fills[i] = f;
    };
    if (tracks.size() == 2 && tracks[0] != tracks[1]) {
        // Two files, two decoders: decode them side by side.
        PoolTask<bool> other(m_pool, [&decode] {
            decode(1);
            return true;
        });
        decode(0);
        other.wait();
    } else {
        for (size_t i = 0; i < tracks.size(); ++i)
            decode(i);
    }
    *filled = std::all_of(fills.begin(), fills.end(), [](char f) { return f != 0; });
    if (!*filled)
        return frames;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (got[i])
            frames[tracks[i]] = std::move(got[i]);
    return frames;
}

std::map<int32_t, QImage> ReelFrameSource::frames(const CompilationCompositionInstruction *instruction,
                                                  double reelTime, QSize renderSize)
{
    std::map<int32_t, QImage> frames;
    if (!instruction)
        return frames;
    const std::vector<int32_t> tracks = instruction->requiredSourceTrackIDs();
    if (tracks.size() == 2 && tracks[0] != tracks[1]) {
        // Two files, two decoders: decode them side by side.
        PoolTask<QImage> other(
            m_pool, [this, id = tracks[1], reelTime, renderSize] { return frame(id, reelTime, renderSize); });
        frames[tracks[0]] = frame(tracks[0], reelTime, renderSize);
        frames[tracks[1]] = other.take();
    } else {
        for (int32_t id : tracks)
            frames[id] = frame(id, reelTime, renderSize);
    }
    releaseIdle(tracks.size());
    // A null picture means "no frame": leave it out so the compositor uses its last one.
    std::erase_if(frames, [](const auto &entry) { return entry.second.isNull(); });
    return frames;
}

void ReelFrameSource::releaseIdle(size_t tracksInUse)
{
    // Decoders of files this request does not read let go of their last picture (a finished
    // clip's decoder stays open for a while); one busy elsewhere keeps it until next time.
    std::vector<std::shared_ptr<Decoder>> idle;
    {
        QMutexLocker locked(&m_lock);
        for (const auto &[file, decoder] : m_decoders)
            if (m_lastUse[file] + 2 * tracksInUse < m_clock)
                idle.push_back(decoder);
    }
    for (const auto &decoder : idle)
        if (decoder->lock.tryLock()) {
            decoder->converted = QImage();
            decoder->convertedTime = std::numeric_limits<double>::quiet_NaN();
            decoder->planar.reset();
            decoder->lock.unlock();
        }
}

int ReelFrameSource::openDecoders() const
{
    QMutexLocker locked(&m_lock);
    return static_cast<int>(m_decoders.size());
}

int ReelFrameSource::seekCount() const
{
    return m_seeks.load();
}

uint64_t ReelFrameSource::picturesMade() const
{
    return m_pictures->made();
}
