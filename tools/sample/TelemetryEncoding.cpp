/*
 * Serialises a telemetry frame as protobuf wire-format bytes and wraps a message in a NAL unit.
 * encodeTelemetryMessage writes every field through the append helpers. buildSeiNal puts a marker
 * run before the message and codes its type and size. It then adds the stop bit, escapes the bytes
 * with addEmulationPrevention and puts the header byte in front.
 */
#include "sample/SampleFootage.h"

#include <cstring>

namespace sample
{

namespace
{

// Base-128 varint, low seven bits first, with the high bit set on every byte but the last: 300
// becomes 0xAC 0x02.
void appendVarint(QByteArray &out, uint64_t value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

// The key is the field number shifted left three bits, with the wire type in the low bits: field 4
// with wire type 5 gives 37, one byte.
void appendKey(QByteArray &out, int field, int wireType)
{
    appendVarint(out, uint64_t(field) << 3 | uint64_t(wireType));
}

void appendVarintField(QByteArray &out, int field, uint64_t value)
{
    appendKey(out, field, 0);
    appendVarint(out, value);
}

// The float's four bytes go out least significant first; memcpy reads its bits without breaking
// aliasing rules.
void appendFloatField(QByteArray &out, int field, float value)
{
    appendKey(out, field, 5);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        out.append(char((bits >> (8 * i)) & 0xFF));
}

void appendDoubleField(QByteArray &out, int field, double value)
{
    appendKey(out, field, 1);
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.append(char((bits >> (8 * i)) & 0xFF));
}

} // namespace

// Fields go out in number order and every field is written even when zero; booleans become varints
// 0 or 1.
QByteArray encodeTelemetryMessage(const TelemetryFrame &frame)
{
    QByteArray out;
    out.reserve(128);
    appendVarintField(out, 1, frame.version);
    // Negative enum values travel as ten-byte varints of their two's complement, as protobuf does.
    appendVarintField(out, 2, uint64_t(frame.gearState));
    appendVarintField(out, 3, frame.frameSeqNo);
    appendFloatField(out, 4, frame.vehicleSpeedMPS);
    appendFloatField(out, 5, frame.acceleratorPedalPosition);
    appendFloatField(out, 6, frame.steeringWheelAngle);
    appendVarintField(out, 7, frame.blinkerOnLeft ? 1 : 0);
    appendVarintField(out, 8, frame.blinkerOnRight ? 1 : 0);
    appendVarintField(out, 9, frame.brakeApplied ? 1 : 0);
    appendVarintField(out, 10, uint64_t(frame.autopilotState));
    appendDoubleField(out, 11, frame.latitude);
    appendDoubleField(out, 12, frame.longitude);
    appendDoubleField(out, 13, frame.headingDeg);
    appendDoubleField(out, 14, frame.linearAccelX);
    appendDoubleField(out, 15, frame.linearAccelY);
    appendDoubleField(out, 16, frame.linearAccelZ);
    return out;
}

// After two zero bytes in a row, any byte from 0 to 3 gets a 0x03 before it and the zero count
// restarts, so 00 00 00 00 becomes 00 00 03 00 00.
QByteArray addEmulationPrevention(const QByteArray &rbsp)
{
    QByteArray out;
    out.reserve(rbsp.size() + rbsp.size() / 64 + 4);
    int zeros = 0;
    for (char c : rbsp) {
        const auto byte = uint8_t(c);
        if (zeros >= 2 && byte <= 3) {
            out.append(char(0x03));
            zeros = 0;
        }
        out.append(c);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

QByteArray buildSeiNal(const QByteArray &message)
{
    QByteArray payload(kSeiMarkerRunLength, char(0x42));
    payload.append(char(0x69));
    payload.append(message);

    QByteArray rbsp;
    rbsp.append(char(0x05)); // user_data_unregistered
    // The size is a run of 255s plus the remainder: 300 bytes give 0xFF then 45, and exactly 255
    // give 0xFF then 0.
    qsizetype size = payload.size();
    while (size >= 255) {
        rbsp.append(char(0xFF));
        size -= 255;
    }
    rbsp.append(char(size));
    rbsp.append(payload);
    rbsp.append(char(0x80)); // rbsp stop bit

    // The header byte is put in front only after escaping, so it is never escaped itself.
    QByteArray nal(1, char(0x06));
    nal.append(addEmulationPrevention(rbsp));
    return nal;
}

} // namespace sample
