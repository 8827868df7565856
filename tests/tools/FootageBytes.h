/*
 * Reads generated footage back at the byte level for tests. mediaData finds the content of the
 * first top-level mdat box, and its result feeds nalUnits, which splits that content at 4-byte
 * big-endian length prefixes. unescape removes emulation-prevention bytes from a unit, and
 * decodeMessage parses protobuf bytes into a TelemetryFrame through ProtoReader. mediaData and
 * nalUnits return nullopt when the bytes do not fit, while decodeMessage records a problem text
 * and keeps what it read before it stopped. sameFrame then compares a decoded frame with an
 * expected one.
 */
#pragma once

// Independent readers for checking generated footage at the byte level: top-level MP4 boxes,
// length-prefixed NAL units and the protobuf telemetry message. Written separately from the
// generator so a fault in one does not hide in the other.

#include "sample/SampleFootage.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <optional>
#include <vector>

namespace footage
{

// Reads four bytes starting at `at` as a big-endian unsigned number, so 00 00 01 2C gives 300. The
// caller must keep at + 3 inside b, which mediaData and nalUnits check before each call.
inline uint32_t be32(const QByteArray &b, qsizetype at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// The content of the first top-level "mdat" box (32-bit sizes only; the generator's files are
// small).
inline std::optional<QByteArray> mediaData(const QByteArray &file)
{
    qsizetype at = 0;
    // Each box starts with a 4-byte size that counts its own 8-byte header, then a 4-byte type. A
    // box of size 24 at offset 0 moves the walk to offset 24.
    while (at + 8 <= file.size()) {
        const uint32_t size = be32(file, at);
        // Sizes below 8 cannot cover the header. This also keeps the walk moving forward, since a
        // size of 0 would otherwise repeat the same offset forever.
        if (size < 8)
            return std::nullopt;
        if (file.mid(at + 4, 4) == "mdat")
            return file.mid(at + 8, size - 8);
        at += size;
    }
    return std::nullopt;
}

// NAL units behind 4-byte big-endian lengths; nullopt when a length runs past the end.
inline std::optional<std::vector<QByteArray>> nalUnits(const QByteArray &mdat)
{
    std::vector<QByteArray> units;
    qsizetype at = 0;
    while (at < mdat.size()) {
        // Fewer than four bytes left cannot hold a length prefix, so stray trailing bytes fail the
        // whole split rather than being dropped.
        if (at + 4 > mdat.size())
            return std::nullopt;
        const uint32_t len = be32(mdat, at);
        // 00 00 00 02 AA BB gives one unit AA BB and moves at to 6. 00 00 00 05 AA BB runs past
        // the end and gives nullopt, and a zero length is refused the same way.
        if (len == 0 || at + 4 + qsizetype(len) > mdat.size())
            return std::nullopt;
        units.push_back(mdat.mid(at + 4, len));
        at += 4 + len;
    }
    return units;
}

// Removes the H.264 emulation-prevention byte: each 00 00 03 becomes 00 00, so 00 00 03 01 reads
// 00 00 01. Skipping two bytes plus the loop's increment drops the 03, and scanning resumes at the
// byte after it.
inline QByteArray unescape(const QByteArray &in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (i + 2 < in.size() && in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 3) {
            out.append(2, char(0));
            i += 2;
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

// Reads protobuf primitives from the front of a byte array. m_at only moves forward, and
// decodeMessage alternates varint keys with varint or fixed-width values.
class ProtoReader
{
  public:
    explicit ProtoReader(const QByteArray &bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_at >= m_bytes.size(); }
    bool varint(uint64_t &value)
    {
        value = 0;
        // Base-128 little-endian: the low seven bits of each byte are added and 0x80 marks that
        // more bytes follow, so AC 02 gives 0x2C | 2 << 7 = 300. It returns false when the bytes
        // end mid-number or when ten bytes pass without a final byte.
        for (int shift = 0; shift < 64 && m_at < m_bytes.size(); shift += 7) {
            const auto byte = uint8_t(m_bytes[m_at++]);
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }
    bool fixed(int count, uint64_t &value)
    {
        // The length check comes before any read, so a failed read leaves m_at where it was. Bytes
        // are little-endian, as protobuf's fixed32 and fixed64 are.
        if (m_at + count > m_bytes.size())
            return false;
        value = 0;
        for (int i = 0; i < count; ++i)
            value |= uint64_t(uint8_t(m_bytes[m_at + i])) << (8 * i);
        m_at += count;
        return true;
    }

  private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

// Holds what decodeMessage got before it stopped. Fields it never met keep TelemetryFrame's
// defaults. A repeated field keeps its last value but appears twice in fieldOrder.
struct DecodedMessage {
    sample::TelemetryFrame frame;
    std::vector<int> fieldOrder; // field numbers as met
    QString problem;             // empty when every field had its expected wire type
};

inline DecodedMessage decodeMessage(const QByteArray &bytes)
{
    DecodedMessage out;
    ProtoReader r(bytes);
    auto asFloat = [](uint64_t bits) {
        const auto b = uint32_t(bits);
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    };
    auto asDouble = [](uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    };
    // Gives the expected protobuf wire type for each field number: 0 for a varint, 5 for four
    // fixed bytes, 1 for eight. Index 0 is padding, since field numbers start at 1.
    static const int wireOf[17] = {-1, 0, 0, 0, 5, 5, 5, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    while (!r.atEnd()) {
        uint64_t key = 0, v = 0;
        if (!r.varint(key)) {
            out.problem = QStringLiteral("bad key");
            return out;
        }
        // A key packs field << 3 | wire, so 0x25 gives field 4 with wire 5, which is read below as
        // a four-byte float.
        const int field = int(key >> 3);
        const int wire = int(key & 7);
        // Any other field or wire type stops decoding at once. out keeps the fields read before
        // that point.
        if (field < 1 || field > 16 || wireOf[field] != wire) {
            out.problem = QStringLiteral("unexpected field %1 wire %2").arg(field).arg(wire);
            return out;
        }
        const bool ok = wire == 0 ? r.varint(v) : r.fixed(wire == 5 ? 4 : 8, v);
        if (!ok) {
            out.problem = QStringLiteral("truncated field %1").arg(field);
            return out;
        }
        // The field is recorded only after its value was fully read, so fieldOrder never lists a
        // truncated field.
        out.fieldOrder.push_back(field);
        auto &f = out.frame;
        switch (field) {
        case 1:
            f.version = uint32_t(v);
            break;
        case 2:
            f.gearState = int64_t(v);
            break;
        case 3:
            f.frameSeqNo = v;
            break;
        case 4:
            // asFloat keeps the low 32 bits and copies them into a float as they are, so the value
            // matches the written bit pattern exactly.
            f.vehicleSpeedMPS = asFloat(v);
            break;
        case 5:
            f.acceleratorPedalPosition = asFloat(v);
            break;
        case 6:
            f.steeringWheelAngle = asFloat(v);
            break;
        case 7:
            f.blinkerOnLeft = v != 0;
            break;
        case 8:
            f.blinkerOnRight = v != 0;
            break;
        case 9:
            f.brakeApplied = v != 0;
            break;
        case 10:
            f.autopilotState = int64_t(v);
            break;
        case 11:
            f.latitude = asDouble(v);
            break;
        case 12:
            f.longitude = asDouble(v);
            break;
        case 13:
            f.headingDeg = asDouble(v);
            break;
        case 14:
            f.linearAccelX = asDouble(v);
            break;
        case 15:
            f.linearAccelY = asDouble(v);
            break;
        case 16:
            f.linearAccelZ = asDouble(v);
            break;
        }
    }
    return out;
}

// Field-by-field equality (bit-exact for the floating-point fields).
inline bool sameFrame(const sample::TelemetryFrame &a, const sample::TelemetryFrame &b)
{
    // memcmp compares the floating-point fields by bytes. So a NaN equals an identical NaN, and
    // 0.0 differs from -0.0, which is the opposite of what == would say.
    return a.version == b.version && a.gearState == b.gearState && a.frameSeqNo == b.frameSeqNo &&
           std::memcmp(&a.vehicleSpeedMPS, &b.vehicleSpeedMPS, 4) == 0 &&
           std::memcmp(&a.acceleratorPedalPosition, &b.acceleratorPedalPosition, 4) == 0 &&
           std::memcmp(&a.steeringWheelAngle, &b.steeringWheelAngle, 4) == 0 &&
           a.blinkerOnLeft == b.blinkerOnLeft && a.blinkerOnRight == b.blinkerOnRight &&
           a.brakeApplied == b.brakeApplied && a.autopilotState == b.autopilotState &&
           std::memcmp(&a.latitude, &b.latitude, 8) == 0 && std::memcmp(&a.longitude, &b.longitude, 8) == 0 &&
           std::memcmp(&a.headingDeg, &b.headingDeg, 8) == 0 &&
           std::memcmp(&a.linearAccelX, &b.linearAccelX, 8) == 0 &&
           std::memcmp(&a.linearAccelY, &b.linearAccelY, 8) == 0 &&
           std::memcmp(&a.linearAccelZ, &b.linearAccelZ, 8) == 0;
}

} // namespace footage
