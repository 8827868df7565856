#include "telemetry/MomentDetector.h"

#include "model/CameraTable.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

constexpr double kGravity = 9.80665;
constexpr double kKmhPerMs = 3.6;
// Windows over which the heading's and the steering wheel's rates are taken: long enough that
// one sample's rounding does not make a rate, short enough to keep a swerve's peak.
constexpr double kHeadingWindow = 0.3;
constexpr double kSteeringWindow = 0.2;
// A moment's peak is the middle of the stretch within this fraction of its strongest value, so
// a steady stretch peaks in its middle rather than at its first sample.
constexpr double kPeakShare = 0.9;

const QString kFront = CameraTable::label(Camera::front);
const QString kRear = CameraTable::label(Camera::rear);
const QString kLeftRepeater = CameraTable::label(Camera::leftRepeater);
const QString kRightRepeater = CameraTable::label(Camera::rightRepeater);

// The samples a rate can be taken from, split where time jumps by more than the gap allows; the
// values the moments need are read out once into plain arrays.
struct Run {
    std::vector<double> time;    // seconds
    std::vector<double> speed;   // m/s
    std::vector<double> kmh;     // the speed as the sample gives it
    std::vector<double> heading; // degrees
    std::vector<double> wheel;   // steering-wheel degrees
    std::vector<uint8_t> brake;
    std::vector<std::optional<TelemetrySample::AutopilotState>> autopilot;
    size_t size() const { return time.size(); }
};

// Hands every sample of a drive, in order, to `take`.
using SampleWalk = std::function<void(const std::function<void(const TelemetrySample &)> &take)>;

std::vector<Run> cleanRuns(const SampleWalk &walk, size_t count, double maxGap)
{
    bool hasPositions = false;
    walk([&hasPositions](const TelemetrySample &s) {
        hasPositions = hasPositions || s.latitude != 0 || s.longitude != 0;
    });
    std::vector<Run> runs;
    double lastTime = 0;
    bool any = false;
    size_t index = 0;
    walk([&](const TelemetrySample &s) {
        const size_t left = count - std::min(count, index++);
        if (!std::isfinite(s.speedKMH) || !std::isfinite(s.heading) || !std::isfinite(s.steeringAngle) ||
            s.speedKMH < 0)
            return;
        if (hasPositions && s.latitude == 0 && s.longitude == 0)
            return; // a dropout among real positions: whatever else it carries is suspect
        const double t = s.time.seconds();
        if (!std::isfinite(t))
            return;
        if (any && t <= lastTime)
            return; // out of order or repeated
        if (!any || t - lastTime > maxGap) {
            Run &run = runs.emplace_back();
            for (std::vector<double> *column : {&run.time, &run.speed, &run.kmh, &run.heading, &run.wheel})
                column->reserve(left);
            run.brake.reserve(left);
            run.autopilot.reserve(left);
        }
        Run &run = runs.back();
        run.time.push_back(t);
        run.speed.push_back(s.speedKMH / 3.6);
        run.kmh.push_back(s.speedKMH);
        run.heading.push_back(s.heading);
        run.wheel.push_back(s.steeringAngle);
        run.brake.push_back(s.brakeApplied);
        run.autopilot.push_back(s.autopilotState);
        lastTime = t;
        any = true;
    });
    return runs;
}

// Degrees from a to b the short way round, in (-180, 180].
double headingChange(double a, double b)
{
    double d = std::fmod(b - a, 360.0);
    if (d > 180)
        d -= 360;
    if (d <= -180)
        d += 360;
    return d;
}

// One window's measure: where it lies and how strong it is (signed where a side matters).
struct Window {
    double from = 0;
    double to = 0;
    double value = 0;
    bool qualifies = false;
    bool plausible = true;
};

