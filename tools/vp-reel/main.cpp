// vp-reel: the highlight reel store and export from the command line.
//
//   vp-reel list [--store FILE]
//       prints the store's reels as they decode (the file's JSON form); "[]" without a file.
//   vp-reel export [--store FILE] (--id UUID | --name NAME) [--map URL|FILE.mbtiles|none]
//                  [--root FOLDER]... [--settings FILE] OUT.mp4
//       builds and exports the reel as the reel editor does, printing "status: TEXT" and
//       "progress: FRACTION" lines and a final "result: completed" (or "error: TEXT");
//       exits 0 only when the file was written. Clips' events are looked for below the
//       library's folders (of the settings file, the user's defaults without one) and below each
//       --root FOLDER, nowhere else.
//   vp-reel send --store FILE --event FOLDER --in T --out T [--reel NAME] [--settings FILE]
//       builds the clip "Send to Highlights" builds for In = T and Out = T (timeline seconds of
//       the event's stored edit, its blur tracks and LUT state; overlay switches from the
//       settings file, the user's defaults without one) and adds it to the reel named NAME
//       ("My Highlights" by default) as "Add" does, or creates that reel first as "Create & Add"
//       does. A reel already holding the same range gets the clip in its place ("Replace").
//       Prints the stored clip as JSON. The store file is changed in place.
// Failures print {"error": TEXT} on standard error and exit 1. `export` writes nothing but OUT.mp4,
// `send` nothing but the store file.

#include "highlights/CompilationBuild.h"
#include "highlights/CompilationFile.h"
#include "highlights/CompilationStore.h"
#include "highlights/ReelClipFromEdit.h"
#include "highlights/ReelExporter.h"
#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"
#include "model/UuidText.h"
#include "platform/AppPools.h"
#include "platform/FailedSaves.h"
#include "platform/FileLock.h"
#include "platform/FileSizeLimit.h"
#include "platform/NativeArguments.h"
#include "platform/OutputTarget.h"
#include "platform/ProgramIdentity.h"
#include "platform/ToolName.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Fonts.h"
#include "platform/map/MapServices.h"
#include "platform/media/MediaWriter.h"
#include "ui/viewer/EventStartDate.h"
#include "viewer/SegmentEdits.h"
#include "viewer/ViewerSources.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstdio>
#include <memory>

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
    QString event;
    QString settings;
    QString reel = QStringLiteral("My Highlights");
    QString map;       // export: the map panels' street map (a tile URL template, an MBTiles file or none)
    QStringList roots; // export: folders below which events are looked for, besides the library's
    std::optional<double> in;
    std::optional<double> out;
    bool ok = false;
};

