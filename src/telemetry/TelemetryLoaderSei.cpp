/*
 * Finds the SEI units among a file's length-prefixed NAL units and decodes the protobuf message
 * each carries. readSeiPayloads and readDecodedPayloads take the top-level layout and the movie
 * box's codec first, then hand the first mdat's range to walkUnits. walkUnits reads through one
 * SeiReadWindow, unescapes each payload into a reused buffer and passes it, with the index of the
 * frame that follows it, to a callback. A failed read anywhere gives nullopt, while a malformed
 * unit only ends the walk early with the payloads found so far. collectSeiPayloads,
 * extractSeiPayload and removeEmulationPrevention run the same routines over bytes in memory.
 */
#include "telemetry/TelemetryLoaderWalk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// The SEI payloads: the walk over a file's NAL units, the payloads' unescaping and the decoding of
// the message each carries.

namespace
{

using telemetryloader::finiteOrZero;
using telemetryloader::floatRangeOrZero;
using mp4::readBE32;

// Sequential reads of small regions through one bounded buffer: a window of the file is read
// with one call and serves every region inside it, so a stream of small units costs a few
// reads while the large frame slices between them are skipped, never read.
class SeiReadWindow
{
  public:
    // The smallest read: a request for a few bytes still fills up to this many, so the next small
    // units are served from the buffer.
    static constexpr size_t kSpan = 1024;

    SeiReadWindow(ByteSource &source, uint64_t limit) : m_source(source), m_limit(limit) {}

    // n bytes at offset (offset + n <= limit), or nullptr when the source fails the read.
    const uint8_t *need(uint64_t offset, size_t n)
    {
        // A region lying wholly inside the buffered window costs no read; offset - m_start is
        // taken only once offset >= m_start, so it cannot wrap.
        if (offset >= m_start && offset - m_start + n <= m_length)
            return m_buffer.data() + (offset - m_start);
        // At least n bytes and at least kSpan, but never past the limit. Because callers keep
        // offset + n <= limit, this is still >= n. For example, offset = limit - 100 with n = 5
        // reads 100 bytes.
        const size_t length = size_t(std::min<uint64_t>(std::max(n, kSpan), m_limit - offset));
        // The buffer only grows; within walkUnits it never exceeds kMaxSeiUnitBytes, since no
        // larger region is requested.
        if (m_buffer.size() < length)
            m_buffer.resize(length);
        if (!m_source.readAt(offset, {m_buffer.data(), length})) {
            // Emptying the window on failure stops a stale buffer from answering a later request.
            m_length = 0;
            return nullptr;
        }
        m_start = offset;
        m_length = length;
        return m_buffer.data();
    }

