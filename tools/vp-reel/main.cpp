// vp-reel: the highlight reel store and export from the command line.
//
//   vp-reel list [--store FILE]
//       prints the store's reels as they decode (the file's JSON form); "[]" without a file.
//   vp-reel export [--store FILE] (--id UUID | --name NAME) OUT.mp4
//       builds and exports the reel as the reel editor does, printing "status: TEXT" and
//       "progress: FRACTION" lines and a final "result: completed" (or "error: TEXT");
//       exits 0 only when the file was written.
// Failures print {"error": TEXT} on standard error and exit 1. Nothing is written but OUT.mp4.

#include "highlights/CompilationBuild.h"
#include "highlights/CompilationFile.h"
#include "highlights/ReelExportProgressTicker.h"
#include "highlights/ReelExporter.h"
#include "model/UuidText.h"
#include "platform/NativeArguments.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Fonts.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace
{
int failure(const QString &text)
{
    Json error = Json::object();
    error["error"] = json::fromQString(text);
    std::fprintf(stderr, "%s\n", json::dump(error).constData());
    return 1;
}

void line(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

struct Arguments {
    QString command;
    QString store = compilationfile::defaultFilePath();
    QString id;
    QString name;
    QString output;
    bool ok = false;
};

Arguments parse(const QStringList &args)
{
    Arguments parsed;
    if (args.isEmpty())
        return parsed;
    parsed.command = args.first();
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--store") && hasValue)
            parsed.store = args[++i];
        else if (a == QLatin1String("--id") && hasValue)
            parsed.id = args[++i];
        else if (a == QLatin1String("--name") && hasValue)
            parsed.name = args[++i];
        else if (a.startsWith(QLatin1String("--")))
            return parsed;
        else
            positional << a;
    }
    if (parsed.command == QLatin1String("list"))
        parsed.ok = positional.isEmpty() && parsed.id.isEmpty() && parsed.name.isEmpty();
    else if (parsed.command == QLatin1String("export"))
        parsed.ok = positional.size() == 1 && (parsed.id.isEmpty() != parsed.name.isEmpty());
    if (!positional.isEmpty())
        parsed.output = positional.first();
    return parsed;
}

// The store's reels as they decode; none when the file is missing, an error text otherwise.
std::optional<std::vector<Compilation>> readStore(const QString &path, QString *error)
{
    QFileInfo info(path);
    if (!info.exists())
        return std::vector<Compilation>{};
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    auto decoded = compilationfile::decode(file.readAll());
    if (!decoded)
        *error = QStringLiteral("cannot decode %1").arg(path);
    return decoded;
}

int exportReel(const Arguments &args, const std::vector<Compilation> &reels)
{
    const Compilation *reel = nullptr;
    const std::optional<QUuid> id = args.id.isEmpty() ? std::nullopt : uuidtext::parse(args.id);
    if (!args.id.isEmpty() && !id)
        return failure(QStringLiteral("not an identifier: %1").arg(args.id));
    for (const Compilation &candidate : reels)
        if ((id && candidate.id == *id) || (!id && candidate.name == args.name)) {
            reel = &candidate;
            break;
        }
    if (!reel)
        return failure(QStringLiteral("no such reel"));
    if (reel->clips.empty())
        return failure(QStringLiteral("the reel has no clips"));

    UserDefaults defaults;
    const bool burnLogo = defaults.boolValue(QStringLiteral("compilationBurnLogo")).value_or(false);
    const ReelBuildSettings settings = ReelBuildSettings::read(defaults, burnLogo);
    const auto built =
        CompilationBuild::build(*reel, false, settings, CompilationBuild::defaultServices(defaults),
                                [](const QString &text) { line(QStringLiteral("status: ") + text); });
    if (const auto *error = std::get_if<CompilationExportError>(&built)) {
        line(QStringLiteral("error: ") + error->errorDescription());
        return 1;
    }
    const ReelBuildResult &result = std::get<ReelBuildResult>(built);
    line(QStringLiteral("status: Exporting video\u2026"));

    ReelExportProgressTicker ticker(
        [](double fraction) { line(QStringLiteral("progress: %1").arg(fraction, 0, 'f', 3)); });
    ticker.start(ReelExportProgressTicker::estimateFor(result.duration()));
    QFutureWatcher<ReelExporter::Outcome> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<ReelExporter::Outcome>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(
        QtConcurrent::run([&result, output = args.output] { return ReelExporter::run(result, output); }));
    if (!watcher.isFinished())
        loop.exec();
    ticker.stop();
    const ReelExporter::Outcome outcome = watcher.result();
    if (!outcome.succeeded()) {
        line(QStringLiteral("error: ") +
             (outcome.error.isEmpty() ? QStringLiteral("Export failed") : outcome.error));
        return 1;
    }
    line(QStringLiteral("progress: 1.000"));
    line(QStringLiteral("result: completed (%1 frames)").arg(outcome.frames));
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel Pro"));
    Fonts::load(); // once, before the compositor's workers draw
    const Arguments args = parse(nativearguments::fromCommandLine(argc, argv));
    if (!args.ok) {
        std::fprintf(stderr, "usage: vp-reel list [--store FILE]\n"
                             "       vp-reel export [--store FILE] (--id UUID | --name NAME) OUT.mp4\n");
        return 2;
    }
    QString error;
    const std::optional<std::vector<Compilation>> reels = readStore(args.store, &error);
    if (!reels)
        return failure(error);
    if (args.command == QLatin1String("list")) {
        const std::optional<QByteArray> bytes = compilationfile::encode(*reels);
        std::printf("%s\n", bytes ? bytes->constData() : "[]");
        return 0;
    }
    return exportReel(args, *reels);
}
