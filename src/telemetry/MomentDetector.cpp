/*
 * Holds the names, keys, units and search words of the moment kinds, the sensitivity scaling of
 * thresholds, and the detector's entry points. MomentDetector::find feeds samples, from a vector
 * or a TelemetryTrack, one by one into a MomentScan through a shared helper. The scan's finish
 * then adds the save mark. MomentPreferences::filter later keeps only the enabled kinds whose
 * severity reaches the thresholds of the chosen sensitivity. The text helpers turn a moment's
 * severity and the car's save reason into labels.
 */
#include "telemetry/MomentDetector.h"

#include "telemetry/MomentScan.h"

#include <algorithm>
#include <cmath>

namespace
{

// Standard gravity, used to show m/s² severities in g. kKmhPerMs turns m/s into km/h for display
// and for the stop threshold.
constexpr double kGravity = 9.80665;
constexpr double kKmhPerMs = 3.6;

// Walks every sample into the scan; `hasPositions`: whether any sample has a position.
template <typename ForEach>
std::vector<Moment> scanned(ForEach forEach, bool hasPositions, const MomentThresholds &thresholds,
                            const std::optional<SaveMark> &save)
{
    // forEach receives a callable taking one sample, so the vector path and the track path drive
    // the same scan.
    MomentScan scan(thresholds, hasPositions);
    forEach([&scan](const TelemetrySample &s) { scan.add(s); });
    return scan.finish(save);
}

} // namespace

std::array<MomentKind, kMomentKindCount> allMomentKinds()
{
    // Seven kinds, and momentKindFromKey searches them in this order.
    return {MomentKind::hardBraking,  MomentKind::hardAcceleration, MomentKind::swerve,
            MomentKind::autopilotOff, MomentKind::suddenStop,       MomentKind::saved,
            MomentKind::sentry};
}

QString momentKindName(MomentKind kind)
{
    switch (kind) {
    case MomentKind::hardBraking:
        return QStringLiteral("Hard Braking");
    case MomentKind::hardAcceleration:
        return QStringLiteral("Hard Acceleration");
    case MomentKind::swerve:
        return QStringLiteral("Swerve");
    case MomentKind::autopilotOff:
        return QStringLiteral("Autopilot Off");
    case MomentKind::suddenStop:
        return QStringLiteral("Sudden Stop");
    case MomentKind::saved:
        return QStringLiteral("Saved");
    case MomentKind::sentry:
        return QStringLiteral("Sentry");
    }
    // Reached only for a value outside the enumerators, and gives empty text.
    return {};
}

QString momentKindKey(MomentKind kind)
{
    // The keys are distinct, so momentKindFromKey maps each one back to its kind, and an unknown
    // key gives none.
    switch (kind) {
    case MomentKind::hardBraking:
        return QStringLiteral("hardBraking");
    case MomentKind::hardAcceleration:
        return QStringLiteral("hardAcceleration");
    case MomentKind::swerve:
        return QStringLiteral("swerve");
    case MomentKind::autopilotOff:
        return QStringLiteral("autopilotOff");
    case MomentKind::suddenStop:
        return QStringLiteral("suddenStop");
    case MomentKind::saved:
        return QStringLiteral("saved");
    case MomentKind::sentry:
        return QStringLiteral("sentry");
    }
    return {};
}

QString momentUnitText(MomentUnit unit)
{
    switch (unit) {
    case MomentUnit::none:
        // none has empty text, so momentUnitFromText of an empty string gives none rather than
        // failing.
        return {};
    case MomentUnit::metresPerSecondSquared:
        return QStringLiteral("m/s²");
    case MomentUnit::degreesPerSecond:
        return QStringLiteral("°/s");
    case MomentUnit::metresPerSecond:
        return QStringLiteral("m/s");
    }
    return {};
}

std::optional<MomentUnit> momentUnitFromText(const QString &text)
{
    // An exact, case-sensitive match against each unit's text. Any other spelling, such as m/s2,
    // gives nullopt.
    for (MomentUnit unit : {MomentUnit::none, MomentUnit::metresPerSecondSquared,
                            MomentUnit::degreesPerSecond, MomentUnit::metresPerSecond})
        if (momentUnitText(unit) == text)
            return unit;
    return std::nullopt;
}

std::optional<MomentKind> momentKindFromKey(const QString &key)
{
    for (MomentKind kind : allMomentKinds())
        if (momentKindKey(kind) == key)
            return kind;
    return std::nullopt;
}

QStringList momentKindSearchWords(MomentKind kind)
{
    switch (kind) {
    case MomentKind::hardBraking:
        // hard is listed under both braking and acceleration, so a search for it matches both
        // kinds.
        return {QStringLiteral("braking"), QStringLiteral("brake"), QStringLiteral("hard"),
                QStringLiteral("hard braking")};
    case MomentKind::hardAcceleration:
        return {QStringLiteral("acceleration"), QStringLiteral("hard"), QStringLiteral("hard acceleration")};
    case MomentKind::swerve:
        return {QStringLiteral("swerve")};
    case MomentKind::autopilotOff:
        return {QStringLiteral("autopilot"), QStringLiteral("autopilot off")};
    case MomentKind::suddenStop:
        return {QStringLiteral("stop"), QStringLiteral("sudden"), QStringLiteral("sudden stop")};
    case MomentKind::saved:
        return {QStringLiteral("saved")};
    case MomentKind::sentry:
        return {QStringLiteral("sentry")};
    }
    return {};
}

