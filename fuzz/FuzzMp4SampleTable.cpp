// The MP4 header readers that run before libavformat: the claims check every open goes through,
// and the sample-table question the frame index asks. Claims stay within what they count, and
// a refusal always has a reason.

#include "FuzzTarget.h"

#include "platform/ByteSource.h"
#include "platform/media/Mp4SampleTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryByteSource source({data, size});
    const Mp4SampleTable::Claims claims = Mp4SampleTable::readClaims(source);
    const std::optional<QString> refusal = Mp4SampleTable::refusal(claims, size);
    fuzz::check(!refusal || !refusal->isEmpty(), "a refusal names its reason");
    fuzz::check(claims.problem.isEmpty() || refusal.has_value(), "a problem refuses the file");
    fuzz::check(claims.isoMedia || claims.samples == 0, "no samples without a movie header");
    if (!refusal) {
        fuzz::check(claims.samples <= size, "an accepted file holds its samples");
        fuzz::check(claims.indexEntries <= Mp4SampleTable::kMaxIndexEntries, "an accepted index is bounded");
    }
    // The same bytes read again give the same answer.
    MemoryByteSource again({data, size});
    fuzz::check(Mp4SampleTable::readClaims(again).samples == claims.samples, "reading is repeatable");

    const QString path = fuzz::asFile(data, size, QStringLiteral("in.mp4"));
    for (const uint32_t track : {1u, 2u})
        Mp4SampleTable::presentsAtDecodeTimes(path, track);
    return 0;
}
