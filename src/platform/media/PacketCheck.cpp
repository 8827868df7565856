/*
 * Checks one H.264 packet in length-prefixed form against what the stream's avcC extradata
 * declares, and reports the first fault it meets. fromAvcC reads the NAL length size, the picture
 * parameter set IDs listed in the extradata and the frame's macroblock count. check then walks the
 * packet's units, reads each slice header's first three Exp-Golomb codes through BitReader, and
 * tests them against that layout. faultName gives each Fault a fixed text. When the layout is not
 * valid, check accepts slices naming any parameter set ID.
 */
#include "platform/media/PacketCheck.h"

#include <cstring>

namespace packetcheck
{
namespace
{

// Reads the bits of a NAL unit's payload, dropping its emulation-prevention bytes (the 03 the
// encoder puts after two zero bytes). Reads past the end give zero bits and set `overrun`.
class BitReader
{
  public:
    BitReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool overrun = false;

    int bit()
    {
        // A new byte is loaded only once the current one's bits are used up; past the end bit
        // returns 0 and overrun stays set.
        if (m_bitsLeft == 0 && !load())
            return 0;
        --m_bitsLeft;
        return (m_byte >> m_bitsLeft) & 1;
    }

    // An unsigned Exp-Golomb code; -1 when it is longer than 31 bits or runs past the end.
    int64_t ue()
    {
        int zeros = 0;
        // Example: bits 0 0 1 0 1 give two zeros, then value builds 1, 10, 101 = 5, and the result
        // is 4.
        while (bit() == 0) {
            // Past the end bit keeps returning 0, so the overrun test ends the loop at once rather
            // than after 32 zeros.
            if (overrun || ++zeros > 31)
                return -1;
        }
        int64_t value = 1;
        for (int i = 0; i < zeros; ++i)
            value = (value << 1) | bit();
        return overrun ? -1 : value - 1;
    }

