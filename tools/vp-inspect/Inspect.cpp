#include "Inspect.h"

#include <cmath>
#include <cstdio>

namespace inspect
{

namespace
{
int printText(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}
} // namespace

int print(const Json &value)
{
    return printText(json::dump(value));
}

int print(const OrderedJson &value)
{
    return printText(json::dump(value));
}

int fail(const QString &message)
{
    Json error = Json::object();
    error["error"] = json::fromQString(message);
    print(error);
    std::fprintf(stderr, "vp-inspect: %s\n", message.toLocal8Bit().constData());
    return 1;
}

Json number(double value)
{
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

OrderedJson text(const QString &value)
{
    return OrderedJson(value.toStdString());
}

} // namespace inspect
