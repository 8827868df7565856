// The Finder-tag property list: a list that decodes encodes (unless an entry holds a NUL), and
// decodes again to itself.

#include "FuzzTarget.h"

#include "platform/FinderTagsAttribute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto entries = FinderTagsAttribute::decode(fuzz::bytes(data, size));
    if (!entries)
        return 0;
    for (const QString &entry : *entries)
        FinderTagsAttribute::entryName(entry);
    const auto encoded = FinderTagsAttribute::encode(*entries);
    if (!encoded)
        return 0;
    const auto again = FinderTagsAttribute::decode(*encoded);
    fuzz::check(again.has_value() && *again == *entries, "a tag list survives a round trip");
    return 0;
}
