/*
 * Reads an H.264 picture's displayed size from a sequence parameter set, given directly or as the
 * first set of an avcC decoder configuration. The NAL unit is first stripped of its header and
 * emulation prevention bytes. A bit reader then walks the SPS fields up to the cropping window,
 * skipping what is not needed and bounding each count. The coded macroblock size minus the crop,
 * scaled for chroma subsampling and field coding, gives the size; damaged or truncated input gives
 * nullopt.
 */
#include "platform/media/H264PictureSize.h"

#include <vector>

namespace
{

// Exp-Golomb reading over a raw byte sequence payload. Reading past the end sets `failed` and
// returns zeros, so the parse below checks once at the end of each step.
class BitReader
{
  public:
    explicit BitReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    bool failed() const { return m_failed; }
    void fail() { m_failed = true; }

    uint32_t bit()
    {
        if (m_bit >= m_bytes.size() * 8) {
            m_failed = true;
            return 0;
        }
        // Bits are read most significant first within each byte.
        const uint32_t b = (m_bytes[m_bit / 8] >> (7 - m_bit % 8)) & 1u;
        ++m_bit;
        return b;
    }
    uint32_t bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 1 | bit();
        return v;
    }
    // ue(v); values beyond 32 bits count as damage.
    uint32_t ue()
    {
        int zeros = 0;
        // A ue(v) value is a run of zeros ended by a 1, then that many bits: 00101 has two zeros
        // and suffix 01, giving 2² − 1 + 1 = 4. bit() returns 0 after failing, so the failure
        // check ends the loop at once instead of counting to 31.
        while (bit() == 0) {
            if (m_failed || ++zeros > 31) {
                m_failed = true;
                return 0;
            }
        }
        return uint32_t((uint64_t(1) << zeros) - 1 + bits(zeros));
    }
    int32_t se()
    {
        const uint32_t v = ue();
        // Odd codes map to positive values and even ones to negative: 1 → 1, 2 → −1, 3 → 2, 4 →
        // −2.
        return (v & 1u) ? int32_t((v + 1) / 2) : -int32_t(v / 2);
    }

  private:
    std::vector<uint8_t> m_bytes;
    size_t m_bit = 0;
    bool m_failed = false;
};

