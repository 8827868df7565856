#include "Inspect.h"

#include "model/LUTData.h"
#include "platform/Json.h"

#include <cstdio>

int inspectCube(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vp-inspect cube FILE\n");
        return 1;
    }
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
    const QByteArray text = json::dump(out);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    if (!result.ok()) {
        std::fprintf(stderr, "vp-inspect: %s\n", result.errorDescription().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
