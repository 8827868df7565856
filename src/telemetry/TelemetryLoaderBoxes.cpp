#include "telemetry/TelemetryLoaderWalk.h"

// The box walk: the top-level boxes of a camera file, and the codec its movie box names.

namespace
{

using Bytes = TelemetryLoader::Bytes;
using mp4::fourcc;
using telemetryloader::FileLayout;

// The walk over a movie box held in memory: the boxes' contents are spans of it.
struct Movie {
    Bytes bytes;
    MemoryByteSource source{bytes};

    Bytes content(const Mp4Box &box) const { return bytes.subspan(box.contentBegin(), box.contentSize()); }
    std::optional<Mp4Box> child(const std::optional<Mp4Box> &parent, uint32_t type)
    {
        return parent ? Mp4BoxReader::child(source, *parent, type) : std::nullopt;
    }
};

std::optional<TelemetryLoader::VideoCodec> trackCodec(Movie &movie, const Mp4Box &trak)
{
    const std::optional<Mp4Box> mdia = movie.child(trak, fourcc("mdia"));
    if (!mdia)
        return std::nullopt;
    // hdlr content: version and flags (4), pre-defined (4), handler type (4).
    std::optional<uint32_t> handler;
    if (const auto hdlr = movie.child(mdia, fourcc("hdlr")); hdlr && hdlr->contentSize() >= 12)
        handler = mp4::readBE32(movie.content(*hdlr).data() + 8);
    if (handler && *handler != fourcc("vide"))
        return std::nullopt;
    const std::optional<Mp4Box> stsd =
        movie.child(movie.child(movie.child(mdia, fourcc("minf")), fourcc("stbl")), fourcc("stsd"));
    // stsd content: version and flags (4), entry count (4), then the sample entries.
    if (!stsd || stsd->contentSize() < 16)
        return std::nullopt;
    switch (mp4::readBE32(movie.content(*stsd).data() + 12)) {
    case fourcc("avc1"):
    case fourcc("avc3"):
        return TelemetryLoader::VideoCodec::h264;
    case fourcc("hvc1"):
    case fourcc("hev1"):
        return TelemetryLoader::VideoCodec::h265;
    default:
        // A track without handler box counts as video only when its entry names a video codec.
        if (!handler)
            return std::nullopt;
        return TelemetryLoader::VideoCodec::unknown;
    }
}

// The codec of the first video track of a movie box's content.
TelemetryLoader::VideoCodec movieCodec(Bytes moov)
{
    Movie movie{moov};
    Mp4BoxReader tracks(movie.source);
    while (const std::optional<Mp4Box> box = tracks.next()) {
        if (box->type != fourcc("trak"))
            continue;
        if (const auto found = trackCodec(movie, *box))
            return *found;
    }
    return TelemetryLoader::VideoCodec::unknown;
}

} // namespace

namespace telemetryloader
{

// The first mdat and the first moov among the top-level boxes. An mdat reaching past the end of
// the file (an unfinished recording) is cut at the end; the walk ends at the first box that does
// not lie wholly inside the file, at a malformed header, once both are found, or after
// kMaxTopLevelBoxes boxes (real files hold a handful).
FileLayout readLayout(ByteSource &source)
{
    constexpr int kMaxTopLevelBoxes = 1024;
    FileLayout layout;
    Mp4BoxReader boxes(source, Mp4BoxReader::Overrun::cut);
    for (int count = 0; count < kMaxTopLevelBoxes; ++count) {
        const std::optional<Mp4Box> box = boxes.next();
        if (!box)
            break;
        if (box->type == fourcc("mdat") && !layout.mediaData)
            layout.mediaData = TelemetryLoader::ByteRange{size_t(box->contentBegin()), size_t(box->end())};
        if (box->cut)
            break;
        if (box->type == fourcc("moov") && !layout.movie)
            layout.movie = TelemetryLoader::ByteRange{size_t(box->contentBegin()), size_t(box->end())};
        if (layout.movie && layout.mediaData)
            break;
    }
    layout.readFailed = boxes.readFailed();
    return layout;
}

// The codec named by the movie box of the layout; unknown when there is none or it is larger
// than any movie box of a camera file (then it is not read at all).
std::optional<TelemetryLoader::VideoCodec> readMovieCodec(ByteSource &source, const FileLayout &layout)
{
    constexpr size_t kMaxMovieBytes = size_t(16) << 20;
    if (!layout.movie || layout.movie->end - layout.movie->begin > kMaxMovieBytes)
        return TelemetryLoader::VideoCodec::unknown;
    std::vector<uint8_t> moov(layout.movie->end - layout.movie->begin);
    if (!source.readAt(layout.movie->begin, moov))
        return std::nullopt;
    return movieCodec(moov);
}

} // namespace telemetryloader

std::optional<TelemetryLoader::ByteRange> TelemetryLoader::mediaDataRange(Bytes file)
{
    MemoryByteSource source(file);
    return telemetryloader::readLayout(source).mediaData;
}

TelemetryLoader::VideoCodec TelemetryLoader::videoCodec(Bytes file)
{
    MemoryByteSource source(file);
    return telemetryloader::readMovieCodec(source, telemetryloader::readLayout(source))
        .value_or(VideoCodec::unknown);
}
