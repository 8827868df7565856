#include "platform/MediaProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "platform/CostLruCache.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace
{

// Enough for every file of a large library session and of a week of loose RecentClips minutes
// (10,080 minutes of six cameras, some 400 bytes an entry) opened at once, whose files are asked
// about several times as the event opens; past it the least recently asked about go first.
constexpr qint64 kMaxCacheBytes = qint64(40) << 20;

struct CacheEntry {
    int64_t size = 0;
    int64_t mtimeNs = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    MediaInfo info;
};

// What an entry holds in memory, with the cache's own bookkeeping of it (list and hash nodes).
qint64 cacheEntryBytes(const QString &key, const CacheEntry &entry)
{
    return qint64(sizeof(CacheEntry)) + 2 * (key.size() + entry.info.codec.size()) + 96;
}

// Guards g_cache; held only for lookups and inserts, never while a file is read.
QMutex g_cacheMutex;
CostLruCache<CacheEntry> g_cache(kMaxCacheBytes);
std::atomic<int> g_openMediaFiles{0};

QString cacheKey(const QString &path, MediaProbe::Kind kind)
{
    return (kind == MediaProbe::Kind::Video ? QStringLiteral("v:") : QStringLiteral("a:")) + path;
}

// A stream's length in its own time base, exact, or invalid when the stream does not know it.
MediaTime streamDuration(const AVStream *stream)
{
    const AVRational tb = stream->time_base;
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0 || tb.num <= 0 || tb.den <= 0)
        return MediaTime::invalid();
    __int128 value = static_cast<__int128>(stream->duration) * tb.num;
    if (value > std::numeric_limits<int64_t>::max())
        return MediaTime::invalid();
    return MediaTime(static_cast<int64_t>(value), tb.den);
}

bool isRealVideo(const AVStream *stream)
{
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int probeDisplayRotation(const AVStream *stream)
{
    const uint8_t *matrix = nullptr;
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
    const AVPacketSideData *side = av_packet_side_data_get(
        stream->codecpar->coded_side_data, stream->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    if (side && side->size >= 9 * sizeof(int32_t))
        matrix = side->data;
#else
    size_t size = 0;
    matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (size < 9 * sizeof(int32_t))
        matrix = nullptr;
#endif
    if (!matrix)
        return 0;
    // The matrix gives a counter-clockwise angle; the display needs the clockwise turn.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (!std::isfinite(angle))
        return 0;
    const long quarterTurns = std::lround(angle / 90.0);
    return static_cast<int>(((quarterTurns % 4) + 4) % 4) * 90;
}

// How long a stream's samples last by the demuxer's index, which the container header fills
// without reading any sample: their number times their typical (median) spacing, so one
// damaged sample time cannot stretch it. Samples the edit list cuts away are left out.
MediaTime indexedSampleSpan(AVStream *stream)
{
    const AVRational tb = stream->time_base;
    if (tb.num <= 0 || tb.den <= 0)
        return MediaTime::invalid();
    const int count = avformat_index_get_entries_count(stream);
    std::vector<int64_t> times;
    times.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry *entry = avformat_index_get_entry(stream, i);
        if (entry && !(entry->flags & AVINDEX_DISCARD_FRAME) && entry->timestamp != AV_NOPTS_VALUE)
            times.push_back(entry->timestamp);
    }
    if (times.size() < 2)
        return MediaTime::invalid();
    std::sort(times.begin(), times.end());
    std::vector<int64_t> gaps(times.size() - 1);
    for (size_t i = 1; i < times.size(); ++i)
        gaps[i - 1] = times[i] - times[i - 1];
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const __int128 value = static_cast<__int128>(gaps[gaps.size() / 2]) * __int128(times.size()) * tb.num;
    if (value <= 0 || value > std::numeric_limits<int64_t>::max())
        return MediaTime::invalid();
    return MediaTime(static_cast<int64_t>(value), tb.den);
}

double frameRate(const AVStream *stream)
{
    for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0)
            return av_q2d(rate);
    }
    return 0;
}

