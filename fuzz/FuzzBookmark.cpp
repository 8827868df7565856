// Folder bookmarks: bytes that read as a bookmark write back to bytes that read the same.

#include "FuzzTarget.h"

#include "platform/FolderBookmark.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto bookmark = FolderBookmark::fromBytes(fuzz::bytes(data, size));
    if (!bookmark)
        return 0;
    fuzz::check(bookmark->path.startsWith(QLatin1Char('/')), "an absolute path");
    const auto again = FolderBookmark::fromBytes(bookmark->toBytes());
    fuzz::check(again.has_value() && *again == *bookmark, "a bookmark survives a round trip");
    return 0;
}
