#include "Inspect.h"

#include "model/LUTData.h"
#include "platform/Json.h"

#include <cstdio>

int inspectCube(const QStringList &args)
{
    if (args.size() != 1)
        return inspect::fail(QStringLiteral("usage: vp-inspect cube FILE"));
    const LUTParseResult result = LUTData::parseCube(args.first());
    Json out = Json::object();
    if (result.ok()) {
        const LUTData &lut = result.lut();
        out["name"] = json::fromQString(lut.name);
        out["dimension"] = lut.dimension;
        out["bytes"] = static_cast<int64_t>(lut.cubeData.size());
    } else {
        out["error"] = json::fromQString(result.errorDescription());
    }
    inspect::print(out);
    return result.ok() ? 0 : inspect::fail(result.errorDescription());
}