  private:
    ByteSource &m_source;
    uint64_t m_limit;
    std::vector<uint8_t> m_buffer;
    uint64_t m_start = 0;
    size_t m_length = 0;
};

// Walks the length-prefixed NAL units in [begin, end) of the source and hands each SEI payload to
// `take(frameIndex, payload)` in stream order, within the bounds of one file. The payload is
// unescaped into one buffer that the walk reuses, so a file costs no allocation per unit. False
// when the source fails a read (the file changed under the walk).
template <typename Take>
bool walkUnits(ByteSource &source, uint64_t begin, uint64_t end, TelemetryLoader::VideoCodec codec, Take take)
{
    using NalRole = TelemetryLoader::NalRole;
    // Holds the latest unescaped SEI payload until a frame unit claims it; a second SEI before any
    // frame replaces the first.
    std::vector<uint8_t> pending;
    bool hasPending = false;
    // Whether any payload was extracted yet, for the kFramesWithoutPayloadLimit cutoff.
    bool found = false;
    int64_t frames = 0;
    uint64_t units = 0;
    size_t payloads = 0;
    size_t payloadBytes = 0;
    uint64_t position = begin;
    SeiReadWindow window(source, end);
    // More than 4 bytes must remain for the 4-byte length and the NAL header byte read below;
    // units counts every unit, skipped ones included.
    while (end - position > 4 && units++ < TelemetryLoader::kMaxUnitsPerFile &&
           payloads < TelemetryLoader::kMaxPayloadsPerFile &&
           payloadBytes < TelemetryLoader::kMaxPayloadBytesPerFile) {
        const uint8_t *head = window.need(position, 5);
        if (!head)
            return false;
        const uint32_t length = readBE32(head);
        // A length below 3 or far beyond any unit is taken as lost framing; the walk stops and
        // keeps what it has.
        if (length < 3 || length > 49'999'999)
            break;
        const uint64_t unitBegin = position + 4;
        // A unit running past the mdat ends the walk. unitBegin <= end holds here, so the
        // subtraction cannot wrap.
        if (length > end - unitBegin)
            break;
        // Position moves on before classification, so every branch below, continue included,
        // proceeds to the next unit.
        position = unitBegin + length;

        NalRole role = TelemetryLoader::classifyNal(head[4], codec);
        if (role == NalRole::seiH264 || role == NalRole::seiH265) {
            // The H.264 NAL header is one byte, the H.265 header two.
            const size_t headerLength = role == NalRole::seiH264 ? 1 : 2;
            // Reset so that an SEI unit never counts as a frame, even when its payload cannot be
            // extracted.
            role = NalRole::skipped;
            // Only units of a plausible SEI size are read; a larger one is skipped unread.
            if (length <= TelemetryLoader::kMaxSeiUnitBytes) {
                const uint8_t *unit = window.need(unitBegin, length);
                if (!unit)
                    return false;
                if (telemetryloader::extractSeiPayloadInto({unit, length}, headerLength, pending)) {
                    hasPending = true;
                    found = true;
                    continue;
                }
            }
        }
        // A pending payload belongs to the frame that follows it, so a payload before the first
        // frame gets index 0.
        if (role == NalRole::frame) {
            if (hasPending) {
                payloadBytes += pending.size();
                ++payloads;
                take(frames, TelemetryLoader::Bytes(pending));
                hasPending = false;
            }
            ++frames;
        }
        // Abandons a stream that still has no payload after kFramesWithoutPayloadLimit frames.
        if (!found && frames >= TelemetryLoader::kFramesWithoutPayloadLimit)
            break;
    }
    // A payload after the last frame gets the index one past it.
    if (hasPending && payloads < TelemetryLoader::kMaxPayloadsPerFile)
        take(frames, TelemetryLoader::Bytes(pending));
    return true;
}

// The payloads of the walk as a list.
std::optional<std::vector<TelemetryLoader::SeiPayload>>
collectUnits(ByteSource &source, uint64_t begin, uint64_t end, TelemetryLoader::VideoCodec codec)
{
    std::vector<TelemetryLoader::SeiPayload> payloads;
    // The payload is copied, since walkUnits reuses its buffer for the next unit.
    const bool read = walkUnits(source, begin, end, codec, [&](int64_t frame, TelemetryLoader::Bytes payload) {
        payloads.push_back({frame, std::vector<uint8_t>(payload.begin(), payload.end())});
    });
    if (!read)
        return std::nullopt;
    return payloads;
}

} // namespace

std::optional<std::vector<TelemetryLoader::SeiPayload>> TelemetryLoader::readSeiPayloads(ByteSource &source)
{
    const telemetryloader::FileLayout layout = telemetryloader::readLayout(source);
    // A read failure in the box walk means the file changed; a file without mdat simply has no
    // payloads.
    if (layout.readFailed)
        return std::nullopt;
    if (!layout.mediaData)
        return std::vector<SeiPayload>();
    const std::optional<VideoCodec> codec = telemetryloader::readMovieCodec(source, layout);
    // No codec here means reading the movie box failed.
    if (!codec)
        return std::nullopt;
    return collectUnits(source, layout.mediaData->begin, layout.mediaData->end, *codec);
}

std::optional<std::vector<TelemetryLoader::DecodedPayload>> TelemetryLoader::readDecodedPayloads(ByteSource &source)
{
    const telemetryloader::FileLayout layout = telemetryloader::readLayout(source);
    if (layout.readFailed)
        return std::nullopt;
    std::vector<DecodedPayload> decoded;
    if (!layout.mediaData)
        return decoded;
    const std::optional<VideoCodec> codec = telemetryloader::readMovieCodec(source, layout);
    if (!codec)
        return std::nullopt;
    const bool read = walkUnits(source, layout.mediaData->begin, layout.mediaData->end, *codec,
                                [&](int64_t frame, Bytes payload) {
                                    decoded.push_back({frame, decodeSeiMetadata(payload)});
                                });
    if (!read)
        return std::nullopt;
    return decoded;
}

