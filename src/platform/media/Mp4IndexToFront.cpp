#include "platform/media/Mp4IndexToFront.h"

#include "platform/PositionalFile.h"
#include "platform/WriteAll.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

namespace mp4indextofront
{
namespace
{
struct TopBox {
    uint64_t offset = 0;
    uint64_t size = 0;
    char type[5] = {};
};

// The biggest index this relocation reads into memory.
constexpr uint64_t kMaxIndexBytes = 256ULL * 1024 * 1024;

uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t be64(const uint8_t *p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

void putBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

std::optional<std::vector<TopBox>> topLevelBoxes(PositionalFile &file)
{
    std::vector<TopBox> boxes;
    uint64_t at = 0;
    const uint64_t end = file.size();
    while (at + 8 <= end) {
        uint8_t head[16];
        if (!file.readAt(at, std::span<uint8_t>(head, 8)))
            return std::nullopt;
        TopBox box;
        box.offset = at;
        box.size = be32(head);
        std::memcpy(box.type, head + 4, 4);
        if (box.size == 1) {
            if (at + 16 > end || !file.readAt(at + 8, std::span<uint8_t>(head + 8, 8)))
                return std::nullopt;
            box.size = be64(head + 8);
        } else if (box.size == 0) {
            box.size = end - at;
        }
        if (box.size < 8 || box.size > end - at)
            return std::nullopt;
        boxes.push_back(box);
        at += box.size;
    }
    return boxes;
}

// Adds `shift` to every chunk offset inside the container bytes [begin, end).
bool shiftChunkOffsets(uint8_t *data, uint64_t begin, uint64_t end, uint64_t shift)
{
    uint64_t at = begin;
    while (at + 8 <= end) {
        uint64_t size = be32(data + at);
        uint64_t header = 8;
        if (size == 1) {
            if (at + 16 > end)
                return false;
            size = be64(data + at + 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || size > end - at)
            return false;
        const char *type = reinterpret_cast<const char *>(data + at + 4);
        const auto is = [type](const char *name) { return std::memcmp(type, name, 4) == 0; };
        if (is("trak") || is("mdia") || is("minf") || is("stbl")) {
            if (!shiftChunkOffsets(data, at + header, at + size, shift))
                return false;
        } else if (is("stco") || is("co64")) {
            const bool wide = is("co64");
            const uint64_t body = at + header;
            if (body + 8 > at + size)
                return false;
            const uint64_t count = be32(data + body + 4);
            const uint64_t width = wide ? 8 : 4;
            if (count > (at + size - body - 8) / width)
                return false;
            for (uint64_t i = 0; i < count; ++i) {
                uint8_t *entry = data + body + 8 + i * width;
                if (wide) {
                    const uint64_t v = be64(entry) + shift;
                    putBe32(entry, uint32_t(v >> 32));
                    putBe32(entry + 4, uint32_t(v));
                } else {
                    const uint64_t v = uint64_t(be32(entry)) + shift;
                    if (v > 0xFFFFFFFFULL)
                        return false; // would need 64-bit offsets: leave the file as it is
                    putBe32(entry, uint32_t(v));
                }
            }
        }
        at += size;
    }
    return at == end;
}

bool copyRange(PositionalFile &from, int fd, uint64_t offset, uint64_t length)
{
    std::vector<uint8_t> buffer(1 << 20);
    while (length > 0) {
        const size_t chunk = size_t(std::min<uint64_t>(length, buffer.size()));
        if (!from.readAt(offset, std::span<uint8_t>(buffer.data(), chunk)) ||
            !writeall::toFd(fd, buffer.data(), chunk))
            return false;
        offset += chunk;
        length -= chunk;
    }
    return true;
}

bool relocationFails(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}
} // namespace

bool indexIsAtFront(const QString &path)
{
    PositionalFile file;
    if (!file.open(path))
        return false;
    const auto boxes = topLevelBoxes(file);
    if (!boxes)
        return false;
    for (const TopBox &box : *boxes) {
        if (std::memcmp(box.type, "moov", 4) == 0)
            return true;
        if (std::memcmp(box.type, "mdat", 4) == 0)
            return false;
    }
    return false;
}

bool moveIndexToFront(const QString &path, QString *error)
{
    PositionalFile file;
    if (!file.open(path))
        return relocationFails(error, QStringLiteral("Could not read the file."));
    const auto boxes = topLevelBoxes(file);
    if (!boxes)
        return relocationFails(error, QStringLiteral("The file's boxes could not be read."));
    const TopBox *moov = nullptr;
    const TopBox *mdat = nullptr;
    for (const TopBox &box : *boxes) {
        if (!moov && std::memcmp(box.type, "moov", 4) == 0)
            moov = &box;
        if (!mdat && std::memcmp(box.type, "mdat", 4) == 0)
            mdat = &box;
    }
    if (!moov || !mdat)
        return relocationFails(error, QStringLiteral("The file has no index or no media data."));
    if (moov->offset < mdat->offset)
        return true;
    if (moov->size > kMaxIndexBytes)
        return relocationFails(error, QStringLiteral("The file's index is too large."));
    std::vector<uint8_t> index(moov->size);
    if (!file.readAt(moov->offset, std::span<uint8_t>(index.data(), index.size())))
        return relocationFails(error, QStringLiteral("Could not read the file's index."));
    const uint64_t header = be32(index.data()) == 1 ? 16 : 8;
    if (!shiftChunkOffsets(index.data(), header, index.size(), moov->size))
        return relocationFails(error, QStringLiteral("The file's index could not be moved."));

    const QFileInfo info(path);
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.index-XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return relocationFails(error, QStringLiteral("Could not make a temporary file."));
    ::fchmod(fd, 0644);
    bool ok = true;
    // Leading boxes (ftyp, free…), the index, then everything from the media data on but the
    // old index.
    for (const TopBox &box : *boxes)
        if (ok && box.offset < mdat->offset)
            ok = copyRange(file, fd, box.offset, box.size);
    ok = ok && writeall::toFd(fd, index.data(), index.size());
    for (const TopBox &box : *boxes)
        if (ok && box.offset >= mdat->offset && &box != moov)
            ok = copyRange(file, fd, box.offset, box.size);
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (ok)
        ok = ::rename(pattern.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(pattern.constData());
        return relocationFails(error, QStringLiteral("Could not rewrite the file."));
    }
    return true;
}
} // namespace mp4indextofront
