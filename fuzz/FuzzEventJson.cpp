// "event.json": the record of any bytes, and everything shown from it.

#include "FuzzTarget.h"

#include "model/EventMetadata.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto metadata = EventMetadata::fromBytes(fuzz::bytes(data, size));
    if (!metadata)
        return 0;
    metadata->reasonDisplayName();
    metadata->locationText();
    qHash(*metadata);
    for (const auto &coordinate : {metadata->latitude, metadata->longitude})
        fuzz::check(!coordinate || std::isfinite(*coordinate), "coordinates are finite");
    return 0;
}