TelemetryLoader::NalRole TelemetryLoader::classifyNal(uint8_t b, VideoCodec codec)
{
    const int h264Type = b & 0x1F;
    const int h265Type = (b >> 1) & 0x3F;
    // An unknown codec tests both header layouts. SEI is tested first, so the H.264 byte 0x06 is
    // never read as an H.265 frame (its H.265 type is 3).
    const bool h264 = codec != VideoCodec::h265;
    const bool h265 = codec != VideoCodec::h264;
    // H.264 SEI only as the exact byte 0x06: nal_ref_idc and the forbidden bit both 0.
    if (h264 && b == 0x06)
        return NalRole::seiH264;
    if (h265 && (h265Type == 39 || h265Type == 40))
        return NalRole::seiH265;
    // Types 1 and 5 are the non-IDR and IDR slices. For example, 0x65 is type 5: a frame for
    // H.264, and skipped under H.265, where it is type 50.
    if (h264 && (h264Type == 1 || h264Type == 5))
        return NalRole::frame;
    // H.265 types below 32 are VCL units.
    if (h265 && h265Type < 32)
        return NalRole::frame;
    return NalRole::skipped;
}

std::vector<TelemetryLoader::SeiPayload> TelemetryLoader::collectSeiPayloads(Bytes mediaData,
                                                                             VideoCodec codec)
{
    MemoryByteSource source(mediaData);
    // A failed read here leaves an empty list rather than nullopt.
    return collectUnits(source, 0, mediaData.size(), codec).value_or(std::vector<SeiPayload>());
}

namespace telemetryloader
{

bool extractSeiPayloadInto(TelemetryLoader::Bytes nal, size_t headerLength, std::vector<uint8_t> &out)
{
    const size_t size = nal.size();
    // The NAL header and at least four more bytes must exist, so nal[headerLength + 2] below is in
    // range.
    if (headerLength > size || size - headerLength < 4)
        return false;
    // The payload type and size bytes follow the NAL header; the cars' framing comes next.
    size_t i = headerLength + 2;
    if (nal[i] != 0x42)
        return false;
    while (i < size && nal[i] == 0x42)
        ++i;
    // The marker must be followed by at least one payload byte and the trailing stop byte.
    if (i + 2 >= size || nal[i] != 0x69)
        return false;
    removeEmulationPreventionInto(nal.subspan(i + 1, size - 1 - (i + 1)), out);
    return true;
}

void removeEmulationPreventionInto(TelemetryLoader::Bytes bytes, std::vector<uint8_t> &out)
{
    const size_t n = bytes.size();
    const uint8_t *in = bytes.data();
    // Unescaping only shrinks, so output is sized to the input first and trimmed at the end.
    out.resize(n);
    uint8_t *o = out.data();
    // Only a zero byte can start the 00 00 03 pattern, so the walk jumps from zero to zero and
    // copies the runs between escapes whole.
    size_t copied = 0;
    size_t i = 0;
    // n >= 3 keeps n - 2 from wrapping; memchr searches only up to n - 2, so any zero it finds has
    // two bytes after it.
    while (n >= 3 && i < n - 2) {
        const auto *zero = static_cast<const uint8_t *>(std::memchr(in + i, 0, n - 2 - i));
        if (!zero)
            break;
        i = size_t(zero - in);
        // Example: 11 00 00 03 01 copies 11 00 00, drops the 03 and resumes at 01, giving 11 00 00
        // 01.
        if (in[i + 1] == 0 && in[i + 2] == 3) {
            std::memcpy(o, in + copied, i + 2 - copied);
            o += i + 2 - copied;
            i += 3;
            copied = i;
        } else {
            // Advancing by one lets 00 00 00 03 match at its second zero.
            ++i;
        }
    }
    if (copied < n) {
        std::memcpy(o, in + copied, n - copied);
        o += n - copied;
    }
    out.resize(size_t(o - out.data()));
}

} // namespace telemetryloader

std::optional<std::vector<uint8_t>> TelemetryLoader::extractSeiPayload(Bytes nal, size_t headerLength)
{
    std::vector<uint8_t> out;
    if (!telemetryloader::extractSeiPayloadInto(nal, headerLength, out))
        return std::nullopt;
    return out;
}

std::vector<uint8_t> TelemetryLoader::removeEmulationPrevention(Bytes bytes)
{
    std::vector<uint8_t> out;
    telemetryloader::removeEmulationPreventionInto(bytes, out);
    return out;
}

