#include "platform/media/Mp4SampleTable.h"

#include <QByteArray>
#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A header larger than this belongs to no camera file; such files take the packet path.
constexpr int64_t kMaxMovieHeader = 32 * 1024 * 1024;

struct Box {
    uint32_t type = 0;
    int64_t payload = 0; // offset of the payload
    int64_t end = 0;     // offset just past the box
};

constexpr uint32_t fourcc(const char (&t)[5])
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t be64(const uint8_t *p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

// Parses the box header at `at` within [at, limit) from 16 bytes of header; none when damaged.
std::optional<Box> parseHeader(const uint8_t *h, int64_t available, int64_t at, int64_t limit)
{
    if (available < 8)
        return std::nullopt;
    uint64_t size = be32(h);
    Box box;
    box.type = be32(h + 4);
    int64_t header = 8;
    if (size == 1) {
        if (available < 16)
            return std::nullopt;
        size = be64(h + 8);
        header = 16;
    } else if (size == 0) {
        size = uint64_t(limit - at);
    }
    if (size < uint64_t(header) || size > uint64_t(limit - at))
        return std::nullopt;
    box.payload = at + header;
    box.end = at + int64_t(size);
    return box;
}

// Children of a box held in memory.
template <typename F> bool forEachChild(const QByteArray &data, int64_t from, int64_t to, F &&visit)
{
    int64_t at = from;
    while (at + 8 <= to) {
        const auto *h = reinterpret_cast<const uint8_t *>(data.constData()) + at;
        const std::optional<Box> box = parseHeader(h, to - at, at, to);
        if (!box)
            return false;
        if (!visit(*box))
            return true;
        at = box->end;
    }
    return true;
}

std::optional<Box> child(const QByteArray &data, const Box &parent, uint32_t type)
{
    std::optional<Box> found;
    const bool ok = forEachChild(data, parent.payload, parent.end, [&](const Box &b) {
        if (b.type != type)
            return true;
        found = b;
        return false;
    });
    return ok ? found : std::nullopt;
}

std::optional<uint32_t> trackId(const QByteArray &data, const Box &tkhd)
{
    const int64_t size = tkhd.end - tkhd.payload;
    if (size < 4)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData()) + tkhd.payload;
    const int version = p[0];
    // version/flags, then creation and modification times (32 or 64 bits each), then the ID.
    const int64_t offset = version == 1 ? 20 : 12;
    if (size < offset + 4)
        return std::nullopt;
    return be32(p + offset);
}

// Reads the movie header box of a file into memory; an empty array when there is none, it is
// too large, or the file cannot be read.
QByteArray readMovieHeader(int fd, int64_t fileSize)
{
    int64_t at = 0;
    while (at + 8 <= fileSize) {
        uint8_t h[16];
        const ssize_t n = ::pread(fd, h, sizeof h, at);
        if (n < 8)
            return {};
        const std::optional<Box> box = parseHeader(h, n, at, fileSize);
        if (!box)
            return {};
        if (box->type == fourcc("moov")) {
            if (box->end - at > kMaxMovieHeader)
                return {};
            QByteArray bytes(int(box->end - at), Qt::Uninitialized);
            int64_t done = 0;
            while (done < bytes.size()) {
                const ssize_t got = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), at + done);
                if (got <= 0)
                    return {};
                done += got;
            }
            return bytes;
        }
        at = box->end;
    }
    return {};
}

} // namespace

bool Mp4SampleTable::presentsAtDecodeTimes(const QString &path, uint32_t wantedTrack)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {
    };
    QByteArray moov;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        moov = readMovieHeader(fd, int64_t(st.st_size));
    ::close(fd);
    if (moov.isEmpty())
        return false;

    const std::optional<Box> root =
        parseHeader(reinterpret_cast<const uint8_t *>(moov.constData()), moov.size(), 0, moov.size());
    if (!root)
        return false;
    bool fragmented = false;
    std::optional<bool> trackHasOffsets;
    const bool ok = forEachChild(moov, root->payload, root->end, [&](const Box &box) {
        if (box.type == fourcc("mvex")) {
            fragmented = true;
            return false;
        }
        if (box.type != fourcc("trak"))
            return true;
        const std::optional<Box> tkhd = child(moov, box, fourcc("tkhd"));
        if (!tkhd || trackId(moov, *tkhd) != wantedTrack)
            return true;
        const std::optional<Box> mdia = child(moov, box, fourcc("mdia"));
        const std::optional<Box> minf = mdia ? child(moov, *mdia, fourcc("minf")) : std::nullopt;
        const std::optional<Box> stbl = minf ? child(moov, *minf, fourcc("stbl")) : std::nullopt;
        if (stbl)
            trackHasOffsets = child(moov, *stbl, fourcc("ctts")).has_value();
        return true;
    });
    return ok && !fragmented && trackHasOffsets == false;
}