MomentThresholds MomentThresholds::scaled(double factor) const
{
    // A copy with the five rate and speed thresholds multiplied. Fields not listed here are copied
    // unchanged.
    MomentThresholds t = *this;
    t.brakingRate *= factor;
    t.accelerationRate *= factor;
    t.lateralAcceleration *= factor;
    t.steeringRate *= factor;
    t.stopFromSpeed *= factor;
    return t;
}

double momentSensitivityFactor(MomentSensitivity sensitivity)
{
    switch (sensitivity) {
    case MomentSensitivity::low:
        // A factor above 1 raises every scaled threshold, so fewer moments pass. low multiplies
        // each threshold by 1.25 and high by 0.8.
        return 1.25;
    case MomentSensitivity::normal:
        return 1.0;
    case MomentSensitivity::high:
        return 0.8;
    }
    // An unknown value acts as normal.
    return 1.0;
}

QString momentSensitivityName(MomentSensitivity sensitivity)
{
    switch (sensitivity) {
    case MomentSensitivity::low:
        return QStringLiteral("Low");
    case MomentSensitivity::normal:
        return QStringLiteral("Normal");
    case MomentSensitivity::high:
        return QStringLiteral("High");
    }
    return {};
}

MomentThresholds MomentPreferences::thresholds() const
{
    return MomentThresholds{}.scaled(momentSensitivityFactor(sensitivity));
}

std::vector<Moment> MomentPreferences::filter(const std::vector<Moment> &all) const
{
    const MomentThresholds t = thresholds();
    std::vector<Moment> out;
    // Disabled kinds are dropped first. The rest are compared by the magnitude of their severity,
    // so a negative severity counts by its size.
    for (const Moment &m : all) {
        if (!isEnabled(m.kind))
            continue;
        const double size = std::abs(m.severity);
        bool passes = true;
        switch (m.kind) {
        case MomentKind::hardBraking:
            passes = size >= t.brakingRate;
            break;
        case MomentKind::hardAcceleration:
            passes = size >= t.accelerationRate;
            break;
        case MomentKind::swerve:
            // A swerve carries either a steering rate in °/s or a lateral acceleration, and is
            // compared with the threshold of its own unit.
            passes = m.unit == MomentUnit::degreesPerSecond ? size >= t.steeringRate
                                                            : size >= t.lateralAcceleration;
            break;
        case MomentKind::suddenStop:
            // The stop's severity is a speed in m/s compared in km/h. For example, 8.5 m/s is 30.6
            // km/h and passes a stopFromSpeed of 30.
            passes = size * kKmhPerMs >= t.stopFromSpeed;
            break;
        case MomentKind::autopilotOff:
        case MomentKind::saved:
        case MomentKind::sentry:
            // These kinds have no threshold, so once enabled they always pass.
            break;
        }
        if (passes)
            out.push_back(m);
    }
    return out;
}

std::vector<Moment> MomentDetector::find(const std::vector<TelemetrySample> &samples,
                                         const std::optional<SaveMark> &save) const
{
    // A sample at exactly 0, 0 counts as having no position.
    const bool hasPositions = std::any_of(samples.begin(), samples.end(), [](const TelemetrySample &s) {
        return s.latitude != 0 || s.longitude != 0;
    });
    return scanned(
        [&samples](const auto &take) {
            for (const TelemetrySample &s : samples)
                take(s);
        },
        hasPositions, m_thresholds, save);
}

std::vector<Moment> MomentDetector::find(const TelemetryTrack &track, const std::optional<SaveMark> &save,
                                         const TelemetryTrack::PartLoader &load) const
{
    // A record has a position exactly when the sample it gives has one.
    if (track.holdsAllDecoded() || !load)
        return scanned([&track](const auto &take) { track.forEachSample(take); }, track.anyPosition(),
                       m_thresholds, save);
    // Otherwise forEachSample also gets load, for the parts the track no longer holds decoded.
    return scanned([&track, &load](const auto &take) { track.forEachSample(load, take); },
                   track.anyPosition(), m_thresholds, save);
}

QString MomentDetector::saveReasonText(const QString &reason)
{
    // Dashcam-button reasons match by prefix and the object-detection reason matches exactly. An
    // empty reason shows as Saved, and any other reason is shown as it stands.
    if (reason.startsWith(QLatin1String("user_interaction_dashcam")))
        return QStringLiteral("Saved with the dashcam button");
    if (reason == QLatin1String("sentry_aware_object_detection"))
        return QStringLiteral("Sentry: object detected");
    if (reason.isEmpty())
        return momentKindName(MomentKind::saved);
    return reason;
}

bool MomentDetector::isSentryReason(const QString &reason)
{
    // Any reason starting with sentry counts, including sentry_aware_object_detection.
    return reason.startsWith(QLatin1String("sentry"));
}

QString MomentDetector::severityText(const Moment &moment)
{
    switch (moment.unit) {
    case MomentUnit::metresPerSecondSquared:
        // The magnitude in g to two decimals, so 4.9 m/s² gives 0.50 g.
        return QStringLiteral("%1 g").arg(std::abs(moment.severity) / kGravity, 0, 'f', 2);
    case MomentUnit::metresPerSecond:
        // Signed and rounded to whole km/h, so 13.9 m/s gives 50.04 and shows as at 50 km/h.
        return QStringLiteral("at %1 km/h").arg(std::lround(moment.severity * kKmhPerMs));
    case MomentUnit::degreesPerSecond:
        return QStringLiteral("%1°/s").arg(std::lround(std::abs(moment.severity)));
    case MomentUnit::none:
        // A moment without a unit gets empty text.
        break;
    }
    return {};
}