// Windows of at least `length` seconds starting at each sample of a run; `measure` fills value,
// qualifies and plausible from the indices of the first and last sample.
template <typename Measure> std::vector<Window> windows(const Run &run, double length, Measure measure)
{
    std::vector<Window> out;
    out.reserve(run.size());
    const std::vector<double> &time = run.time;
    size_t j = 0;
    for (size_t i = 0; i < run.size(); ++i) {
        j = std::max(j, i + 1);
        while (j < run.size() && time[j] - time[i] < length)
            ++j;
        if (j >= run.size())
            break;
        Window w;
        w.from = time[i];
        w.to = time[j];
        measure(i, j, w);
        out.push_back(w);
    }
    return out;
}

// Groups of consecutive qualifying windows, each made a moment. A group that holds an
// implausible window (a glitch) gives nothing.
template <typename Make> void collect(const std::vector<Window> &ws, Make make)
{
    size_t i = 0;
    while (i < ws.size()) {
        if (!ws[i].qualifies) {
            ++i;
            continue;
        }
        size_t end = i;
        bool plausible = true;
        while (end < ws.size() && ws[end].qualifies) {
            plausible = plausible && ws[end].plausible;
            ++end;
        }
        // A glitch next to the group taints it too: the qualifying windows may be its edges.
        if (i > 0 && !ws[i - 1].plausible)
            plausible = false;
        if (end < ws.size() && !ws[end].plausible)
            plausible = false;
        if (plausible) {
            double strongest = 0;
            for (size_t k = i; k < end; ++k)
                strongest = std::max(strongest, std::abs(ws[k].value));
            double sum = 0;
            int count = 0;
            double signedPeak = 0;
            for (size_t k = i; k < end; ++k) {
                if (std::abs(ws[k].value) >= kPeakShare * strongest) {
                    sum += (ws[k].from + ws[k].to) / 2;
                    ++count;
                }
                if (std::abs(ws[k].value) == strongest)
                    signedPeak = ws[k].value;
            }
            make(ws[i].from, sum / std::max(count, 1), ws[end - 1].to, signedPeak);
        }
        i = end;
    }
}

// Joins moments of one kind closer than `join` seconds: the stronger one names the result.
std::vector<Moment> joinClose(std::vector<Moment> list, double join)
{
    std::sort(list.begin(), list.end(), [](const Moment &a, const Moment &b) { return a.start < b.start; });
    std::vector<Moment> out;
    for (Moment &m : list) {
        if (!out.empty() && m.start - out.back().end < join) {
            Moment &kept = out.back();
            const double start = std::min(kept.start, m.start);
            const double end = std::max(kept.end, m.end);
            if (std::abs(m.severity) > std::abs(kept.severity))
                kept = m;
            kept.start = start;
            kept.end = end;
            continue;
        }
        out.push_back(std::move(m));
    }
    return out;
}

Moment make(MomentKind kind, double start, double peak, double end, double severity, MomentUnit unit,
            const QString &camera)
{
    Moment m;
    m.kind = kind;
    m.start = start;
    m.peak = peak;
    m.end = end;
    m.severity = severity;
    m.unit = unit;
    m.camera = camera;
    m.text = momentKindName(kind);
    return m;
}

} // namespace

std::array<MomentKind, kMomentKindCount> allMomentKinds()
{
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
    return {};
}

QString momentKindKey(MomentKind kind)
{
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
        return 1.25;
    case MomentSensitivity::normal:
        return 1.0;
    case MomentSensitivity::high:
        return 0.8;
    }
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
            passes = m.unit == MomentUnit::degreesPerSecond ? size >= t.steeringRate
                                                            : size >= t.lateralAcceleration;
            break;
        case MomentKind::suddenStop:
            passes = size * kKmhPerMs >= t.stopFromSpeed;
            break;
        case MomentKind::autopilotOff:
        case MomentKind::saved:
        case MomentKind::sentry:
            break;
        }
        if (passes)
            out.push_back(m);
    }
    return out;
}

