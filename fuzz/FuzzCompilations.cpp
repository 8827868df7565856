// The highlight reel file: a document that decodes must encode, decode again to the same
// reels and encode to the same bytes.

#include "FuzzTarget.h"

#include "highlights/CompilationFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto reels = compilationfile::decode(fuzz::bytes(data, size));
    if (!reels)
        return 0;
    const auto encoded = compilationfile::encode(*reels);
    fuzz::check(encoded.has_value(), "decoded reels encode");
    const auto again = compilationfile::decode(*encoded);
    fuzz::check(again.has_value(), "encoded reels decode");
    fuzz::check(again->size() == reels->size(), "the reel count survives a round trip");
    fuzz::check(compilationfile::encode(*again) == encoded, "a round trip writes the same bytes");
    return 0;
}