// The payload of a NAL unit without its header byte and emulation prevention bytes.
std::vector<uint8_t> payloadOf(std::span<const uint8_t> nal)
{
    std::vector<uint8_t> out;
    out.reserve(nal.size());
    int zeros = 0;
    // Starting at 1 skips the NAL header byte.
    for (size_t i = 1; i < nal.size(); ++i) {
        const uint8_t b = nal[i];
        // A 3 after two zeros is an emulation prevention byte and is dropped, and the zero count
        // restarts, so 00 00 03 01 yields 00 00 01.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

bool hasChromaFormat(uint32_t profile)
{
    // The profile_idc values whose SPS carries the chroma format, bit depth and scaling matrix
    // fields; for any other profile these are absent and 4:2:0 is assumed.
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

void skipScalingList(BitReader &r, int size)
{
    int last = 8;
    int next = 8;
    // Each delta moves the next scale modulo 256; once a scale reaches 0 no more deltas are read,
    // and the list repeats its last value.
    for (int j = 0; j < size && !r.failed(); ++j) {
        if (next != 0) {
            const int32_t delta = r.se();
            if (delta < -128 || delta > 127) {
                r.fail();
                return;
            }
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

} // namespace

std::optional<QSize> H264PictureSize::fromSequenceParameterSet(std::span<const uint8_t> nal)
{
    // The low five header bits give the NAL type, and type 7 is an SPS. Four bytes cover the
    // header, profile, constraint flags and level.
    if (nal.size() < 4 || (nal[0] & 0x1F) != 7)
        return std::nullopt;
    BitReader r(payloadOf(nal));
    const uint32_t profile = r.bits(8);
    r.bits(16); // constraint flags, level
    // The parameter set id may be at most 31.
    if (r.ue() > 31)
        return std::nullopt;
    uint32_t chromaFormat = 1;
    bool separatePlanes = false;
    if (hasChromaFormat(profile)) {
        chromaFormat = r.ue();
        if (chromaFormat > 3)
            return std::nullopt;
        if (chromaFormat == 3)
            separatePlanes = r.bit() != 0;
        // Bit depths are stored less 8 and may be at most 6; the second is read only when the
        // first passes, since otherwise the parse ends.
        if (r.ue() > 6 || r.ue() > 6) // bit depths of luma and chroma
            return std::nullopt;
        r.bit(); // transform bypass
        if (r.bit()) {
            // Six 4×4 lists of 16 entries come first, then 8×8 lists of 64: two of them, or six in
            // 4:4:4.
            const int lists = chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists && !r.failed(); ++i)
                if (r.bit())
                    skipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    if (r.ue() > 12) // log2 of the largest frame number, less 4
        return std::nullopt;
    // Type 0 carries one log2 field, type 1 a flag, two offsets and a cycle of up to 255 offsets,
    // and type 2 nothing; any other type is damage.
    const uint32_t pocType = r.ue();
    if (pocType == 0) {
        if (r.ue() > 12)
            return std::nullopt;
    } else if (pocType == 1) {
        r.bit();
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        if (cycle > 255)
            return std::nullopt;
        for (uint32_t i = 0; i < cycle && !r.failed(); ++i)
            r.se();
    } else if (pocType != 2) {
        return std::nullopt;
    }
    // The count of reference frames, then the gaps-in-frame-number flag.
    r.ue(); // reference frames
    r.bit();
    const uint64_t widthMbs = uint64_t(r.ue()) + 1;
    // Without frames-only coding a map unit is a pair of field macroblock rows, hence the field
    // factor in the coded height below.
    const uint64_t heightMapUnits = uint64_t(r.ue()) + 1;
    const bool framesOnly = r.bit() != 0;
    if (!framesOnly)
        r.bit(); // adaptive frame/field
    r.bit();     // direct 8x8 inference
    uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (r.bit()) {
        cropLeft = r.ue();
        cropRight = r.ue();
        cropTop = r.ue();
        cropBottom = r.ue();
    }
    // Failed reads return zeros, so this one check covers every read above.
    if (r.failed())
        return std::nullopt;

    // Separate colour planes are cropped as monochrome: 1 pixel across and the field factor down.
    const uint32_t chromaArray = separatePlanes ? 0 : chromaFormat;
    const uint64_t fieldFactor = framesOnly ? 1 : 2;
    uint64_t cropUnitX = 1;
    uint64_t cropUnitY = fieldFactor;
    if (chromaArray != 0) {
        cropUnitX = (chromaArray == 1 || chromaArray == 2) ? 2 : 1;
        // For 1920 × 1080 4:2:0 frames, 120 × 68 macroblocks give 1920 × 1088, and a bottom crop
        // of 4 units of 2 rows leaves 1080.
        cropUnitY = (chromaArray == 1 ? 2 : 1) * fieldFactor;
    }
    const uint64_t codedWidth = widthMbs * 16;
    const uint64_t codedHeight = heightMapUnits * 16 * fieldFactor;
    const uint64_t cropX = (cropLeft + cropRight) * cropUnitX;
    const uint64_t cropY = (cropTop + cropBottom) * cropUnitY;
    // Far beyond any level's limit (8192 × 4320 at level 6.2 is 139,264 macroblocks).
    constexpr uint64_t kMaxSide = 16384;
    // The cap keeps both sides well inside int, and each crop must leave at least one pixel.
    if (codedWidth > kMaxSide || codedHeight > kMaxSide || cropX >= codedWidth || cropY >= codedHeight)
        return std::nullopt;
    return QSize(int(codedWidth - cropX), int(codedHeight - cropY));
}

std::optional<QSize> H264PictureSize::fromDecoderConfiguration(std::span<const uint8_t> avcC)
{
    // version, profile, compatibility, level, length size, then the count of parameter sets
    if (avcC.size() < 8 || avcC[0] != 1)
        return std::nullopt;
    // The low five bits of byte 5 count the sequence parameter sets; bytes 6 and 7 give the first
    // one's length, big-endian, and only that first set is parsed.
    const int sets = avcC[5] & 0x1F;
    if (sets < 1)
        return std::nullopt;
    const size_t length = size_t(avcC[6]) << 8 | avcC[7];
    // The size is at least 8 here, so the subtraction cannot wrap, and a length running past the
    // end is refused.
    if (length > avcC.size() - 8)
        return std::nullopt;
    return fromSequenceParameterSet(avcC.subspan(8, length));
}
