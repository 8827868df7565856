/*
 * Parses one .cube LUT file and prints its name, its dimension and the size of its table, or the
 * parse error.
 */
#include "Inspect.h"

#include "model/LUTData.h"
#include "platform/Json.h"

#include <cstdio>

int inspectCube(const QStringList &args)
{
    if (args.size() != 1)
        return inspect::fail(QStringLiteral("usage: vp-inspect cube FILE"));
    const LUTParseResult result = LUTData::parseCube(args.first());
    if (!result.ok())
        return inspect::fail(result.errorDescription());
    const LUTData &lut = result.lut();
    OrderedJson out = OrderedJson::object();
    out["name"] = inspect::text(lut.name);
    out["dimension"] = lut.dimension;
    // The size of the parsed cubeData, not the size of the file on disk.
    out["bytes"] = static_cast<int64_t>(lut.cubeData.size());
    return inspect::print(out);
}
