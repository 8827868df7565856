// The frame index of a composition of one file, from the sample index and from every packet:
// entries are sorted, not negative and within the composition.

#include "FuzzTarget.h"

#include "platform/MediaProbe.h"
#include "platform/media/FrameTimestampIndex.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::asFile(data, size, QStringLiteral("in.mp4"));
    MediaProbe::clearCache();
    CompositionLayout::Builder builder;
    // Half a second from the file's start, then a second from its second second: ranges a
    // camera's composition uses.
    builder.appendFile(path, MediaTime::zero(), MediaTime(1, 2));
    builder.appendFile(path, MediaTime(1, 1), MediaTime(1, 1));
    const auto layout = builder.build();
    const MediaTime end = layout->duration();
    for (const auto source : {FrameTimestampIndex::Source::automatic, FrameTimestampIndex::Source::packets}) {
        const std::vector<MediaTime> entries = FrameTimestampIndex::build(*layout, nullptr, source);
        fuzz::check(std::is_sorted(entries.begin(), entries.end()), "entries ascend");
        for (const MediaTime &t : entries) {
            fuzz::check(t.isNumeric() && t >= MediaTime::zero(), "entries are real times");
            fuzz::check(!end.isNumeric() || t <= end, "entries lie within the composition");
        }
    }
    return 0;
}
