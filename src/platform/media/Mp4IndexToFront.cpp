/*
 * Rewrites an MP4 file so that its moov box stands before its mdat box. moveIndexToFront() lists
 * the top-level boxes, reads moov into memory and has shiftChunkOffsets() add moov's size to every
 * stco/co64 entry, since each byte from mdat on lands that many bytes later. It then writes the
 * leading boxes, the patched index and the remaining boxes without the old index to a temporary
 * file beside the original, syncs it and renames it over the path. indexIsAtFront() only reads the
 * box order.
 */
#include "platform/media/Mp4IndexToFront.h"

#include "platform/PositionalFile.h"
#include "platform/WriteAll.h"
#include "platform/media/Mp4BoxReader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace mp4indextofront
{
namespace
{
using mp4::fourcc;
using mp4::readBE32;
using mp4::readBE64;

// The biggest index this relocation reads into memory.
constexpr uint64_t kMaxIndexBytes = 256ULL * 1024 * 1024;

void putBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Every top-level box; nothing when one is damaged or the file cannot be read.
std::optional<std::vector<Mp4Box>> topLevelBoxes(PositionalFile &file)
{
    std::vector<Mp4Box> boxes;
    Mp4BoxReader reader(file);
    while (const std::optional<Mp4Box> box = reader.next())
        boxes.push_back(*box);
    if (reader.damaged() || reader.readFailed())
        return std::nullopt;
    return boxes;
}

// Adds `shift` to every chunk offset among the children of `parent`, a box of `index` (the
// bytes of `source`). False when a box is damaged or the children do not fill their parent.
bool shiftChunkOffsets(uint8_t *index, ByteSource &source, const Mp4Box &parent, uint64_t shift)
{
    // The children are read from the in-memory copy, so box offsets here are indices into `index`
    // and entries are patched in place.
    Mp4BoxReader children(source, parent);
    while (const std::optional<Mp4Box> box = children.next()) {
        switch (box->type) {
        case fourcc("trak"):
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("stbl"):
            if (!shiftChunkOffsets(index, source, *box, shift))
                return false;
            break;
        case fourcc("stco"):
        case fourcc("co64"): {
            const bool wide = box->type == fourcc("co64");
            const uint64_t body = box->contentBegin();
            // The body starts with version/flags and a 32-bit entry count; it needs those 8 bytes.
            if (body + 8 > box->end())
                return false;
            const uint64_t count = readBE32(index + body + 4);
            const uint64_t width = wide ? 8 : 4;
            // Example: a body at 100 in a box ending at 124 leaves 16 bytes, room for 4 stco or 2
            // co64 entries; a larger count is refused before this box's entries are touched.
            if (count > (box->end() - body - 8) / width)
                return false;
            for (uint64_t i = 0; i < count; ++i) {
                uint8_t *entry = index + body + 8 + i * width;
                if (wide) {
                    const uint64_t v = readBE64(entry) + shift;
                    putBe32(entry, uint32_t(v >> 32));
                    putBe32(entry + 4, uint32_t(v));
                } else {
                    const uint64_t v = uint64_t(readBE32(entry)) + shift;
                    if (v > 0xFFFFFFFFULL)
                        return false; // would need 64-bit offsets: leave the file as it is
                    putBe32(entry, uint32_t(v));
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // Children stopping short of their parent's end mean a malformed header or leftover bytes, and
    // the relocation is refused.
    return !children.damaged() && children.position() == parent.end();
}

bool copyRange(PositionalFile &from, int fd, uint64_t offset, uint64_t length)
{
    // Copies through a 1 MiB buffer: a 2.5 MiB box takes three read/write rounds.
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
    // Whichever of moov and mdat comes first decides; a damaged or unreadable file, or one with
    // neither, counts as not at front.
    for (const Mp4Box &box : *boxes) {
        if (box.type == fourcc("moov"))
            return true;
        if (box.type == fourcc("mdat"))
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
    const Mp4Box *moov = nullptr;
    const Mp4Box *mdat = nullptr;
    // Only the first box of each type is used.
    for (const Mp4Box &box : *boxes) {
        if (!moov && box.type == fourcc("moov"))
            moov = &box;
        if (!mdat && box.type == fourcc("mdat"))
            mdat = &box;
    }
    if (!moov || !mdat)
        return relocationFails(error, QStringLiteral("The file has no index or no media data."));
    // Already in place: nothing is written.
    if (moov->offset < mdat->offset)
        return true;
    if (moov->size > kMaxIndexBytes)
        return relocationFails(error, QStringLiteral("The file's index is too large."));
    std::vector<uint8_t> index(moov->size);
    if (!file.readAt(moov->offset, std::span<uint8_t>(index.data(), index.size())))
        return relocationFails(error, QStringLiteral("Could not read the file's index."));
    MemoryByteSource indexBytes(index);
    // The box is rebuilt at offset 0 because the copy starts at 0 in memory; the shift is moov's
    // whole size, header included.
    if (!shiftChunkOffsets(index.data(), indexBytes, Mp4Box{moov->type, 0, moov->headerLength, moov->size},
                           moov->size))
        return relocationFails(error, QStringLiteral("The file's index could not be moved."));

    const QFileInfo info(path);
    // The temporary file sits in the same folder so that the rename stays on one file system and
    // replaces the original in one step.
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.index-XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return relocationFails(error, QStringLiteral("Could not make a temporary file."));
    ::fchmod(fd, 0644);
    bool ok = true;
    // Leading boxes (ftyp, free…), the index, then everything from the media data on but the
    // old index.
    for (const Mp4Box &box : *boxes)
        if (ok && box.offset < mdat->offset)
            ok = copyRange(file, fd, box.offset, box.size);
    ok = ok && writeall::toFd(fd, index.data(), index.size());
    // Boxes after mdat, including any between mdat and the old index, keep their old order.
    for (const Mp4Box &box : *boxes)
        if (ok && box.offset >= mdat->offset && &box != moov)
            ok = copyRange(file, fd, box.offset, box.size);
    // Syncing before the rename keeps the new name from pointing at data not yet on disk.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (ok)
        ok = ::rename(pattern.constData(), QFile::encodeName(path).constData()) == 0;
    // On any failure the temporary file is removed and the original stays untouched.
    if (!ok) {
        ::unlink(pattern.constData());
        return relocationFails(error, QStringLiteral("Could not rewrite the file."));
    }
    return true;
}
} // namespace mp4indextofront
