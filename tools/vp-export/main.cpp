// vp-export FOLDER OUT.mp4 [--settings FILE] [--set FIELD=VALUE]... [--lut FILE.cube] [--in T] [--out T]
//           [--cameras edited|all|front-focus|LABEL,LABEL,…] [--size WxH] [--camera-names on|off]
//
// Runs the viewer's event export on a folder with its stored edit: the configuration starts
// as the export dialog would open it for that event and settings file (the viewer's overlay
// switches and unit, the stored export keys, the event's range, plates and LUT), then each --set
// overrides one field; --lut makes a .cube the active LUT and bakes it. Prints progress lines and one final
// JSON status; exit 0 only on success. The final JSON carries "warning" with the export's report
// (clips that could not be read, odd camera files, missing frames) when there is one, and "audio"
// with the audio stream it wrote (codec, sampleRate, channels, bitRate, seconds; null for none).
// The event's music, voice-overs and sound effects are exported as the dialog starts (included
// whenever the event has any). The map panels follow the settings' map choices (street map,
// address service, online or not), as the program's export does. Stopped by
// SIGTERM, SIGINT or SIGHUP it removes its temporary file and dies of the signal.
//
// --cameras chooses what the picture shows: "edited" the edit's camera (the default), "all" every
// camera of the event in a grid, "front-focus" the front camera large with the others below, or
// camera labels (or the cars' camera names) joined by commas for those cameras in that order.
// --size is the mosaic's picture size: one of the offered sizes (1280x720, 1920x1080, the
// default, 2560x1440, 3840x2160) or any even size from 320x180 up to what H.264 level 5.2 takes
// (36864 macroblocks, no side over 4096). --camera-names on|off writes each tile's camera name.
// An unknown value for any of them fails with status 1 and says why.

