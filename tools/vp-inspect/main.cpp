#include "Inspect.h"

#include <QGuiApplication>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

int main(int argc, char **argv)
{
    // The overlay subcommand paints; a GUI application without a display does that.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::map<std::string, std::function<int(const QStringList &)>> commands = {
        {"event", inspectEvent},     {"telemetry", inspectTelemetry}, {"cube", inspectCube},
        {"sidecar", inspectSidecar}, {"library", inspectLibrary},     {"scan", inspectScan},
        {"tags", inspectTags},       {"thumb", inspectThumb},         {"strobe", inspectStrobe},
        {"overlay", inspectOverlay},     {"timeline", inspectTimeline},
    };
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !commands.count(args.first().toStdString())) {
        std::fprintf(stderr, "usage: vp-inspect event|telemetry|sidecar FOLDER | cube FILE\n");
        std::fprintf(stderr, "       vp-inspect library DEFAULTS_FILE | scan ROOT | tags FOLDER\n");
        std::fprintf(stderr, "       vp-inspect thumb FOLDER OUT.png | strobe FOLDER OUTDIR\n");
        std::fprintf(stderr,
                     "       vp-inspect overlay FOLDER --at T --size WxH OUT.png [--elements LIST]\n");
        std::fprintf(stderr, "       vp-inspect timeline FOLDER [--at SECONDS]...\n");
        return 1;
    }
    const std::string command = args.takeFirst().toStdString();
    return commands.at(command)(args);
}
