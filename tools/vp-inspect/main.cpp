#include "Inspect.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::map<std::string, std::function<int(const QStringList &)>> commands = {
        {"event", inspectEvent},     {"telemetry", inspectTelemetry}, {"cube", inspectCube},
        {"sidecar", inspectSidecar}, {"library", inspectLibrary},     {"scan", inspectScan},
        {"tags", inspectTags},
    };
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !commands.count(args.first().toStdString())) {
        return inspect::fail(QStringLiteral("usage: vp-inspect event|telemetry|sidecar FOLDER | cube FILE | "
                                            "library DEFAULTS_FILE | scan ROOT | tags FOLDER"));
    }
    const std::string command = args.takeFirst().toStdString();
    return commands.at(command)(args);
}
