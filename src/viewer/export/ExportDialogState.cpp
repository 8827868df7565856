/*
 * Turns what the viewer hands the export dialog into the dialog's editable state, and that state
 * back into an export record, with no widgets involved. open seeds the state from the viewer's
 * overlays and the stored settings. The setters keep the camera choice and the range within what
 * the event can offer. configuration and saveSettingsAndExport build the ExportConfiguration for
 * the exporter. The same plate-range test decides the blur switch at opening and after each range
 * change, and ExportRangeTimeline maps media times to x positions on a strip of given width for
 * drawing and dragging the range.
 */
#include "viewer/export/ExportDialogState.h"

#include "model/CameraTable.h"
#include "model/DurationText.h"
#include "platform/UserDefaults.h"
#include "viewer/SoundtrackMix.h"
#include "viewer/export/ExportSettings.h"
#include "viewer/export/MosaicLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
// The labels of `labels` that the event has, each once, in the order given.
QStringList eventCamerasOf(const QStringList &labels, const QStringList &eventCameras)
{
    // Order follows `labels`, not the event's list, and repeats are dropped: labels {Front, Rear,
    // Front, Back} with event cameras {Rear, Front} give {Front, Rear}.
    QStringList kept;
    for (const QString &label : labels)
        if (eventCameras.contains(label) && !kept.contains(label))
            kept.append(label);
    return kept;
}
} // namespace

ExportDialogState ExportDialogState::open(Inputs inputs, const UserDefaults &defaults)
{
    ExportDialogState s;
    s.inputs = std::move(inputs);
    const Inputs &in = s.inputs;
    s.exportInPoint = in.inPoint;
    s.exportOutPoint = in.outPoint;
    s.burnHUD = in.showHUD;
    // With the HUD burned in, the telemetry bar, g-meter and Z-bounce start off even when the
    // viewer shows them; energy bar, map and timestamp follow the viewer alone.
    s.burnTelemetryBar = in.showTelemetryBar && !in.showHUD;
    s.burnGMeter = in.showGMeter && !in.showHUD;
    s.burnZBounce = in.showZBounce && !in.showHUD;
    s.burnEnergyBar = in.showEnergyBar;
    s.burnMap = in.showMap;
    s.burnTimestamp = in.showTimestamp;
    s.exportSpeedUnit = in.speedUnit;
    // Uses the viewer's own in and out points, so the blur start and the settings read both
    // reflect the range as it was when the dialog opened.
    const bool inRange = hasPlatesInRange(in.plateTracks, in.inPoint, in.outPoint, in.duration);
    const auto start = ExportSettings::read(defaults, inRange, in.activeLUT.has_value() && !in.lutBypassed);
    s.mapFadeEdges = start.mapFadeEdges;
    s.mapRefreshInterval = start.mapRefreshInterval;
    s.timestampFormat = start.timestampFormat;
    // What the user prepared for this event is what its export shows: marked plates blurred, the
    // active LUT baked, the soundtrack included. The user can still switch each off.
    s.blurLicensePlates = inRange;
    s.burnPromoBadge = start.burnPromoBadge;
    // The same condition given to ExportSettings::read and used by bakeLUTEnabled, so the bake
    // starts on exactly when its switch is enabled.
    s.bakeLUT = in.activeLUT.has_value() && !in.lutBypassed;
    // Reads s.inputs, so it must come after the inputs are moved in above.
    s.includeAudio = s.includeAudioEnabled();
    // The last export's camera choice, as far as this event can follow it; the cameras "Choose…"
    // picked are the event's own. Until the user picks, all of them in the places "All Cameras"
    // gives them, so the chooser starts from that picture rather than from a list order.
    s.cameras = start.cameras;
    // A missing stored list reads as empty, and stored cameras this event lacks are dropped.
    s.cameras.chosen = eventCamerasOf(in.storedChosenCameras.value_or(QStringList()), in.cameraLabels);
    // Falls back to the cameras in the tile order "All Cameras" gives at the stored size; with no
    // cameras at all the list stays empty.
    if (s.cameras.chosen.isEmpty())
        for (const mosaiclayout::Tile &tile :
             mosaiclayout::tiles(ExportCameraMode::all, in.cameraLabels, s.cameras.size))
            s.cameras.chosen << tile.cameraLabel;
    // A stored mode this event cannot offer, such as Front Focus without a Front camera, falls
    // back to Edited Camera, which is always enabled.
    if (!s.cameraModeEnabled(s.cameras.mode))
        s.cameras.mode = ExportCameraMode::edited;
    return s;
}