std::optional<TelemetryLoader::DecodedSeiMetadata> TelemetryLoader::decodeSeiMetadata(Bytes payload)
{
    // Two or more bytes always give a message, even when no field could be read: all fields then
    // stay 0.
    if (payload.size() < 2)
        return std::nullopt;
    DecodedSeiMetadata m;
    const size_t n = payload.size();
    size_t index = 0;
    while (index < n) {
        const auto key = readVarint(payload, index);
        // 807 is field 100 with wire type 7, so any field number above 100 ends the decode.
        if (!key || key->value > 807)
            break;
        index = key->next;
        const uint64_t field = key->value >> 3;
        const unsigned wireType = unsigned(key->value & 7);
        if (wireType == 0) {
            const auto v = readVarint(payload, index);
            if (!v)
                break;
            index = v->next;
            switch (field) {
            case 1:
                // The version keeps the low 32 bits; gearState and autopilotState take all 64 bits
                // as signed.
                m.version = uint32_t(v->value);
                break;
            case 2:
                m.gearState = int64_t(v->value);
                break;
            case 3:
                m.frameSeqNo = v->value;
                break;
            case 7:
                m.blinkerOnLeft = v->value != 0;
                break;
            case 8:
                m.blinkerOnRight = v->value != 0;
                break;
            case 9:
                m.brakeApplied = v->value != 0;
                break;
            case 10:
                m.autopilotState = int64_t(v->value);
                break;
            default:
                break;
            }
        } else if (wireType == 1) {
            // A truncated fixed64 ends the decode, keeping the fields read before it.
            if (n - index < 8)
                break;
            // Eight little-endian bytes reinterpreted as a double; NaN or infinity becomes 0.
            const double v = finiteOrZero(std::bit_cast<double>(readFixed64(payload, index)));
            index += 8;
            switch (field) {
            case 11:
                m.latitude = v;
                break;
            case 12:
                m.longitude = v;
                break;
            case 13:
                m.headingDeg = v;
                break;
            case 14:
                m.linearAccelX = floatRangeOrZero(v);
                break;
            case 15:
                m.linearAccelY = floatRangeOrZero(v);
                break;
            case 16:
                m.linearAccelZ = floatRangeOrZero(v);
                break;
            default:
                break;
            }
        } else if (wireType == 5) {
            if (n - index < 4)
                break;
            uint32_t raw = 0;
            // Little-endian: byte index + 3 lands in the top bits.
            for (int k = 3; k >= 0; --k)
                raw = raw << 8 | payload[index + size_t(k)];
            const float v = finiteOrZero(std::bit_cast<float>(raw));
            index += 4;
            switch (field) {
            case 4:
                m.vehicleSpeedMPS = v;
                break;
            case 5:
                m.acceleratorPedalPosition = v;
                break;
            case 6:
                m.steeringWheelAngle = v;
                break;
            default:
                break;
            }
        } else if (wireType == 2) {
            const auto length = readVarint(payload, index);
            // A length-delimited field is skipped whole. A length with its top bit set, or one
            // longer than the remaining bytes, ends the decode; length->next <= n holds, so the
            // subtraction cannot wrap.
            if (!length || int64_t(length->value) < 0 || length->value > n - length->next)
                break;
            index = length->next + size_t(length->value);
        } else {
            // Wire types 3, 4, 6 and 7 end the decode.
            break;
        }
    }
    return m;
}

std::optional<TelemetryLoader::Varint> TelemetryLoader::readVarint(Bytes bytes, size_t index)
{
    uint64_t value = 0;
    // At most 10 bytes; the tenth lands at bit 63, so only its lowest bit is kept. Running off the
    // end, or 10 bytes that all carry the continuation bit, give nullopt.
    for (unsigned k = 0; k < 10 && index < bytes.size(); ++k, ++index) {
        const uint8_t b = bytes[index];
        value |= uint64_t(b & 0x7F) << ((7 * k) % 64);
        if (b < 0x80)
            return Varint{value, index + 1};
    }
    return std::nullopt;
}

uint64_t TelemetryLoader::readFixed64(Bytes bytes, size_t index)
{
    uint64_t value = 0;
    // Little-endian: bytes 01 00 00 00 00 00 00 00 give 1.
    for (int k = 7; k >= 0; --k)
        value = value << 8 | bytes[index + size_t(k)];
    return value;
}
