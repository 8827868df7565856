#include "Inspect.h"

#include <cmath>
#include <cstdio>

namespace inspect
{

int print(const Json &value)
{
    const QByteArray text = json::dump(value);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "vp-inspect: %s\n", message.toLocal8Bit().constData());
    return 1;
}

Json number(double value)
{
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

} // namespace inspect
