#include "Inspect.h"

#include "platform/AppPools.h"
#include "platform/FileSizeLimit.h"
#include "platform/NativeArguments.h"
#include "platform/ProgramIdentity.h"
#include "platform/ToolName.h"
#include <QGuiApplication>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace
{
const char *const kUsage =
    "usage: vp-inspect event|telemetry|moments|sidecar FOLDER | cube FILE | library DEFAULTS_FILE | "
    "scan ROOT | tags FOLDER | thumb FOLDER OUT.png | strobe FOLDER OUTDIR | "
    "overlay FOLDER --at T --size WxH OUT.png [--elements LIST] | timeline FOLDER [--at T] | "
    "waveform|loudness FILE...";
} // namespace

int main(int argc, char **argv)
{
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-inspect");
    if (toolname::asksForHelp(argc, argv))
        return toolname::printHelp(QString::fromLatin1(kUsage));
    filesizelimit::failWritesInsteadOfEnding();
    // Only the overlay subcommand draws text, which needs a GUI application (offscreen without a
    // display); the others stay plain so nothing but their own lines reaches standard error.
    const bool paints = argc > 1 && std::string(argv[1]) == "overlay";
    if (paints && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application;
    if (paints)
        application = std::make_unique<QGuiApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    AppPools pools;
    programidentity::apply();
    // One entry a line, so subcommands are added without touching their neighbours.
    // clang-format off
    const std::map<std::string, std::function<int(const QStringList &)>> commands = {
        {"event", inspectEvent},
        {"telemetry", inspectTelemetry},
        {"moments", inspectMoments},
        {"cube", inspectCube},
        {"sidecar", inspectSidecar},
        {"library", inspectLibrary},
        {"scan", inspectScan},
        {"tags", inspectTags},
        {"thumb", inspectThumb},
        {"strobe", inspectStrobe},
        {"overlay", inspectOverlay},
        {"timeline", inspectTimeline},
        {"waveform", inspectWaveform},
        {"loudness", inspectLoudness},
    };
    // clang-format on
    QStringList args = nativearguments::fromCommandLine(argc, argv);
    if (args.isEmpty() || !commands.count(args.first().toStdString()))
        return inspect::fail(QString::fromLatin1(kUsage));
    // A path that is not UTF-8 and names nothing (an output still to be written) has no text
    // that names it: refused rather than written under another name.
    if (const std::optional<QString> refused = nativearguments::refusal())
        return inspect::fail(*refused);
    const std::string command = args.takeFirst().toStdString();
    return commands.at(command)(args);
}
