#include "telemetry/TelemetryLoaderWalk.h"

#include <algorithm>
#include <limits>

// The box walk: the top-level boxes of a camera file, and the codec its movie box names.

namespace
{

using Bytes = TelemetryLoader::Bytes;
using telemetryloader::FileLayout;
using telemetryloader::readBE32;

constexpr uint32_t fourcc(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

uint64_t readBE64(const uint8_t *p)
{
    return uint64_t(readBE32(p)) << 32 | readBE32(p + 4);
}

// One box header: the box spans [offset, offset + size) and its content starts after the header.
// The size may reach past the buffer (a truncated file); callers decide what that means.
struct BoxHeader {
    uint32_t type = 0;
    uint64_t headerLength = 0;
    uint64_t size = 0;
};

// Reads the header at offset (offset <= bytes.size()). None when fewer bytes remain than the
// header needs, when the size is smaller than the header itself (which also covers a 64-bit size
// of 0) or too large for a signed 64-bit count: every such box would stall or derail a walk.
std::optional<BoxHeader> readBoxHeader(Bytes bytes, size_t offset)
{
    const size_t remaining = bytes.size() - offset;
    if (remaining < 8)
        return std::nullopt;
    const uint8_t *p = bytes.data() + offset;
    BoxHeader box{readBE32(p + 4), 8, readBE32(p)};
    if (box.size == 0) {
        box.size = remaining;
    } else if (box.size == 1) {
        if (remaining < 16)
            return std::nullopt;
        box.size = readBE64(p + 8);
        box.headerLength = 16;
    }
    if (box.size < box.headerLength || box.size > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return box;
}

// The content of the first child box of the given type, among boxes that lie wholly inside
// the parent; none when it is missing or the walk meets a malformed header first.
std::optional<Bytes> childBox(Bytes parent, uint32_t type)
{
    size_t offset = 0;
    while (offset < parent.size()) {
        const auto box = readBoxHeader(parent, offset);
        if (!box || box->size > parent.size() - offset)
            return std::nullopt;
        if (box->type == type)
            return parent.subspan(offset + box->headerLength, box->size - box->headerLength);
        offset += box->size;
    }
    return std::nullopt;
}

// Calls visit(type, content) for each box that lies wholly inside the parent, until it returns true.
template <typename Visit> void forEachBox(Bytes parent, Visit visit)
{
    size_t offset = 0;
    while (offset < parent.size()) {
        const auto box = readBoxHeader(parent, offset);
        if (!box || box->size > parent.size() - offset)
            return;
        if (visit(box->type, parent.subspan(offset + box->headerLength, box->size - box->headerLength)))
            return;
        offset += box->size;
    }
}

std::optional<TelemetryLoader::VideoCodec> trackCodec(Bytes trak)
{
    const auto mdia = childBox(trak, fourcc("mdia"));
    if (!mdia)
        return std::nullopt;
    // hdlr content: version and flags (4), pre-defined (4), handler type (4).
    std::optional<uint32_t> handler;
    if (const auto hdlr = childBox(*mdia, fourcc("hdlr")); hdlr && hdlr->size() >= 12)
        handler = readBE32(hdlr->data() + 8);
    if (handler && *handler != fourcc("vide"))
        return std::nullopt;
    std::optional<Bytes> box = childBox(*mdia, fourcc("minf"));
    if (box)
        box = childBox(*box, fourcc("stbl"));
    if (box)
        box = childBox(*box, fourcc("stsd"));
    // stsd content: version and flags (4), entry count (4), then the sample entries.
    if (!box || box->size() < 16)
        return std::nullopt;
    switch (readBE32(box->data() + 12)) {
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

// Reads a box header at offset from the source (remaining = bytes from offset to the end of the
// source), by the rules of readBoxHeader. readFailed is set when the source fails a read.
std::optional<BoxHeader> readSourceBoxHeader(ByteSource &source, uint64_t offset, bool &readFailed)
{
    const uint64_t remaining = source.size() - offset;
    uint8_t header[16];
    const size_t length = size_t(std::min<uint64_t>(remaining, sizeof header));
    if (length < 8)
        return std::nullopt;
    if (!source.readAt(offset, {header, length})) {
        readFailed = true;
        return std::nullopt;
    }
    BoxHeader box{readBE32(header + 4), 8, readBE32(header)};
    if (box.size == 0) {
        box.size = remaining;
    } else if (box.size == 1) {
        if (length < 16)
            return std::nullopt;
        box.size = readBE64(header + 8);
        box.headerLength = 16;
    }
    if (box.size < box.headerLength || box.size > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return box;
}

// The codec of the first video track of a movie box's content.
TelemetryLoader::VideoCodec movieCodec(Bytes moov)
{
    TelemetryLoader::VideoCodec codec = TelemetryLoader::VideoCodec::unknown;
    forEachBox(moov, [&](uint32_t type, Bytes content) {
        if (type != fourcc("trak"))
            return false;
        if (const auto found = trackCodec(content)) {
            codec = *found;
            return true;
        }
        return false;
    });
    return codec;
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
    const uint64_t size = source.size();
    uint64_t offset = 0;
    for (int count = 0; offset < size && count < kMaxTopLevelBoxes; ++count) {
        const auto box = readSourceBoxHeader(source, offset, layout.readFailed);
        if (!box)
            break;
        const uint64_t remaining = size - offset;
        const uint64_t contentBegin = offset + box->headerLength;
        if (box->type == fourcc("mdat") && !layout.mediaData)
            layout.mediaData = TelemetryLoader::ByteRange{
                size_t(contentBegin), size_t(box->size >= remaining ? size : offset + box->size)};
        if (box->size > remaining)
            break;
        if (box->type == fourcc("moov") && !layout.movie)
            layout.movie = TelemetryLoader::ByteRange{size_t(contentBegin), size_t(offset + box->size)};
        if (layout.movie && layout.mediaData)
            break;
        offset += box->size;
    }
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