namespace
{

std::vector<Moment> momentsIn(const std::vector<Run> &runs, const MomentThresholds &t,
                              const std::optional<SaveMark> &save)
{
    std::vector<Moment> braking, accelerating, swerves, handOvers, stops;

    for (const Run &run : runs) {
        // Braking and acceleration from the speed's change.
        const auto speedRate = [&](double length, double sign, double threshold) {
            return windows(run, length, [&](size_t a, size_t b, Window &w) {
                const double rate = (run.speed[b] - run.speed[a]) / (w.to - w.from);
                w.value = sign * rate;
                w.plausible = std::abs(rate) <= t.maxPlausibleRate;
                w.qualifies = w.value >= threshold;
            });
        };
        collect(speedRate(t.brakingSeconds, -1, t.brakingRate), [&](double s, double p, double e, double v) {
            braking.push_back(
                make(MomentKind::hardBraking, s, p, e, v, MomentUnit::metresPerSecondSquared, kFront));
        });
        collect(speedRate(t.accelerationSeconds, 1, t.accelerationRate),
                [&](double s, double p, double e, double v) {
                    accelerating.push_back(make(MomentKind::hardAcceleration, s, p, e, v,
                                                MomentUnit::metresPerSecondSquared, kRear));
                });

        // Swerves: the lateral acceleration from the heading's turn, and the steering wheel's rate.
        // Positive values turn right (heading clockwise, wheel to the right).
        const auto side = [](double value) { return value >= 0 ? kRightRepeater : kLeftRepeater; };
        // One list of windows at a time: a day of telemetry makes each some 100 MB.
        {
            const auto lateral = windows(run, kHeadingWindow, [&](size_t a, size_t b, Window &w) {
                const double rate = headingChange(run.heading[a], run.heading[b]) / (w.to - w.from); // °/s
                const double speed = std::min(run.speed[a], run.speed[b]);
                w.value = speed * rate * M_PI / 180;
                w.plausible = std::abs(rate) <= t.maxPlausibleHeadingRate;
                w.qualifies =
                    speed * kKmhPerMs >= t.lateralMinSpeed && std::abs(w.value) >= t.lateralAcceleration;
            });
            collect(lateral, [&](double s, double p, double e, double v) {
                swerves.push_back(make(MomentKind::swerve, s, p, e, std::abs(v),
                                       MomentUnit::metresPerSecondSquared, side(v)));
            });
        }
        const auto steering = windows(run, kSteeringWindow, [&](size_t a, size_t b, Window &w) {
            const double rate = (run.wheel[b] - run.wheel[a]) / (w.to - w.from);
            const double speed = std::min(run.speed[a], run.speed[b]);
            w.value = rate;
            w.plausible = std::abs(rate) <= t.maxPlausibleSteeringRate;
            w.qualifies = speed * kKmhPerMs >= t.steeringMinSpeed && std::abs(rate) >= t.steeringRate;
        });
        std::vector<Moment> byWheel;
        collect(steering, [&](double s, double p, double e, double v) {
            byWheel.push_back(
                make(MomentKind::swerve, s, p, e, std::abs(v), MomentUnit::degreesPerSecond, side(v)));
        });
        // A swerve seen by both keeps the lateral acceleration, the measure of what the car did.
        for (Moment &m : byWheel) {
            const bool seen = std::any_of(swerves.begin(), swerves.end(), [&](const Moment &o) {
                return o.start - t.joinSeconds < m.end && m.start < o.end + t.joinSeconds;
            });
            if (!seen)
                swerves.push_back(std::move(m));
        }

        for (size_t i = 1; i < run.size(); ++i) {
            const double ta = run.time[i - 1], tb = run.time[i];
            // Autopilot hands over: an engaged state followed by none while moving.
            if (run.autopilot[i - 1] && *run.autopilot[i - 1] != TelemetrySample::AutopilotState::none &&
                run.autopilot[i] == TelemetrySample::AutopilotState::none &&
                run.kmh[i] >= t.autopilotMinSpeed) {
                Moment m = make(MomentKind::autopilotOff, ta, tb, tb, run.speed[i],
                                MomentUnit::metresPerSecond, kFront);
                if (run.brake[i - 1] || run.brake[i])
                    m.text = QStringLiteral("Autopilot Off (Brake)");
                handOvers.push_back(std::move(m));
            }
            // A sudden stop: standing within a few seconds of driving fast.
            if (run.kmh[i] <= t.stopToSpeed && run.kmh[i - 1] > t.stopToSpeed) {
                double fastest = 0;
                double lastFast = -1;
                for (size_t k = i; k-- > 0;) {
                    if (tb - run.time[k] > t.stopWithinSeconds)
                        break;
                    fastest = std::max(fastest, run.kmh[k]);
                    if (lastFast < 0 && run.kmh[k] >= t.stopFromSpeed)
                        lastFast = run.time[k];
                }
                // Falling from speed faster than a car can brake is a glitch of the reading.
                const double lastFastSpeed = t.stopFromSpeed / kKmhPerMs;
                const bool plausible =
                    lastFast >= 0 &&
                    (lastFastSpeed - run.speed[i]) / std::max(tb - lastFast, 1e-6) <= t.maxPlausibleRate;
                if (plausible)
                    stops.push_back(make(MomentKind::suddenStop, lastFast, tb, tb, fastest / kKmhPerMs,
                                         MomentUnit::metresPerSecond, kFront));
            }
        }
    }

    std::vector<Moment> all;
    for (std::vector<Moment> *list : {&braking, &accelerating, &swerves, &handOvers, &stops})
        for (Moment &m : joinClose(std::move(*list), t.joinSeconds))
            all.push_back(std::move(m));

    if (save && std::isfinite(save->seconds)) {
        const MomentKind kind =
            MomentDetector::isSentryReason(save->reason) ? MomentKind::sentry : MomentKind::saved;
        Moment m = make(kind, save->seconds, save->seconds, save->seconds, 0, MomentUnit::none, kFront);
        m.text = MomentDetector::saveReasonText(save->reason);
        all.push_back(std::move(m));
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Moment &a, const Moment &b) { return a.peak < b.peak; });
    return all;
}

} // namespace

