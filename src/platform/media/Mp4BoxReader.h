#pragma once

#include "platform/ByteSource.h"

#include <cstdint>
#include <optional>
#include <vector>

// One box of an MP4/MOV file (ISO base media): where it lies in its source and what it is.
struct Mp4Box {
    uint32_t type = 0;
    uint64_t offset = 0;       // where the header begins
    uint64_t headerLength = 0; // 8, or 16 with a 64-bit size
    uint64_t size = 0;         // header included; a size of 0 in the file reads as "to the end"
    bool cut = false;          // it reached past its container and was cut at the container's end

    uint64_t contentBegin() const { return offset + headerLength; }
    uint64_t end() const { return offset + size; }
    uint64_t contentSize() const { return size - headerLength; }
};

// The one reader of MP4 box headers: walks the boxes that follow each other in [begin, end) of
// a ByteSource (the top level of a file, or a box's content), for every reader of the format.
//
// A header is malformed when fewer bytes remain before `end` than it needs (8, or 16 with a 64-bit
// size), or when its size is smaller than its header (which also covers a 64-bit size of 0) or
// beyond a signed 64-bit count: the walk stops there and damaged() says so. A size of 0 reaches
// to `end`. A box reaching past `end` (a file cut short, a child longer than its parent) either
// stops the walk as damage (Overrun::stop) or is returned cut at `end`, as libavformat reads it,
// and is the last one (Overrun::cut). Fewer than 8 bytes left over after the last box end the walk
// cleanly. Not shared between threads; the source must outlive the reader.
class Mp4BoxReader
{
  public:
    enum class Overrun { stop, cut };

    // readAhead: how many bytes one read of the source takes at a header, so that a run of small
    // boxes costs reads in proportion to its size rather than one read per box (at least 16).
    Mp4BoxReader(ByteSource &source, uint64_t begin, uint64_t end, Overrun overrun = Overrun::stop,
                 size_t readAhead = 16);
    // The top-level boxes of the whole source.
    explicit Mp4BoxReader(ByteSource &source, Overrun overrun = Overrun::stop, size_t readAhead = 16)
        : Mp4BoxReader(source, 0, source.size(), overrun, readAhead)
    {
    }
    // The children of `parent`, a box of the same source.
    Mp4BoxReader(ByteSource &source, const Mp4Box &parent, Overrun overrun = Overrun::stop)
        : Mp4BoxReader(source, parent.contentBegin(), parent.end(), overrun)
    {
    }

    // The next box; nothing once the walk has ended (at the end, at damage, on a failed read).
    std::optional<Mp4Box> next();
    // Where the next box would begin: `end` after a walk that covered its range exactly.
    uint64_t position() const { return m_position; }
    // The walk stopped at a malformed header or at a box reaching past `end` (Overrun::stop).
    bool damaged() const { return m_damaged; }
    // The source failed a read (it changed or was cut short meanwhile).
    bool readFailed() const { return m_readFailed; }

    // The first child of `parent` of the given type; nothing when it is missing or the walk over
    // the children meets damage first.
    static std::optional<Mp4Box> child(ByteSource &source, const Mp4Box &parent, uint32_t type);
    // Calls visit(box) for each child of `parent` until it returns false. False when the walk
    // met damage or a failed read before it ended.
    template <typename Visit>
    static bool forEachChild(ByteSource &source, const Mp4Box &parent, Overrun overrun, Visit &&visit)
    {
        Mp4BoxReader reader(source, parent.contentBegin(), parent.end(), overrun);
        while (const std::optional<Mp4Box> box = reader.next())
            if (!visit(*box))
                return true;
        return !reader.damaged() && !reader.readFailed();
    }

  private:
    // The bytes at m_position, at most 16, or nothing (m_readFailed set) when the read fails.
    const uint8_t *headerBytes(size_t length);

    ByteSource &m_source;
    uint64_t m_end = 0;
    uint64_t m_position = 0;
    Overrun m_overrun = Overrun::stop;
    size_t m_readAhead = 16;
    bool m_damaged = false;
    bool m_readFailed = false;
    bool m_ended = false;
    uint8_t m_header[16] = {};     // the header read last, without read-ahead
    std::vector<uint8_t> m_window; // with read-ahead: source bytes from m_windowAt
    uint64_t m_windowAt = 0;
};

namespace mp4
{
constexpr uint32_t fourcc(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}
inline uint32_t readBE32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t readBE64(const uint8_t *p)
{
    return uint64_t(readBE32(p)) << 32 | readBE32(p + 4);
}
} // namespace mp4
