/*
 * Parses the overlay command line, checks each value, then loads the event folder's camera sources
 * and telemetry and fills one ExportOverlayInputs as a whole-event export would. It draws the
 * chosen overlays onto a single grey frame at the requested time and saves it as PNG. It prints a
 * JSON summary of what was drawn. The map element is built only when asked for, from the same
 * telemetry, the per-minute durations and the folder's metadata.
 */
#include "Inspect.h"
#include "platform/map/MapServices.h"

#include "model/CameraSources.h"
#include "model/ClipModel.h"
#include "model/EventMetadata.h"
#include "platform/drawing/Fonts.h"
#include "platform/drawing/Symbols.h"
#include "telemetry/TelemetryLoader.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/export/ExportMapPhase.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{

// The names --elements may contain, built once on the first call; an element outside this set
// stops the command before anything is loaded.
const std::set<QString> &knownElements()
{
    static const std::set<QString> names = {"bar", "gmeter", "zbounce",   "energy",
                                            "hud", "map",    "timestamp", "badge"};
    return names;
}

} // namespace

// vp-inspect overlay FOLDER --at T --size WxH OUT.png [--elements a,b,...]
int inspectOverlay(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "usage: vp-inspect overlay FOLDER --at T --size WxH OUT.png [--elements bar,gmeter,...] "
        "[--map URL|FILE.mbtiles|none]");
    QString folder, out, sizeText, atText, mapText;
    // Every known element except "hud" is on by default; a --elements value replaces this whole
    // list rather than adding to it, and "bar,,map" skips the empty part.
    QStringList elements = {"bar", "gmeter", "zbounce", "energy", "map", "timestamp", "badge"};
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option counts only when a value follows it, so a trailing "--at" falls through to the
        // usage failure below; a repeated option keeps its last value.
        if ((a == "--at" || a == "--size" || a == "--elements" || a == "--map") && i + 1 < args.size()) {
            const QString value = args[++i];
            if (a == "--map")
                mapText = value;
            else if (a == "--at")
                atText = value;
            else if (a == "--size")
                sizeText = value;
            else
                elements = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (a.startsWith("--")) {
            return inspect::fail(usage);
        } else if (folder.isEmpty()) {
            folder = a;
        } else if (out.isEmpty()) {
            out = a;
        } else {
            return inspect::fail(usage);
        }
    }
    if (folder.isEmpty() || out.isEmpty() || atText.isEmpty() || sizeText.isEmpty())
        return inspect::fail(usage);
    bool ok = false;
    const double at = atText.toDouble(&ok);
    if (!ok || !std::isfinite(at))
        return inspect::fail(QStringLiteral("not a time: ") + atText);
    const QStringList wh = sizeText.split(QLatin1Char('x'));
    bool okW = false, okH = false;
    // "1920x1080" splits into two parts and parses both; "1920" or "1920x1080x2" is not two parts,
    // so okW stays false and the size is refused.
    const int W = wh.size() == 2 ? wh[0].toInt(&okW) : 0, H = wh.size() == 2 ? wh[1].toInt(&okH) : 0;
    if (!okW || !okH || W < 16 || H < 16 || W > 8192 || H > 8192)
        return inspect::fail(QStringLiteral("size must be WxH between 16 and 8192: ") + sizeText);
    for (const QString &e : elements)
        if (!knownElements().count(e))
            return inspect::fail(QStringLiteral("unknown element: ") + e);
    if (!QFileInfo(folder).isDir())
        return inspect::fail(QStringLiteral("not a folder: ") + folder);
    // Only an online source and an MBTiles source are checked here; any other kind passes on
    // unchanged.
    const MapTileSource mapSource = MapTileSource::parse(mapText);
    if (mapSource.kind == MapTileSource::Kind::online && !MapTileSource::isUsableTemplate(mapSource.location))
        return inspect::fail(QStringLiteral("--map needs an http(s) address with {z}, {x} and {y}: ") +
                             mapText);
    if (mapSource.kind == MapTileSource::Kind::mbtiles && !QFileInfo(mapSource.location).isFile())
        return inspect::fail(QStringLiteral("no such MBTiles file: ") + mapText);
    Fonts::load();

    const CameraSources sources = CameraSources::resolve(folder);
    const MinuteDurations durations = sources.minuteDurations();
    const std::vector<TelemetrySample> samples = TelemetryLoader::loadTelemetry(folder, durations);

    auto on = [&](const char *name) { return elements.contains(QLatin1String(name)); };
    ExportOverlayInputs in;
    in.telemetryEntries = TelemetryEntry::fromSamples(samples);
    // One segment over the whole event, so the output time is the source time.
    EditSegment whole;
    whole.id = QUuid::createUuid();
    whole.startTime = MediaTime::zero();
    whole.cameraLabel = QStringLiteral("Front");
    in.segments = {whole};
    // At least one second long and one second past the requested time: at 30 gives 31 s, while at
    // -5 gives 1 s.
    in.sourceDuration = MediaTime::fromSeconds(std::max(at + 1, 1.0));
    // An absent autopilot state counts the same as none, so the tier appears only when some sample
    // reports an active state.
    in.hasAutopilotTier = std::any_of(samples.begin(), samples.end(), [](const TelemetrySample &s) {
        return s.autopilotState && *s.autopilotState != TelemetrySample::AutopilotState::none;
    });
    in.burnTelemetryBar = on("bar");
    in.burnGMeter = on("gmeter");
    in.burnZBounce = on("zbounce");
    in.burnEnergyBar = on("energy");
    in.burnHUD = on("hud");
    in.burnTimestamp = on("timestamp");
    in.burnPromoBadge = on("badge");
    in.timestampFormat = TimestampFormat::iso;
    in.badgeImage = Symbols::namedImage(u"logo_app");
    // Seconds since the epoch from a date in the folder's name; a name that does not parse leaves
    // eventStart unset.
    if (const auto date = ClipModel::parseFolderDate(QFileInfo(folder).fileName()))
        in.eventStart = date->toMSecsSinceEpoch() / 1000.0;
    if (on("map")) {
        // The snapshot an export of the whole event draws for the moment, at this frame's
        // scale (a dark square without a usable position), and the event's own street and city
        // as its address.
        ExportMapPhase phase;
        phase.telemetry = samples;
        phase.rangeStartSeconds = 0;
        double eventSeconds = 0;
        // Minute lengths that are not numeric add nothing: 60, 60 and 45.5 give 165.5 s. The max
        // below keeps a time past that sum inside the range.
        for (const auto &[minute, length] : durations)
            eventSeconds += length.isNumeric() ? length.seconds() : 0.0;
        phase.rangeEndSeconds = std::max(eventSeconds, at);
        phase.pixelSize = ExportMapPhase::panelPixels(W);
        if (mapSource.kind != MapTileSource::Kind::none) {
            // The source given, as an export would use it (the address service stays off).
            MapServices::shared().configure({mapSource, QString(), true});
            phase.tiles = MapServices::shared().tiles();
        }
        // When entryAt gives nothing, an entry at the requested time with every other field empty
        // still goes to the renderer.
        MapEntry entry = phase.entryAt(at, true).value_or(MapEntry{at, {}, {}, {}, {}});
        if (const auto meta = EventMetadata::load(folder)) {
            QStringList lines;
            if (meta->street)
                lines << *meta->street;
            if (meta->city)
                lines << *meta->city;
            // Street above city, one per line; with neither, the address stays whatever entryAt
            // produced.
            if (!lines.isEmpty())
                entry.address = lines.join(QLatin1Char('\n'));
        }
        in.mapEntries = {entry};
    }

    // Looked up only to report its time below; drawing finds its own sample from the same inputs.
    const TelemetryEntry *sample = ExportOverlayRenderer::sampleFor(in.telemetryEntries, at);
    QImage frame(W, H, QImage::Format_ARGB32_Premultiplied);
    // A mid-grey background so that light and dark overlay parts both show in the saved image.
    frame.fill(QColor(128, 128, 128));
    ExportOverlayRenderer renderer(in);
    // A fresh smoothing state, since this is a single frame with no earlier frames to smooth
    // against.
    SmoothedG smoothing;
    renderer.drawExportOverlays(frame, at, smoothing);
    if (!frame.save(out, "PNG"))
        return inspect::fail(QStringLiteral("cannot write ") + out);

    Json doc = Json::object();
    doc["output"] = QFileInfo(out).absoluteFilePath().toStdString();
    doc["width"] = W;
    doc["height"] = H;
    doc["at"] = at;
    doc["samples"] = samples.size();
    // Null when no telemetry entry was found for the time.
    doc["sampleTime"] = sample ? inspect::number(sample->sourceTime) : Json(nullptr);
    Json drawn = Json::array();
    // Lists the elements as given, in their order, whether or not each one had data to draw.
    for (const QString &e : elements)
        drawn.push_back(e.toStdString());
    doc["elements"] = drawn;
    return inspect::print(doc);
}
