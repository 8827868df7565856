// The per-event sidecar: a record that decodes must encode, and decode again to itself.

#include "FuzzTarget.h"

#include "model/EventSidecar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto record = EventSidecar::decode(fuzz::bytes(data, size));
    if (!record)
        return 0;
    const auto encoded = record->encode();
    fuzz::check(encoded.has_value(), "a decoded record encodes");
    const auto again = EventSidecar::decode(*encoded);
    fuzz::check(again.has_value(), "an encoded record decodes");
    fuzz::check(*again == *record, "a record survives a round trip");
    return 0;
}