MediaInfo readInfo(MediaInput &input, MediaProbe::Kind kind)
{
    AVFormatContext *format = input.context();
    // Raw audio streams (mp3, aac) only know their length after a look at their packets;
    // containers of the mov family carry everything in their header. A look that runs out of
    // time leaves what the header said.
    if (kind == MediaProbe::Kind::Audio)
        input.findStreamInfo();

    MediaInfo info;
    info.opened = true;
    const AVStream *video = nullptr;
    MediaTime longest = MediaTime::invalid();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (isRealVideo(stream) && !video)
            video = stream;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (type == AVMEDIA_TYPE_VIDEO && !isRealVideo(stream))
            continue;
        const MediaTime d = streamDuration(stream);
        // A player plays until its longest track ends.
        if (d.isNumeric() && (!longest.isNumeric() || d > longest))
            longest = d;
    }
    if (!longest.isNumeric() && format->duration != AV_NOPTS_VALUE && format->duration > 0)
        longest = MediaTime(format->duration, AV_TIME_BASE);

    int32_t timescale = MediaTime::DefaultTimescale;
    if (video && video->time_base.num == 1 && video->time_base.den > 0)
        timescale = video->time_base.den;
    if (longest.isNumeric()) {
        const MediaTime scaled = longest.convertScale(timescale);
        info.duration = scaled == longest ? scaled : longest.convertScale(MediaTime::DefaultTimescale);
        if (!info.duration.isNumeric())
            info.duration = MediaTime::invalid();
    }

    if (video) {
        info.hasVideo = true;
        info.videoDuration = streamDuration(video);
        info.nominalFrameRate = frameRate(video);
        info.naturalSize = QSize(video->codecpar->width, video->codecpar->height);
        info.rotationDegrees = probeDisplayRotation(video);
        info.codec = QString::fromUtf8(avcodec_get_name(video->codecpar->codec_id));
        info.sampleSpan = indexedSampleSpan(const_cast<AVStream *>(video));
    }
    return info;
}

} // namespace

MediaInfo MediaProbe::probe(const QString &path, Kind kind)
{
    struct stat st {
    };
    if (path.isEmpty() || ::stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const QString key = cacheKey(path, kind);
    const int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    {
        QMutexLocker lock(&g_cacheMutex);
        const CacheEntry *it = g_cache.find(key);
        if (it && it->size == static_cast<int64_t>(st.st_size) && it->mtimeNs == mtimeNs &&
            it->inode == static_cast<uint64_t>(st.st_ino) && it->device == static_cast<uint64_t>(st.st_dev))
            return it->info;
    }

    g_openMediaFiles.fetch_add(1, std::memory_order_relaxed);
    const std::unique_ptr<MediaInput> input = MediaInput::open(path, kind);
    if (!input) {
        // Not cached: the path may be a file that is still being copied in, or a transient
        // failure such as running out of descriptors.
        return {};
    }
    const MediaInfo info = readInfo(*input, kind);

    CacheEntry entry;
    entry.size = input->storedSize();
    entry.mtimeNs = input->modifiedNanoseconds();
    entry.device = input->device();
    entry.inode = input->inode();
    entry.info = info;
    const qint64 bytes = cacheEntryBytes(key, entry);
    QMutexLocker lock(&g_cacheMutex);
    g_cache.insert(key, std::move(entry), bytes);
    return info;
}

MediaTime MediaProbe::duration(const QString &path)
{
    return probe(path, Kind::Video).duration;
}

void MediaProbe::clearCache()
{
    QMutexLocker lock(&g_cacheMutex);
    g_cache.clear();
}

int MediaProbe::rotationDegrees(const AVStream *stream)
{
    return stream ? probeDisplayRotation(stream) : 0;
}

int MediaProbe::openCount()
{
    return g_openMediaFiles.load(std::memory_order_relaxed);
}