  private:
    bool load()
    {
        if (m_at >= m_size) {
            overrun = true;
            return false;
        }
        uint8_t b = m_data[m_at++];
        // The 03 is dropped only after two zero bytes; the byte after it is taken as data whatever
        // it is, and the zero count restarts from that byte.
        if (b == 3 && m_zeros >= 2) {
            m_zeros = 0;
            if (m_at >= m_size) {
                overrun = true;
                return false;
            }
            b = m_data[m_at++];
        }
        m_zeros = b == 0 ? m_zeros + 1 : 0;
        m_byte = b;
        m_bitsLeft = 8;
        return true;
    }

    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
    int m_zeros = 0;
    uint8_t m_byte = 0;
    int m_bitsLeft = 0;
};

// Whether 00 00 00, 00 00 01 or 00 00 02 occurs in the bytes, not counting zero bytes that only
// trail them (some writers pad a unit's end with zeros; the decoder ignores those).
bool holdsStartCode(const uint8_t *data, size_t size)
{
    size_t end = size;
    // Trimming trailing zeros first keeps a unit that ends in zero padding from being reported.
    while (end > 0 && data[end - 1] == 0)
        --end;
    const uint8_t *p = data;
    const uint8_t *const stop = data + end;
    while (p + 2 < stop) {
        const auto *zero = static_cast<const uint8_t *>(std::memchr(p, 0, size_t(stop - p)));
        // memchr jumps to the next zero; a zero within the last two bytes cannot begin a
        // three-byte pattern.
        if (!zero || zero + 2 >= stop)
            return false;
        if (zero[1] == 0 && zero[2] <= 2)
            return true;
        p = zero + 1;
    }
    return false;
}

uint32_t readLength(const uint8_t *p, int lengthSize)
{
    // Big-endian over lengthSize bytes: 00 00 01 2C reads 300.
    uint32_t n = 0;
    for (int i = 0; i < lengthSize; ++i)
        n = (n << 8) | p[i];
    return n;
}

// The first syntax element of a parameter set or slice header payload (after the NAL header).
int64_t firstCode(const uint8_t *payload, size_t size)
{
    BitReader bits(payload, size);
    return bits.ue();
}

} // namespace

H264Layout H264Layout::fromAvcC(const uint8_t *extradata, size_t size, int width, int height)
{
    H264Layout layout;
    layout.ppsIds.assign(256, false);
    // Each dimension is rounded up to whole 16-pixel macroblocks: 1920x1080 gives 120 x 68 = 8160.
    if (width > 0 && height > 0)
        layout.macroblocks = int64_t((width + 15) / 16) * ((height + 15) / 16);
    // configurationVersion 1, profile, compatibility, level, 6 bits + lengthSizeMinusOne.
    if (!extradata || size < 7 || extradata[0] != 1)
        return layout;
    // The low two bits of byte 4 hold the length size minus one.
    layout.lengthSize = (extradata[4] & 3) + 1;
    if (layout.lengthSize == 3)
        return layout;
    size_t at = 5;
    // The low five bits count the sequence parameter sets; each is skipped by its 16-bit length
    // without being parsed.
    const int sequenceSets = extradata[at++] & 0x1F;
    for (int i = 0; i < sequenceSets; ++i) {
        if (at + 2 > size)
            return layout;
        const size_t n = (size_t(extradata[at]) << 8) | extradata[at + 1];
        at += 2 + n;
        if (at > size)
            return layout;
    }
    if (at >= size)
        return layout;
    const int pictureSets = extradata[at++];
    int found = 0;
    for (int i = 0; i < pictureSets; ++i) {
        if (at + 2 > size)
            return layout;
        const size_t n = (size_t(extradata[at]) << 8) | extradata[at + 1];
        at += 2;
        if (n < 2 || at + n > size)
            return layout;
        // The one-byte NAL header is skipped; the parameter set ID is the payload's first code.
        const int64_t id = firstCode(extradata + at + 1, n - 1);
        if (id < 0 || id > 255)
            return layout;
        layout.ppsIds[size_t(id)] = true;
        ++found;
        at += n;
    }
    // The layout counts only when it lists at least one sequence and one picture parameter set.
    layout.valid = sequenceSets > 0 && found > 0;
    return layout;
}

Fault check(const uint8_t *data, size_t size, bool key, const H264Layout &layout)
{
    if (!data || size == 0)
        return Fault::empty;
    const int lengthSize = layout.lengthSize;
    std::vector<bool> inBandPps; // picture parameter sets the packet carries itself
    bool slices = false;
    bool intra = false;
    bool idr = false;
    size_t at = 0;
    while (at < size) {
        // A length prefix cut by the packet's end, a zero length, or a unit running past the end
        // is a framing fault.
        if (size - at < size_t(lengthSize))
            return Fault::framing;
        const uint32_t length = readLength(data + at, lengthSize);
        at += size_t(lengthSize);
        if (length == 0 || length > size - at)
            return Fault::framing;
        const uint8_t *nal = data + at;
        at += length;
        if (nal[0] & 0x80)
            return Fault::forbiddenBit;
        const int type = nal[0] & 0x1F;
        // A picture parameter set carried in the packet counts only for slices that follow it in
        // the same packet.
        if (type == 8 && length > 1) {
            const int64_t id = firstCode(nal + 1, length - 1);
            if (id < 0 || id > 255)
                return Fault::sliceHeader;
            inBandPps.resize(256, false);
            inBandPps[size_t(id)] = true;
            continue;
        }
        if (type < 1 || type > 5)
            continue; // not picture data: parameter sets, SEI, delimiters
        if (holdsStartCode(nal, length))
            return Fault::startCodeInside;
        // A slice header begins with the first macroblock, the slice type and the picture
        // parameter set ID.
        BitReader bits(nal + 1, length - 1);
        const int64_t firstMacroblock = bits.ue();
        const int64_t sliceType = bits.ue();
        const int64_t pps = bits.ue();
        if (firstMacroblock < 0 || sliceType < 0 || sliceType > 9 || pps < 0 || pps > 255)
            return Fault::sliceHeader;
        if (layout.macroblocks > 0 && firstMacroblock >= layout.macroblocks)
            return Fault::sliceHeader;
        // Without valid extradata an unlisted ID is no fault, since there is nothing to check it
        // against.
        const bool known =
            (layout.valid && layout.ppsIds[size_t(pps)]) || (!inBandPps.empty() && inBandPps[size_t(pps)]);
        if (!known && layout.valid)
            return Fault::sliceHeader;
        slices = true;
        if (type == 5)
            idr = true;
        // Slice types run 0 to 9, with 5 to 9 repeating 0 to 4.
        const int64_t kind = sliceType % 5; // 2: I, 4: SI
        if (kind == 2 || kind == 4)
            intra = true;
    }
    if (!slices)
        return Fault::noPicture;
    // A key packet needs an intra slice, and an IDR unit in a packet not marked key is a mismatch
    // too.
    if ((key && !intra) || (idr && !key))
        return Fault::keyMismatch;
    return Fault::none;
}

const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::none:
        return "none";
    case Fault::empty:
        return "empty";
    case Fault::framing:
        return "framing";
    case Fault::forbiddenBit:
        return "forbiddenBit";
    case Fault::startCodeInside:
        return "startCodeInside";
    case Fault::sliceHeader:
        return "sliceHeader";
    case Fault::keyMismatch:
        return "keyMismatch";
    case Fault::noPicture:
        return "noPicture";
    }
    return "?";
}

} // namespace packetcheck
