#pragma once

// Tiny writers for the byte structures the telemetry decoder reads: protobuf fields, SEI
// units in the cars' framing, length-prefixed NAL streams and MP4 boxes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace tbytes
{

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes varint(uint64_t value)
{
    Bytes out;
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        if (value)
            b |= 0x80;
        out.push_back(b);
    } while (value);
    return out;
}

inline Bytes key(uint64_t field, unsigned wireType)
{
    return varint(field << 3 | wireType);
}

inline Bytes varintField(uint64_t field, uint64_t value)
{
    return key(field, 0) + varint(value);
}

inline Bytes fixed32Field(uint64_t field, float value)
{
    uint32_t raw;
    std::memcpy(&raw, &value, 4);
    Bytes out = key(field, 5);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(raw >> (8 * i)));
    return out;
}

inline Bytes fixed64Field(uint64_t field, double value)
{
    uint64_t raw;
    std::memcpy(&raw, &value, 8);
    Bytes out = key(field, 1);
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(raw >> (8 * i)));
    return out;
}

inline Bytes lengthField(uint64_t field, const Bytes &content)
{
    return key(field, 2) + varint(content.size()) + content;
}

inline Bytes be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes be64(uint64_t v)
{
    return be32(uint32_t(v >> 32)) + be32(uint32_t(v));
}
inline Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// 00 00 0x -> 00 00 03 0x for x <= 3.
inline Bytes escape(const Bytes &rbsp)
{
    Bytes out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// An SEI unit in the cars' layout: header, payload type 5, a size byte, 0x42 run, 0x69, the
// escaped message, the stop byte.
inline Bytes seiNal(const Bytes &header, const Bytes &message, int runLength = 3)
{
    Bytes body(size_t(runLength), 0x42);
    body.push_back(0x69);
    body = body + message;
    Bytes out = header;
    out.push_back(0x05);
    out.push_back(uint8_t(std::min<size_t>(body.size(), 255)));
    return out + escape(body) + Bytes{0x80};
}
inline Bytes h264Sei(const Bytes &message)
{
    return seiNal({0x06}, message);
}
inline Bytes h265Sei(const Bytes &message)
{
    return seiNal({0x4E, 0x01}, message);
}

// A NAL unit behind its 4-byte length.
inline Bytes unit(const Bytes &nal)
{
    return be32(uint32_t(nal.size())) + nal;
}
inline Bytes stream(std::initializer_list<Bytes> nals)
{
    Bytes out;
    for (const Bytes &n : nals)
        out = out + unit(n);
    return out;
}

inline Bytes box(const std::string &type, const Bytes &content)
{
    return be32(uint32_t(8 + content.size())) + text(type) + content;
}
inline Bytes box64(const std::string &type, const Bytes &content)
{
    return be32(1) + text(type) + be64(16 + content.size()) + content;
}

// moov/trak/mdia/{hdlr, minf/stbl/stsd} with one sample entry of the given type.
inline Bytes movieWithSampleEntry(const std::string &entryType, const std::string &handler = "vide")
{
    const Bytes hdlr = box("hdlr", Bytes(8, 0) + text(handler) + Bytes(13, 0));
    const Bytes entry = box(entryType, Bytes(78, 0));
    const Bytes stsd = box("stsd", Bytes(4, 0) + be32(1) + entry);
    const Bytes mdia = box("mdia", hdlr + box("minf", box("stbl", stsd)));
    return box("moov", box("trak", mdia));
}

} // namespace tbytes
