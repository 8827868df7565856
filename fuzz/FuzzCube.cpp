// The .cube parser: any result is fine as long as a LUT that comes back is a whole cube.

#include "FuzzTarget.h"

#include "model/LUTData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const LUTParseResult result =
        LUTData::parseCubeBytes(fuzz::bytes(data, size), QStringLiteral("/fuzz/in.cube"));
    if (result.ok()) {
        const qsizetype n = result.lut().dimension;
        fuzz::check(n >= 0 && n <= LUTData::maxDimension, "dimension in range");
        fuzz::check(result.lut().cubeData.size() == n * n * n * 16, "dimension^3 entries");
    } else {
        fuzz::check(!result.errorDescription().isEmpty(), "a failure has a description");
    }
    return 0;
}
