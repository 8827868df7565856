/*
 * Shared output helpers for the inspect subcommands: each JSON document is dumped to standard
 * output, followed by a line feed and a flush, and a failure prints a JSON error there as well as
 * a named line on standard error.
 */
#include "Inspect.h"

#include "platform/ToolName.h"

#include <cmath>
#include <cstdio>

namespace inspect
{

namespace
{
int printText(const QByteArray &text)
{
    // The length comes from the QByteArray, so zero bytes inside the text are written too.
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
    // A usage names the tool as it was started.
    const QString said = toolname::named(message);
    Json error = Json::object();
    error["error"] = json::fromQString(said);
    print(error);
    // Written after the JSON document, which was already flushed.
    std::fprintf(stderr, "%s: %s\n", toolname::name().toLocal8Bit().constData(),
                 said.toLocal8Bit().constData());
    return 1;
}

Json number(double value)
{
    // Infinity and NaN both become null.
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

OrderedJson text(const QString &value)
{
    return OrderedJson(value.toStdString());
}

} // namespace inspect
