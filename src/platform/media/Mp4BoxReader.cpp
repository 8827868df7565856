/*
 * Walks consecutive box headers over a byte range of a ByteSource. next() reads at most 16 bytes
 * at the current position through headerBytes(), decodes the 32-bit or 64-bit size, checks it
 * against what remains and advances by the box size. Damage, a failed read or running out of bytes
 * sets m_ended, which ends the walk for good. child() finds one box through forEachChild().
 */
#include "platform/media/Mp4BoxReader.h"

#include <algorithm>
#include <limits>

Mp4BoxReader::Mp4BoxReader(ByteSource &source, uint64_t begin, uint64_t end, Overrun overrun,
                           size_t readAhead)
    : m_source(source), m_end(std::min(end, source.size())), m_position(begin), m_overrun(overrun),
      m_readAhead(std::max<size_t>(readAhead, 16))
{
    m_ended = m_position > m_end;
}

const uint8_t *Mp4BoxReader::headerBytes(size_t length)
{
    // readAhead is clamped to at least 16, so this path is taken exactly at 16: each header is
    // read on its own.
    if (m_readAhead <= sizeof m_header) {
        if (!m_source.readAt(m_position, {m_header, length})) {
            m_readFailed = true;
            return nullptr;
        }
        return m_header;
    }
    // The window is refilled only when the header is not wholly inside it, with readAhead bytes or
    // what remains up to m_end, whichever is less.
    if (m_position < m_windowAt || m_position + length > m_windowAt + m_window.size()) {
        m_windowAt = m_position;
        m_window.resize(size_t(std::min<uint64_t>(m_readAhead, m_end - m_position)));
        if (!m_source.readAt(m_windowAt, m_window)) {
            m_window.clear();
            m_readFailed = true;
            return nullptr;
        }
    }
    return m_window.data() + (m_position - m_windowAt);
}

std::optional<Mp4Box> Mp4BoxReader::next()
{
    if (m_ended || m_end - m_position < 8) {
        m_ended = true;
        return std::nullopt;
    }
    const uint64_t remaining = m_end - m_position;
    const auto stop = [this](bool damage) -> std::optional<Mp4Box> {
        m_ended = true;
        m_damaged = damage;
        return std::nullopt;
    };
    // Sixteen bytes cover a 64-bit size; fewer are read when fewer remain, which the size-1 case
    // then checks.
    const uint8_t *h = headerBytes(size_t(std::min<uint64_t>(remaining, 16)));
    if (!h)
        return stop(false);
    Mp4Box box;
    box.offset = m_position;
    box.type = mp4::readBE32(h + 4);
    box.headerLength = 8;
    box.size = mp4::readBE32(h);
    // Example: with 100 bytes remaining, a size field of 0 gives a 100-byte box; a size field of 1
    // takes the 64-bit size after the type.
    if (box.size == 0) {
        box.size = remaining;
    } else if (box.size == 1) {
        if (remaining < 16)
            return stop(true);
        box.size = mp4::readBE64(h + 8);
        box.headerLength = 16;
    }
    if (box.size < box.headerLength || box.size > uint64_t(std::numeric_limits<int64_t>::max()))
        return stop(true);
    if (box.size > remaining) {
        if (m_overrun == Overrun::stop)
            return stop(true);
        box.size = remaining;
        box.cut = true;
    }
    m_position += box.size;
    return box;
}

std::optional<Mp4Box> Mp4BoxReader::child(ByteSource &source, const Mp4Box &parent, uint32_t type)
{
    std::optional<Mp4Box> found;
    const bool whole = forEachChild(source, parent, Overrun::stop, [&](const Mp4Box &box) {
        if (box.type != type)
            return true;
        found = box;
        return false;
    });
    // A match ends the walk early with true, so damage further on does not hide it; without a
    // match, damage gives nothing.
    return whole ? found : std::nullopt;
}
