#pragma once

// Damages generated MP4 files the way files found on a drive are damaged: a box's field
// overwritten, a box renamed, a byte flipped, the file cut short. Works on the box tree of the
// sample generator's files (32-bit box sizes, one video track).

#include "platform/media/FFmpegPtr.h"
#include "platform/media/MediaReader.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mp4damage
{

inline uint32_t readBe32(const QByteArray &b, qsizetype at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

inline void writeBe32(QByteArray &b, qsizetype at, uint32_t v)
{
    b[at] = char(v >> 24);
    b[at + 1] = char(v >> 16);
    b[at + 2] = char(v >> 8);
    b[at + 3] = char(v);
}

// The offset of the first box at a path such as "moov/trak/mdia/mdhd" (the box's size field),
// or none. Only container boxes on the path are entered.
inline std::optional<qsizetype> findBox(const QByteArray &file, const QString &path)
{
    const QStringList names = path.split(QLatin1Char('/'));
    qsizetype begin = 0;
    qsizetype end = file.size();
    for (qsizetype level = 0; level < names.size(); ++level) {
        const QByteArray want = names[level].toLatin1();
        std::optional<qsizetype> found;
        for (qsizetype at = begin; at + 8 <= end;) {
            const uint32_t size = readBe32(file, at);
            if (size < 8 || at + qsizetype(size) > end)
                break;
            if (file.mid(at + 4, 4) == want) {
                found = at;
                end = at + size;
                begin = at + 8;
                break;
            }
            at += size;
        }
        if (!found)
            return std::nullopt;
        if (level + 1 == names.size())
            return found;
    }
    return std::nullopt;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Offsets of the duration fields in version-0 boxes, from the box start.
inline constexpr qsizetype kMvhdDuration = 8 + 4 + 4 + 4 + 4;     // after version/flags, times, timescale
inline constexpr qsizetype kTkhdDuration = 8 + 4 + 4 + 4 + 4 + 4; // after times, track id, reserved
inline constexpr qsizetype kMdhdDuration = 8 + 4 + 4 + 4 + 4;
inline constexpr qsizetype kElstFirstDuration = 8 + 4 + 4; // after version/flags, entry count

// Sets a 32-bit field of the box at `path`; false when the box is missing.
inline bool setField(const QString &file, const QString &path, qsizetype offset, uint32_t value)
{
    QByteArray bytes = readAll(file);
    const auto box = findBox(bytes, path);
    if (!box || *box + offset + 4 > bytes.size())
        return false;
    writeBe32(bytes, *box + offset, value);
    return writeAll(file, bytes);
}

// Gives the box at `path` another four-character type (e.g. "free": the box is gone for a reader).
inline bool renameBox(const QString &file, const QString &path, const QByteArray &type)
{
    QByteArray bytes = readAll(file);
    const auto box = findBox(bytes, path);
    if (!box || type.size() != 4)
        return false;
    bytes.replace(*box + 4, 4, type);
    return writeAll(file, bytes);
}

// XORs one byte `offset` bytes into the box at `path`.
inline bool flipByte(const QString &file, const QString &path, qsizetype offset, uint8_t mask = 0xff)
{
    QByteArray bytes = readAll(file);
    const auto box = findBox(bytes, path);
    if (!box || *box + offset >= bytes.size())
        return false;
    bytes[*box + offset] = char(uint8_t(bytes[*box + offset]) ^ mask);
    return writeAll(file, bytes);
}

// Offsets of the boxes at a path, outermost first ("moov/trak/edts" gives moov, trak, edts); empty
// when any is missing.
inline std::vector<qsizetype> boxChain(const QByteArray &file, const QString &path)
{
    std::vector<qsizetype> chain;
    const QStringList names = path.split(QLatin1Char('/'));
    for (qsizetype i = 1; i <= names.size(); ++i) {
        const auto box = findBox(file, QStringList(names.mid(0, i)).join(QLatin1Char('/')));
        if (!box)
            return {};
        chain.push_back(*box);
    }
    return chain;
}

// Puts `child` (a whole box) at the end of the box at `path`, growing that box and its
// ancestors. Only for files whose movie header comes after the media data (as the sample
// generator writes them), so no chunk offset moves.
inline bool appendChild(QByteArray &file, const QString &path, const QByteArray &child)
{
    const std::vector<qsizetype> chain = boxChain(file, path);
    if (chain.empty() || file.indexOf("mdat") > chain.front())
        return false;
    const qsizetype end = chain.back() + qsizetype(readBe32(file, chain.back()));
    file.insert(end, child);
    for (const qsizetype at : chain)
        writeBe32(file, at, readBe32(file, at) + uint32_t(child.size()));
    return true;
}

// A box of this type around this payload.
inline QByteArray makeBox(const char *type, const QByteArray &payload)
{
    QByteArray box(8, '\0');
    writeBe32(box, 0, uint32_t(8 + payload.size()));
    box.replace(4, 4, QByteArray(type, 4));
    return box + payload;
}

// Gives the first track an edit list of `repeats` edits, each showing the whole media from its
// start (the movie header's duration long): the demuxer indexes the track's samples once per
// edit. Replaces the track's own edit list (renamed to "free"). False on a file it cannot change.
inline bool repeatMedia(const QString &path, int repeats)
{
    QByteArray bytes = readAll(path);
    const auto mvhd = findBox(bytes, QStringLiteral("moov/mvhd"));
    if (!mvhd)
        return false;
    if (const auto edts = findBox(bytes, QStringLiteral("moov/trak/edts")))
        bytes.replace(*edts + 4, 4, "free");
    const uint32_t duration = readBe32(bytes, *mvhd + kMvhdDuration);
    QByteArray elst(8 + 12 * qsizetype(repeats), '\0');
    writeBe32(elst, 4, uint32_t(repeats));
    for (int i = 0; i < repeats; ++i) {
        writeBe32(elst, 8 + 12 * i, duration);       // segment duration
        writeBe32(elst, 8 + 12 * i + 4, 0);          // media time: the start
        writeBe32(elst, 8 + 12 * i + 8, 0x00010000); // rate 1.0
    }
    return appendChild(bytes, QStringLiteral("moov/trak"), makeBox("edts", makeBox("elst", elst))) &&
           writeAll(path, bytes);
}

// Drops the last `bytes` bytes of the file.
inline bool cutShort(const QString &file, qsizetype bytes)
{
    QFile f(file);
    return f.size() > bytes && f.resize(f.size() - bytes);
}

// Where the n-th video packet of a file lies in it, and its size; {-1, 0} when there is none.
inline std::pair<qsizetype, qsizetype> packetPlace(const QString &path, int n)
{
    auto reader = MediaReader::open(path, MediaReader::Mode::Packets);
    if (!reader)
        return {-1, 0};
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    const ffmpeg::PacketPtr p(av_packet_alloc());
    std::pair<qsizetype, qsizetype> place{-1, 0};
    for (int i = 0; reader->readPacket(p.get());) {
        if (p->stream_index != reader->videoStream()->index)
            continue;
        if (i++ == n) {
            place = {qsizetype(p->pos), qsizetype(p->size)};
            break;
        }
    }
    return place;
}

} // namespace mp4damage
