// The copy check's reading of a camera file's packets without decoding them: the sample
// description (avcC) and one packet, both as a damaged file may hold them. Any fault is fine;
// the reading stays inside the bytes and the layout it gives is one the check can use.
//
// Input: one byte (bit 0: the packet's key mark, bits 1-7: the description's length), the
// description, then the packet.

#include "FuzzTarget.h"

#include "platform/media/PacketCheck.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool key = data[0] & 1;
    const size_t descriptionSize = std::min<size_t>(data[0] >> 1, size - 1);
    const uint8_t *description = data + 1;
    const uint8_t *packet = description + descriptionSize;
    const size_t packetSize = size - 1 - descriptionSize;
    const packetcheck::H264Layout layout =
        packetcheck::H264Layout::fromAvcC(description, descriptionSize, 1280, 960);
    fuzz::check(layout.ppsIds.size() == 256, "one entry per picture parameter set");
    fuzz::check(!layout.valid || layout.lengthSize == 1 || layout.lengthSize == 2 || layout.lengthSize == 4,
                "a usable unit length size");
    // Copied into a buffer of its own size, so a read past the packet is a finding of the sanitizer.
    const QByteArray own = fuzz::bytes(packet, packetSize);
    const packetcheck::Fault fault = packetcheck::check(reinterpret_cast<const uint8_t *>(own.constData()),
                                                        size_t(own.size()), key, layout);
    fuzz::check(packetcheck::faultName(fault) != nullptr, "a named answer");
    fuzz::check(packetSize > 0 || fault == packetcheck::Fault::empty, "no bytes is empty");
    return 0;
}