std::vector<Moment> MomentDetector::find(const std::vector<TelemetrySample> &samples,
                                         const std::optional<SaveMark> &save) const
{
    const SampleWalk walk = [&samples](const std::function<void(const TelemetrySample &)> &take) {
        for (const TelemetrySample &s : samples)
            take(s);
    };
    return momentsIn(cleanRuns(walk, samples.size(), m_thresholds.maxGapSeconds), m_thresholds, save);
}

std::vector<Moment> MomentDetector::find(const TelemetryTrack &track,
                                         const std::optional<SaveMark> &save) const
{
    const SampleWalk walk = [&track](const std::function<void(const TelemetrySample &)> &take) {
        track.forEachSample(take);
    };
    return momentsIn(cleanRuns(walk, track.sampleCount(), m_thresholds.maxGapSeconds), m_thresholds, save);
}

QString MomentDetector::saveReasonText(const QString &reason)
{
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
    return reason.startsWith(QLatin1String("sentry"));
}

QString MomentDetector::severityText(const Moment &moment)
{
    switch (moment.unit) {
    case MomentUnit::metresPerSecondSquared:
        return QStringLiteral("%1 g").arg(std::abs(moment.severity) / kGravity, 0, 'f', 2);
    case MomentUnit::metresPerSecond:
        return QStringLiteral("at %1 km/h").arg(std::lround(moment.severity * kKmhPerMs));
    case MomentUnit::degreesPerSecond:
        return QStringLiteral("%1°/s").arg(std::lround(std::abs(moment.severity)));
    case MomentUnit::none:
        break;
    }
    return {};
}