std::vector<ExportDialogState::CameraModeItem> ExportDialogState::cameraModeItems() const
{
    std::vector<CameraModeItem> items{{ExportCameraMode::edited, QStringLiteral("Edited Camera")},
                                      {ExportCameraMode::all, QStringLiteral("All Cameras")},
                                      {ExportCameraMode::frontFocus, QStringLiteral("Front Focus")},
                                      {ExportCameraMode::chosen, QStringLiteral("Choose…")}};
    // The popup's order is fixed; only each item's enabled flag depends on the event.
    for (CameraModeItem &item : items)
        item.enabled = cameraModeEnabled(item.mode);
    return items;
}

bool ExportDialogState::cameraModeEnabled(ExportCameraMode mode) const
{
    switch (mode) {
    case ExportCameraMode::edited:
        return true;
    case ExportCameraMode::all:
    case ExportCameraMode::chosen:
        return !inputs.cameraLabels.isEmpty();
    case ExportCameraMode::frontFocus:
        return inputs.cameraLabels.contains(QLatin1String("Front"));
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

QString ExportDialogState::chosenCamerasText() const
{
    if (cameras.mode != ExportCameraMode::chosen)
        return QString();
    // For example chosen {Front, Left Repeater} gives "(Front, Left Repeater)".
    return QStringLiteral("(") + cameras.chosen.join(QStringLiteral(", ")) + QStringLiteral(")");
}

QString ExportDialogState::sizeTitle(QSize size)
{
    return QString::number(size.width()) + QStringLiteral("×") + QString::number(size.height());
}

void ExportDialogState::setCameraMode(ExportCameraMode mode)
{
    // A disabled mode is ignored without a signal to the caller.
    if (cameraModeEnabled(mode))
        cameras.mode = mode;
}

bool ExportDialogState::setChosenCameras(const QStringList &labels)
{
    const QStringList kept = eventCamerasOf(labels, inputs.cameraLabels);
    // Refusing an empty result keeps `cameras.chosen` non-empty whenever it was before.
    if (kept.isEmpty())
        return false;
    cameras.chosen = kept;
    cameras.mode = ExportCameraMode::chosen;
    return true;
}

void ExportDialogState::setMosaicSize(QSize size)
{
    const auto &offered = exportcameras::offeredSizes();
    // Only an exact match with one of the offered sizes is taken.
    if (std::find(offered.begin(), offered.end(), size) != offered.end())
        cameras.size = size;
}

QString ExportDialogState::formatTime(const MediaTime &t)
{
    // A time that is not a number shows as zero.
    return durationtext::paddedClock(t.isNumeric() ? t.seconds() : 0.0);
}

QString ExportDialogState::inText() const
{
    return QStringLiteral("In: ") + formatTime(exportInPoint.value_or(MediaTime::zero()));
}

QString ExportDialogState::outText() const
{
    return QStringLiteral("Out: ") + formatTime(exportOutPoint.value_or(inputs.duration));
}

QString ExportDialogState::durationText() const
{
    const double in = exportInPoint ? exportInPoint->seconds() : 0.0;
    const double out = (exportOutPoint ? *exportOutPoint : inputs.duration).seconds();
    // The absent In reads as 0 and the absent Out as the duration; a range whose Out lies before
    // its In shows zero, e.g. In 10 s and Out 4 s give 0.
    return QStringLiteral("Duration: ") + formatTime(MediaTime::fromSeconds(std::max(0.0, out - in)));
}

bool ExportDialogState::hasPlatesInRange(const std::vector<PlateTrack> &tracks, std::optional<MediaTime> in,
                                         std::optional<MediaTime> out, const MediaTime &duration)
{
    // No tracks means no plates, even with no range set; with tracks and neither point set, every
    // track counts without looking at keyframes.
    if (tracks.empty())
        return false;
    if (!in && !out)
        return true;
    // Example: In 5 s, no Out, duration 60 s give lo 5 and hi 60; a track with keyframes at 70 s
    // and 2 s spans 2 to 70 and counts, though no keyframe falls inside the range.
    const double lo = in ? in->seconds() : 0.0;
    const double hi = (out ? *out : duration).seconds();
    // The earliest and latest keyframe times, whatever order the keyframes are stored in, so the
    // dialog agrees with the viewer's own test of the range.
    for (const PlateTrack &t : tracks) {
        std::optional<double> earliest, latest;
        for (const PlateKeyframe &k : t.keyframes) {
            if (!k.time.isNumeric())
                continue;
            const double at = k.time.seconds();
            earliest = earliest ? std::min(*earliest, at) : at;
            latest = latest ? std::max(*latest, at) : at;
        }
        // A track whose keyframes have no numeric time never counts.
        if (earliest && *earliest <= hi && *latest >= lo)
            return true;
    }
    return false;
}

bool ExportDialogState::hasPlatesInRange() const
{
    return hasPlatesInRange(inputs.plateTracks, exportInPoint, exportOutPoint, inputs.duration);
}

void ExportDialogState::setAllTelemetry(bool on)
{
    // Chained assignment sets all four telemetry switches together, which is what allTelemetry
    // tests.
    burnTelemetryBar = burnGMeter = burnZBounce = burnEnergyBar = on;
}

QString ExportDialogState::refreshHint() const
{
    // 0.2 s or less and 0.4 s or more get a hint; a value between them, such as 0.3, gets none.
    if (mapRefreshInterval <= 0.2)
        return QStringLiteral("smoother, slower export");
    if (mapRefreshInterval >= 0.4)
        return QStringLiteral("faster export");
    return QString();
}

QString ExportDialogState::plateCountText() const
{
    const size_t n = inputs.plateTracks.size();
    size_t k = 0;
    for (const PlateTrack &t : inputs.plateTracks)
        k += t.keyframes.size();
    // For example one track with three keyframes gives "(1 plate, 3 keyframes)"; only the plate
    // count is made singular.
    return QStringLiteral("(%1 plate%2, %3 keyframes)")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"))
        .arg(k);
}

QString ExportDialogState::lutText() const
{
    if (!inputs.activeLUT)
        return QString();
    // Built by concatenation: QString::arg would read the superscript three as a digit.
    return QStringLiteral("(") + inputs.activeLUT->name + QStringLiteral(", ") +
           QString::number(inputs.activeLUT->dimension) + QStringLiteral("³)");
}

QString ExportDialogState::blurHint() const
{
    // Checked before the range, so an event without plates never gets the range hint.
    if (inputs.plateTracks.empty())
        return QStringLiteral("Mark plates in the viewer first using the plate marker tool");
    if (!hasPlatesInRange())
        return QStringLiteral("No marked plates fall within the selected in/out range");
    return QString();
}

QString ExportDialogState::lutHint() const
{
    if (!inputs.activeLUT)
        return QStringLiteral("Load a LUT in the viewer first using the color grade button");
    if (inputs.lutBypassed)
        return QStringLiteral("LUT is currently bypassed in the viewer");
    return QString();
}

bool ExportDialogState::includeAudioEnabled() const
{
    return inputs.audioMix && SoundtrackMix::hasSound(*inputs.audioMix);
}

QString ExportDialogState::audioHint() const
{
    if (!includeAudioEnabled())
        return QStringLiteral("Add music, a voice-over or a sound effect in the audio panel first");
    return QString();
}

void ExportDialogState::setRange(std::optional<MediaTime> in, std::optional<MediaTime> out)
{
    exportInPoint = in;
    exportOutPoint = out;
    // A range change can only turn the blur off; bringing plates back into range leaves it off
    // until the user switches it on.
    if (!hasPlatesInRange())
        blurLicensePlates = false;
}

ExportConfiguration ExportDialogState::configuration() const
{
    ExportConfiguration c;
    c.inPoint = exportInPoint;
    c.outPoint = exportOutPoint;
    c.burnTelemetryBar = burnTelemetryBar;
    c.burnGMeter = burnGMeter;
    c.burnZBounce = burnZBounce;
    c.burnEnergyBar = burnEnergyBar;
    c.burnMap = burnMap;
    c.mapFadeEdges = mapFadeEdges;
    c.mapRefreshInterval = mapRefreshInterval;
    c.burnTimestamp = burnTimestamp;
    c.timestampFormat = timestampFormat;
    c.speedUnit = exportSpeedUnit;
    c.blurLicensePlates = blurLicensePlates;
    // The tracks go into the record even when the blur is off.
    c.plateTracks = inputs.plateTracks;
    c.burnPromoBadge = burnPromoBadge;
    c.burnHUD = burnHUD;
    // The LUT is included only while bakeLUT is set; the bypass flag is not looked at again here.
    if (bakeLUT)
        c.activeLUT = inputs.activeLUT;
    // Needs both the user's switch and a mix that still has sound.
    if (includeAudio && includeAudioEnabled())
        c.audioMix = inputs.audioMix;
    c.cameras = cameras;
    // The chosen list stays in the state for the next "Choose…" but leaves the record in the other
    // modes.
    if (cameras.mode != ExportCameraMode::chosen)
        c.cameras.chosen.clear();
    return c;
}

ExportConfiguration ExportDialogState::saveSettingsAndExport(UserDefaults &defaults) const
{
    const ExportConfiguration c = configuration();
    // Stores from the built record, so what is saved matches exactly what is exported.
    ExportSettings::store(defaults, c, bakeLUT);
    return c;
}

ExportRangeTimeline ExportRangeTimeline::make(const MediaTime &duration, double width)
{
    const double d = duration.isNumeric() ? duration.seconds() : 0.0;
    // The 0.0001 s floor keeps the divisions by durationSeconds below finite for an empty or
    // non-numeric duration.
    return ExportRangeTimeline{d > 0.0001 ? d : 0.0001, width};
}

double ExportRangeTimeline::x(const MediaTime &t) const
{
    const double s = t.isNumeric() ? t.seconds() : 0.0;
    // Example: width 600, D 60 s and t 15 s give x 150; times past D are not clamped and land
    // beyond the strip.
    return width * s / durationSeconds;
}

QRectF ExportRangeTimeline::segmentBlock(const EditSegment &segment, const MediaTime &duration) const
{
    const double s = segment.startTime.isNumeric() ? segment.startTime.seconds() : 0.0;
    const MediaTime end = segment.endTime.value_or(duration);
    const double e = end.isNumeric() ? end.seconds() : 0.0;
    const double x0 = width * s / durationSeconds;
    double w = width * (e / durationSeconds - s / durationSeconds);
    // The negated test also catches NaN, so every block is at least 2 wide and stays visible.
    if (!(w > 2))
        w = 2;
    return QRectF(x0, 6, w, 48);
}

std::vector<QRectF> ExportRangeTimeline::segmentBlocks(const std::vector<EditSegment> &segments,
                                                       const MediaTime &duration) const
{
    const double end = duration.isNumeric() ? duration.seconds() : 0.0;
    std::vector<QRectF> blocks;
    double position = 0;
    for (const EditSegment &segment : segments) {
        // Speeds at or below 0.01 are raised to 0.01, so the division below never uses zero or a
        // negative speed.
        const double speed = segment.speed > 0.01f ? double(segment.speed) : 0.01;
        const double s = segment.startTime.isNumeric() ? segment.startTime.seconds() : 0.0;
        double length = 0;
        // Example: a first segment 0–10 s at speed 2 takes 5 s of timeline, so the next block
        // starts at x = W·5/D.
        if (segment.endTime && segment.endTime->isNumeric())
            length = std::max(segment.endTime->seconds() - s, 0.0) / speed;
        else
            length = std::max(end - position, 0.0);
        const double x0 = width * position / durationSeconds;
        double w = width * length / durationSeconds;
        if (!(w > 2))
            w = 2;
        blocks.emplace_back(x0, 6, w, 48);
        position += length;
    }
    return blocks;
}

std::optional<ExportRangeTimeline::Handle> ExportRangeTimeline::handleAt(QPointF point,
                                                                         std::optional<MediaTime> in,
                                                                         std::optional<MediaTime> out,
                                                                         const MediaTime &duration) const
{
    // The pointer band runs from 10 above the strip's top to y 70.
    if (point.y() < -10 || point.y() > 70)
        return std::nullopt;
    auto near = [&](double x) { return point.x() >= x - 12 && point.x() <= x + 12; };
    // Out is tested first, so where the handles overlap, e.g. both at x 100 and a press at 105,
    // the Out handle is picked.
    if (near(outHandleX(out, duration)))
        return Handle::out;
    if (near(inHandleX(in)))
        return Handle::in;
    return std::nullopt;
}

MediaTime ExportRangeTimeline::dragTime(double locationX) const
{
    // Clamped to the strip; a zero-width strip gives time zero.
    const double x = std::max(std::min(locationX, width), 0.0);
    return MediaTime::fromSeconds(width > 0 ? durationSeconds * x / width : 0.0);
}

double ExportRangeTimeline::inHandleX(std::optional<MediaTime> in) const
{
    return in ? x(*in) : 0.0;
}

double ExportRangeTimeline::outHandleX(std::optional<MediaTime> out, const MediaTime &duration) const
{
    return x(out.value_or(duration));
}

double ExportRangeTimeline::leftDimWidth(std::optional<MediaTime> in) const
{
    if (!in)
        return 0;
    // A negative In position is clamped, so the dimmed width is never negative.
    return std::max(0.0, x(*in));
}

double ExportRangeTimeline::rightDimWidth(std::optional<MediaTime> out) const
{
    if (!out)
        return 0;
    // An Out beyond the strip's end gives no dimmed width rather than a negative one.
    return std::max(0.0, width - x(*out));
}

int ExportRangeTimeline::thumbnailCopies(double blockWidth)
{
    // One copy per 256/3 points, rounded up, at least one: a 200-wide block gives 200/85.33 =
    // 2.34, so 3 copies.
    return std::max(1, int(std::ceil(blockWidth / (256.0 / 3.0))));
}

QColor ExportRangeTimeline::cameraLabelColor(const QString &label, const QColor &leftPillarColor)
{
    // The colour comes from the shared camera table, with the left pillar's colour passed on.
    return CameraTable::colour(label, leftPillarColor);
}
