#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The cheap half of the copy check: an H.264 picture as an MP4 file stores it (NAL units, each
// preceded by its length), checked from its bytes alone, without decoding. What a damaged copy
// shows in them: lengths that do not add up to the packet, a forbidden bit set, a run of zero
// bytes or a start code inside a picture's data (which the format never writes there), a slice
// header naming a parameter set the file does not have or a macroblock past the picture, a
// picture whose key mark disagrees with its slice type, or no picture at all.
//
// A clean answer does not prove that the picture decodes (garbage inside its entropy-coded data
// looks like any other bytes); a fault says where a decode is worth its cost. Pure functions,
// any thread.
namespace packetcheck
{

// What the file's sample description (avcC) says the packets hold.
struct H264Layout {
    bool valid = false;       // an avcC record with at least one sequence and picture parameter set
    int lengthSize = 4;       // bytes of each NAL unit's length: 1, 2 or 4
    std::vector<bool> ppsIds; // 256 entries: the picture parameter sets the record holds
    int64_t macroblocks = 0;  // of a frame, from the stream's size; 0: unknown

    // `extradata` is the stream's codec extradata; width and height its picture size.
    static H264Layout fromAvcC(const uint8_t *extradata, size_t size, int width, int height);
};

enum class Fault {
    none,
    empty,           // no bytes
    framing,         // the lengths do not tile the packet
    forbiddenBit,    // a NAL unit header with its forbidden bit set
    startCodeInside, // 00 00 00, 00 00 01 or 00 00 02 inside a slice's data
    sliceHeader,     // slice type, parameter set or first macroblock out of range
    keyMismatch,     // a key packet without an intra slice, or an IDR slice in a packet not marked key
    noPicture,       // no slice at all
};

// Checks one packet of the stream `layout` describes; `key` is its container key mark.
Fault check(const uint8_t *data, size_t size, bool key, const H264Layout &layout);

const char *faultName(Fault fault);

} // namespace packetcheck