#include "model/EventSidecarStore.h"
#include "model/ExportConfiguration.h"
#include "model/LUTData.h"
#include "model/MapSettings.h"
#include "platform/AppPools.h"
#include "platform/FileSizeLimit.h"
#include "platform/Json.h"
#include "platform/NativeArguments.h"
#include "platform/OutputTarget.h"
#include "platform/ProgramIdentity.h"
#include "platform/Scheduler.h"
#include "platform/ToolName.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Fonts.h"
#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"
#include "viewer/export/ExportDialogState.h"
#include "viewer/export/MosaicLayout.h"
#include "viewer/export/ViewerExport.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VirtualClock.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace
{
// The audio stream of a written file: codec, rate, channels and length; null without one.
Json audioStreamOf(const QString &path)
{
    auto reader = MediaReader::open(path, MediaReader::Mode::Packets);
    if (!reader || !reader->hasAudio())
        return Json();
    const AVStream *stream = reader->audioStream();
    const AVCodecParameters *p = reader->audioParameters();
    Json audio = Json::object();
    const AVCodecDescriptor *codec = avcodec_descriptor_get(p->codec_id);
    audio["codec"] = codec ? codec->name : "unknown";
    audio["sampleRate"] = p->sample_rate;
    audio["channels"] = p->ch_layout.nb_channels;
    audio["bitRate"] = p->bit_rate;
    audio["seconds"] = stream->duration > 0 ? double(stream->duration) * av_q2d(stream->time_base) : 0.0;
    return audio;
}

int finish(bool ok, const QString &message, const QString &output = QString(),
           const QString &note = QString())
{
    Json out = Json::object();
    out["ok"] = ok;
    if (!ok)
        out["error"] = message.toStdString();
    else {
        out["output"] = nativearguments::forDisplayEscaped(output).toStdString(); // as the user wrote it
        out["audio"] = audioStreamOf(output);
    }
    if (!note.isEmpty())
        out["warning"] = note.toStdString();
    std::printf("%s\n", out.dump().c_str());
    std::fflush(stdout);
    return ok ? 0 : 1;
}

std::optional<bool> parseBool(const QString &v)
{
    if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no"))
        return false;
    return std::nullopt;
}

// One --set FIELD=VALUE on the configuration; an error text when the field or value is unknown.
QString applySet(ExportConfiguration &c, const QString &assignment)
{
    const int eq = assignment.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return QStringLiteral("--set needs FIELD=VALUE: ") + assignment;
    const QString field = assignment.left(eq);
    const QString value = assignment.mid(eq + 1);
    const std::map<QString, bool ExportConfiguration::*> flags = {
        {"burnTelemetryBar", &ExportConfiguration::burnTelemetryBar},
        {"burnGMeter", &ExportConfiguration::burnGMeter},
        {"burnZBounce", &ExportConfiguration::burnZBounce},
        {"burnEnergyBar", &ExportConfiguration::burnEnergyBar},
        {"burnMap", &ExportConfiguration::burnMap},
        {"mapFadeEdges", &ExportConfiguration::mapFadeEdges},
        {"burnTimestamp", &ExportConfiguration::burnTimestamp},
        {"blurLicensePlates", &ExportConfiguration::blurLicensePlates},
        {"burnPromoBadge", &ExportConfiguration::burnPromoBadge},
        {"burnHUD", &ExportConfiguration::burnHUD},
    };
    if (auto it = flags.find(field); it != flags.end()) {
        const auto b = parseBool(value);
        if (!b)
            return QStringLiteral("not a Bool for %1: %2").arg(field, value);
        c.*(it->second) = *b;
        return QString();
    }
    if (field == QLatin1String("mapRefreshInterval")) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok)
            return QStringLiteral("not a number for mapRefreshInterval: ") + value;
        c.mapRefreshInterval = v;
        return QString();
    }
    if (field == QLatin1String("timestampFormat")) {
        const auto f = TimestampFormat::fromRawValue(value);
        if (!f)
            return QStringLiteral("unknown timestampFormat: ") + value;
        c.timestampFormat = *f;
        return QString();
    }
    if (field == QLatin1String("speedUnit")) {
        const auto u = SpeedUnit::fromRawValue(value);
        if (!u)
            return QStringLiteral("unknown speedUnit: ") + value;
        c.speedUnit = *u;
        return QString();
    }
    if (field == QLatin1String("inPoint") || field == QLatin1String("outPoint")) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok)
            return QStringLiteral("not a number for %1: %2").arg(field, value);
        (field == QLatin1String("inPoint") ? c.inPoint : c.outPoint) = MediaTime::fromSeconds(v);
        return QString();
    }
    return QStringLiteral("unknown field: ") + field;
}
const char *const kUsage = "usage: vp-export FOLDER OUT.mp4 [--settings FILE] [--set FIELD=VALUE]... "
                           "[--lut FILE.cube] [--in T] [--out T]\n"
                           "       [--cameras edited|all|front-focus|LABEL,LABEL,...] [--size WxH] "
                           "[--camera-names on|off]\n";
const char *const kCamerasHelp =
    "\n"
    "  --cameras edited       the edit's camera per segment (the default)\n"
    "  --cameras all          every camera of the event in a grid (3 x 2 for six cameras)\n"
    "  --cameras front-focus  the front camera large, the others in a row below\n"
    "  --cameras LABEL,...    those cameras in that order: Front, Rear, Left Repeater, Right Repeater,\n"
    "                         Left Pillar, Right Pillar (or front, back, left_repeater, ...)\n"
    "  --size WxH             the mosaic's size: 1280x720, 1920x1080 (default), 2560x1440, 3840x2160,\n"
    "                         or any even size from 320x180 up to H.264 level 5.2 (36864 macroblocks,\n"
    "                         no side over 4096)\n"
    "  --camera-names on|off  each tile's camera name (on by default)\n";

// "1920x1080" (or with "×"); nothing when it is not two whole numbers.
std::optional<QSize> parseSize(const QString &text)
{
    const QStringList parts = QString(text).replace(QChar(0x00D7), QLatin1Char('x')).split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okW = false, okH = false;
    const int w = parts[0].trimmed().toInt(&okW);
    const int h = parts[1].trimmed().toInt(&okH);
    if (!okW || !okH)
        return std::nullopt;
    return QSize(w, h);
}
} // namespace