std::optional<double> reelToolSeconds(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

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
        else if (a == QLatin1String("--event") && hasValue)
            parsed.event = args[++i];
        else if (a == QLatin1String("--settings") && hasValue)
            parsed.settings = args[++i];
        else if (a == QLatin1String("--reel") && hasValue)
            parsed.reel = args[++i];
        else if (a == QLatin1String("--map") && hasValue)
            parsed.map = args[++i];
        else if (a == QLatin1String("--root") && hasValue)
            parsed.roots << args[++i];
        else if (a == QLatin1String("--in") && hasValue) {
            if (!(parsed.in = reelToolSeconds(args[++i])))
                return parsed;
        } else if (a == QLatin1String("--out") && hasValue) {
            if (!(parsed.out = reelToolSeconds(args[++i])))
                return parsed;
        } else if (a.startsWith(QLatin1String("--")))
            return parsed;
        else
            positional << a;
    }
    if (parsed.command == QLatin1String("list"))
        parsed.ok = positional.isEmpty() && parsed.id.isEmpty() && parsed.name.isEmpty();
    else if (parsed.command == QLatin1String("send"))
        parsed.ok = positional.isEmpty() && !parsed.event.isEmpty() && parsed.in && parsed.out;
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
    // Only a file or a new name is written, and that is settled before any clip is built.
    if (const std::optional<QString> refusal =
            outputtarget::refusal(QFileInfo(args.output).absoluteFilePath()))
        return failure(*refusal);

    if (!args.map.isEmpty()) {
        const MapTileSource source = MapTileSource::parse(args.map);
        if (source.kind == MapTileSource::Kind::online && !MapTileSource::isUsableTemplate(source.location))
            return failure(QStringLiteral("--map needs an http(s) address with {z}, {x} and {y}"));
        if (source.kind == MapTileSource::Kind::mbtiles && !QFileInfo(source.location).isFile())
            return failure(QStringLiteral("no such MBTiles file: %1").arg(args.map));
        MapServices::shared().configure({source, QString(), true});
    }
    const std::unique_ptr<UserDefaults> stored = args.settings.isEmpty()
                                                     ? std::make_unique<UserDefaults>()
                                                     : std::make_unique<UserDefaults>(args.settings);
    UserDefaults &defaults = *stored;
    const bool burnLogo = defaults.boolValue(QStringLiteral("compilationBurnLogo")).value_or(false);
    const ReelBuildSettings settings = ReelBuildSettings::read(defaults, burnLogo);
    CompilationBuild::Services services = CompilationBuild::defaultServices(defaults);
    services.eventRoots = [library = services.eventRoots, extra = args.roots] {
        return (library ? library() : QStringList()) + extra;
    };
    const auto built = CompilationBuild::build(*reel, false, settings, services, [](const QString &text) {
        line(QStringLiteral("status: ") + text);
    });
    if (const auto *error = std::get_if<CompilationExportError>(&built)) {
        line(QStringLiteral("error: ") + error->errorDescription());
        return 1;
    }
    const ReelBuildResult &result = std::get<ReelBuildResult>(built);
    line(QStringLiteral("status: Exporting video\u2026"));

    // The writer's own progress (frames written of the reel's frames), one line per percent.
    QFutureWatcher<ReelExporter::Outcome> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<ReelExporter::Outcome>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&result, output = args.output] {
        int lastPercent = -1;
        return ReelExporter::run(result, output, [&lastPercent](int done, int total) {
            const int percent = total > 0 ? int(int64_t(done) * 100 / total) : 0;
            if (percent == lastPercent || done >= total)
                return;
            lastPercent = percent;
            line(QStringLiteral("progress: %1").arg(double(done) / total, 0, 'f', 3));
        });
    }));
    if (!watcher.isFinished())
        loop.exec();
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
// The viewer's snapshot of an event as it opens with its stored edit, In and Out set to the
// given timeline times.
ReelEditSnapshot storedEventSnapshot(const QString &folder, UserDefaults &defaults, double in, double out)
{
    EventSidecarStore sidecar;
    sidecar.setReadOnly(true);
    const ViewerSources sources = ViewerSources::read(folder, AppPools::current().general());
    ReelEditSnapshot s;
    s.edit.sourceDuration = sources.longestCameraDuration;
    QString camera = QStringLiteral("Front");
    if (!sources.compositions.count(camera) && !sources.compositions.empty())
        camera = sources.compositions.begin()->first;
    const auto segments = EditSegmentStore(defaults, sidecar).load(folder);
    if (segments && !segments->empty()) {
        s.edit.segments = *segments;
        camera = segments->front().cameraLabel;
    } else {
        s.edit.segments = {SegmentEdits::openSegment(camera)};
    }
    s.activeCameraLabel = camera;
    s.edit.plateTracks = PlateTrackStore(defaults, sidecar).load(folder).value_or(std::vector<PlateTrack>{});
    s.edit.inPoint = MediaTime::fromSeconds(in, 600);
    s.edit.outPoint = MediaTime::fromSeconds(out, 600);
    if (const auto lut = LUTEventStore(defaults, sidecar).load(folder)) {
        s.lutSlots = lut->slots_;
        if (lut->activeIndex)
            s.activeLUTIndex = int(*lut->activeIndex);
        s.lutIntensity = lut->intensity.value_or(1.0);
    }
    s.lutBypassed = defaults.boolValue(QStringLiteral("lutBypassed")).value_or(false);
    for (const TelemetrySample &sample : sources.telemetry) {
        using State = TelemetrySample::AutopilotState;
        if (sample.autopilotState == State::selfDriving)
            s.hasFSD = true;
        if (sample.autopilotState && *sample.autopilotState != State::none)
            s.hasAutopilotTier = true;
    }
    s.eventFolderPath = EventSidecarStore::folderKey(folder);
    const auto record = sidecar.load(folder);
    s.eventName = record && record->name ? *record->name : QFileInfo(s.eventFolderPath).fileName();
    if (const auto start =
            eventstartdate::eventStartDate(sources.cameraSources, folder, sources.firstClipFrontTrim))
        s.eventStartUnixTime = start->toMSecsSinceEpoch() / 1000.0;
    const auto sw = [&defaults](const char *key, bool fallback) {
        return defaults.boolValue(QString::fromLatin1(key)).value_or(fallback);
    };
    s.showTelemetryBar = sw("showTelemetryBar", true);
    s.showGMeter = sw("showGMeter", true);
    s.showZBounce = sw("showZBounce", true);
    s.showEnergyBar = sw("showEnergyBar", true);
    s.showTimestamp = sw("showTimestamp", true);
    s.showMap = sw("showMap", true);
    s.showHUD = sw("showHUD", false);
    return s;
}