int main(int argc, char **argv)
{
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-export");
    if (toolname::asksForHelp(argc, argv))
        return toolname::printHelp(QString::fromLatin1(kUsage) + QString::fromLatin1(kCamerasHelp));
    filesizelimit::failWritesInsteadOfEnding();
    // Stopped by a user or a desktop, the export leaves no hidden partial file behind.
    MediaWriter::removeTemporaryFilesOnTermination();
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    AppPools pools;
    programidentity::apply();
    QStringList args = nativearguments::fromCommandLine(argc, argv);
    // An output path that is not UTF-8 and names nothing yet has no text that names it: refused
    // rather than written under another name.
    if (const std::optional<QString> refused = nativearguments::refusal())
        return finish(false, *refused);
    QString folder, output, settingsFile, lutFile;
    QStringList sets;
    std::optional<double> inSec, outSec;
    std::optional<QString> camerasArg, sizeArg, namesArg;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto next = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (a == QLatin1String("--settings") || a == QLatin1String("--set") || a == QLatin1String("--lut") ||
            a == QLatin1String("--in") || a == QLatin1String("--out") || a == QLatin1String("--cameras") ||
            a == QLatin1String("--size") || a == QLatin1String("--camera-names")) {
            const auto v = next();
            if (!v)
                return finish(false, a + QStringLiteral(" needs a value"));
            if (a == QLatin1String("--settings"))
                settingsFile = *v;
            else if (a == QLatin1String("--set"))
                sets << *v;
            else if (a == QLatin1String("--lut"))
                lutFile = *v;
            else if (a == QLatin1String("--cameras"))
                camerasArg = *v;
            else if (a == QLatin1String("--size"))
                sizeArg = *v;
            else if (a == QLatin1String("--camera-names"))
                namesArg = *v;
            else {
                bool ok = false;
                const double t = v->toDouble(&ok);
                if (!ok)
                    return finish(false, QStringLiteral("not a time in seconds: ") + *v);
                (a == QLatin1String("--in") ? inSec : outSec) = t;
            }
        } else if (folder.isEmpty()) {
            folder = a;
        } else if (output.isEmpty()) {
            output = a;
        } else {
            return finish(false, QStringLiteral("unexpected argument: ") + a);
        }
    }
    if (folder.isEmpty() || output.isEmpty())
        return toolname::printUsageError(QString::fromLatin1(kUsage), 2);
    // The camera choice is checked before anything is read, so a mistyped value costs nothing.
    std::optional<ExportCameraMode> cameraMode;
    QStringList chosenCameras;
    if (camerasArg) {
        cameraMode = exportcameras::modeFromArgument(*camerasArg, &chosenCameras);
        if (!cameraMode)
            return finish(false, QStringLiteral("--cameras takes edited, all, front-focus or camera labels "
                                                "joined by commas (Front,Rear,Left Repeater,Right Repeater,"
                                                "Left Pillar,Right Pillar), each once: ") +
                                     *camerasArg);
    }
    std::optional<QSize> mosaicSize;
    if (sizeArg) {
        mosaicSize = parseSize(*sizeArg);
        if (!mosaicSize || !mosaiclayout::isValidSize(*mosaicSize))
            return finish(false,
                          QStringLiteral("--size takes WIDTHxHEIGHT, even, from 320x180 up to 4096 on a "
                                         "side and 36864 macroblocks (e.g. 1920x1080): ") +
                              *sizeArg);
    }
    std::optional<bool> cameraNames;
    if (namesArg) {
        if (*namesArg == QLatin1String("on"))
            cameraNames = true;
        else if (*namesArg == QLatin1String("off"))
            cameraNames = false;
        else
            return finish(false, QStringLiteral("--camera-names takes on or off: ") + *namesArg);
    }
    if (!QFileInfo(folder).isDir())
        return finish(false, QStringLiteral("not a folder: ") + folder);
    // Only a file or a new name is written, and that is settled before anything is read.
    if (const std::optional<QString> refusal = outputtarget::refusal(QFileInfo(output).absoluteFilePath()))
        return finish(false, *refusal);

    // The model restores the stored edit; it works on a copy of the settings and a sidecar store
    // that never writes, so exporting changes nothing of the event.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("defaults.json"));
    const QString source = settingsFile.isEmpty() ? UserDefaults::defaultFilePath() : settingsFile;
    if (QFileInfo(source).isFile())
        QFile::copy(source, copy);
    UserDefaults defaults(copy);
    // The map panels draw on the street map and with the addresses the settings choose, online
    // only when the user let the maps go online, as in the program.
    MapSettingsBinding mapSettings(defaults, MapServices::shared());
    EventSidecarStore sidecar;
    sidecar.setReadOnly(true);
    ManualScheduler scheduler;
    VirtualClock clock;
    ViewerViewModel::Environment env{
        defaults, sidecar, scheduler, AppPools::current(), FakeCameraPlayer::factory(clock), nullptr, {}};
    // The telemetry is left to the export, which reads it whole on its own thread only when what
    // it draws comes from it: a pass-through copy decodes none.
    env.telemetryRunner = [](const std::function<void()> &) {};
    ViewerSources::ReadExtras extras;
    extras.deferTelemetry = true;
    const ViewerSources sources = ViewerSources::read(folder, env.pools.general(), extras);
    ViewerViewModel model(sources, env);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    // The dialog's start values for this event and settings file, exactly as the viewer opens it:
    // the overlay switches and unit from the viewer settings, the stored export keys, the event's
    // range, plate tracks and active LUT.
    ExportDialogState::Inputs inputs = exportDialogInputs(model, defaults);
    const bool lutGiven = !lutFile.isEmpty();
    if (lutGiven) {
        const LUTParseResult parsed = LUTData::parseCube(lutFile);
        if (!parsed)
            return finish(false, QStringLiteral("could not read the LUT: ") + parsed.errorDescription());
        inputs.activeLUT = parsed.lut();
        inputs.lutBypassed = false;
    }
    ExportDialogState dialog = ExportDialogState::open(std::move(inputs), defaults);
    // A LUT named on the command line is asked for explicitly: it is baked.
    if (lutGiven)
        dialog.bakeLUT = true;
    ExportConfiguration config = dialog.configuration();
    for (const QString &s : sets)
        if (const QString error = applySet(config, s); !error.isEmpty())
            return finish(false, error);
    if (inSec)
        config.inPoint = MediaTime::fromSeconds(*inSec);
    if (outSec)
        config.outPoint = MediaTime::fromSeconds(*outSec);
    // The window's last camera choice is not the tool's: without --cameras a script gets the
    // edit's camera, as the help says, whatever mosaic was last exported by hand.
    config.cameras.mode = cameraMode.value_or(ExportCameraMode::edited);
    config.cameras.chosen = chosenCameras;
    if (mosaicSize)
        config.cameras.size = *mosaicSize;
    if (cameraNames)
        config.cameras.cameraNames = *cameraNames;
    // Once, before the export's workers draw; a copy draws nothing (should the export draw after
    // all, its workers load them themselves).
    if (config.requiresRendering())
        Fonts::load();

    EventExport job;
    std::optional<ExportError> outcome;
    bool done = false;
    QObject::connect(&job, &EventExport::progressChanged, [](double p) {
        std::printf("progress %.4f\n", p);
        std::fflush(stdout);
    });
    QObject::connect(&job, &EventExport::statusChanged, [](const QString &s) {
        std::printf("status %s\n", s.toUtf8().constData());
        std::fflush(stdout);
    });
    QObject::connect(&job, &EventExport::finished, [&](const std::optional<ExportError> &e) {
        outcome = e;
        done = true;
        app.quit();
    });
    job.start(exportInputs(model), config, QFileInfo(output).absoluteFilePath());
    if (!done)
        app.exec();
    if (outcome)
        return finish(false, outcome->errorDescription());
    return finish(true, QString(), QFileInfo(output).absoluteFilePath(), job.report());
}