int sendRange(const Arguments &args)
{
    if (!QFileInfo(args.event).isDir())
        return failure(QStringLiteral("not an event folder: %1").arg(args.event));
    if (QFileInfo(args.store).exists() && !QFileInfo(args.store).isFile())
        return failure(QStringLiteral("cannot read %1").arg(args.store));
    std::unique_ptr<UserDefaults> defaults = args.settings.isEmpty()
                                                 ? std::make_unique<UserDefaults>()
                                                 : std::make_unique<UserDefaults>(args.settings);
    const ReelEditSnapshot snapshot = storedEventSnapshot(args.event, *defaults, *args.in, *args.out);
    const CompilationClip clip = reelclipbuild::clipForSend(snapshot);
    if (const auto refusal = reelclipbuild::sendRefusal(snapshot))
        return failure(*refusal);
    // Read, decided on and written as one step between programs: a second send waits and then
    // finds the reel this one made.
    const FileLock storeLock(args.store, FileLock::Folder::create);
    CompilationStore store(args.store);
    if (store.loadFailed())
        return failure(QStringLiteral("cannot decode %1").arg(args.store));
    // The name as the reel would be created under it, so a second send finds the same reel.
    const QString name =
        args.reel.trimmed().isEmpty() ? QStringLiteral("My Highlights") : args.reel.trimmed();
    std::optional<QUuid> target;
    for (const Compilation &reel : store.compilations())
        if (reel.name == name) {
            target = reel.id;
            break;
        }
    if (!target)
        target = store.createCompilation(name).id;
    const bool stored =
        store.containsClip(clip, *target) ? store.sendClip(clip, *target) : store.addClip(clip, *target);
    // Each change above already saved the list; this waits for that write and reports it.
    if (!stored || !store.flush()) {
        failedsaves::report("vp-reel");
        return failure(QStringLiteral("cannot write %1").arg(args.store));
    }
    std::printf("%s\n", json::dump(compilationfile::toJson(clip)).constData());
    return 0;
}
const char *const kUsage =
    "usage: vp-reel list [--store FILE]\n"
    "       vp-reel export [--store FILE] (--id UUID | --name NAME) [--map SOURCE] [--root FOLDER]... "
    "[--settings FILE] OUT.mp4\n"
    "       vp-reel send --store FILE --event FOLDER --in T --out T [--reel NAME] [--settings FILE]\n";
} // namespace

int main(int argc, char **argv)
{
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-reel");
    if (toolname::asksForHelp(argc, argv))
        return toolname::printHelp(QString::fromLatin1(kUsage));
    filesizelimit::failWritesInsteadOfEnding();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Stopped by a user or a desktop, an export leaves no hidden partial file behind.
    MediaWriter::removeTemporaryFilesOnTermination();
    QGuiApplication app(argc, argv);
    AppPools pools;
    programidentity::apply();
    Fonts::load(); // once, before the compositor's workers draw
    const Arguments args = parse(nativearguments::fromCommandLine(argc, argv));
    // A path that is not UTF-8 and names nothing yet: refused rather than used under another name.
    if (const std::optional<QString> refused = nativearguments::refusal())
        return failure(*refused);
    if (!args.ok)
        return toolname::printUsageError(QString::fromLatin1(kUsage), 2);
    if (args.command == QLatin1String("send"))
        return sendRange(args);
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
