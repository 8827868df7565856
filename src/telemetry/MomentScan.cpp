#include "telemetry/MomentScan.h"

#include "model/CameraTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace moment_scan
{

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

// Degrees from a to b the short way round, in (-180, 180].
inline double headingChange(double a, double b)
{
    double d = b - a;
    if (!(std::abs(d) < 360.0)) // fmod leaves a smaller value as it is
        d = std::fmod(d, 360.0);
    if (d > 180)
        d -= 360;
    if (d <= -180)
        d += 360;
    return d;
}

// Positive values turn right (heading clockwise, wheel to the right).
const QString &side(double value)
{
    return value >= 0 ? kRightRepeater : kLeftRepeater;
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

} // namespace moment_scan

MomentScan::WindowStream MomentScan::makeStream(Measure measure, double seconds)
{
    // At least the smallest positive double: times only grow, so no window then ends at its own
    // first sample, and the windows that end at a sample are found without counting samples. A
    // length that is not positive still makes windows from each sample to the next.
    return WindowStream{measure, std::max(seconds, std::numeric_limits<double>::denorm_min()), 0, Groups{},
                        QuietLimits{}};
}

MomentScan::MomentScan(const MomentThresholds &thresholds, bool hasPositions)
    : m_t(thresholds), m_hasPositions(hasPositions),
      m_streams{makeStream(Measure::braking, thresholds.brakingSeconds),
                makeStream(Measure::acceleration, thresholds.accelerationSeconds),
                makeStream(Measure::lateral, moment_scan::kHeadingWindow),
                makeStream(Measure::steering, moment_scan::kSteeringWindow)}
{
    // Half of each limit: a change that small over a window's seconds stays below the limit
    // however its rate is rounded. A limit that is not positive leaves no window quiet.
    const auto half = [](double limit) { return limit > 0 ? limit / 2 : -1.0; };
    const auto halfOfBoth = [&half](double a, double b) { return a > 0 && b > 0 ? half(std::min(a, b)) : -1.0; };
    m_quiet.braking = halfOfBoth(m_t.brakingRate, m_t.maxPlausibleRate);
    m_quiet.acceleration = halfOfBoth(m_t.accelerationRate, m_t.maxPlausibleRate);
    m_quiet.heading = half(m_t.maxPlausibleHeadingRate);
    m_quiet.lateral = half(m_t.lateralAcceleration) * 180 / M_PI;
    m_quiet.steeringGlitch = half(m_t.maxPlausibleSteeringRate);
    m_quiet.steering = halfOfBoth(m_t.steeringRate, m_t.maxPlausibleSteeringRate);
    for (WindowStream &stream : m_streams)
        stream.quiet = m_quiet;
}

void MomentScan::add(const TelemetrySample &s)
{
    if (!std::isfinite(s.speedKMH) || !std::isfinite(s.heading) || !std::isfinite(s.steeringAngle) ||
        s.speedKMH < 0)
        return;
    if (m_hasPositions && s.latitude == 0 && s.longitude == 0)
        return; // a dropout among real positions: whatever else it carries is suspect
    const double t = s.time.seconds();
    if (!std::isfinite(t))
        return;
    if (m_any && t <= m_lastTime)
        return; // out of order or repeated
    if (m_any && t - m_lastTime > m_t.maxGapSeconds)
        endRun(); // no rate is taken across the gap
    m_any = true;
    m_lastTime = t;

    if (m_runSize - m_firstIndex == m_points.size()) [[unlikely]]
        grow();
    Point &p = m_points[m_runSize & m_mask];
    p.time = t;
    p.kmh = s.speedKMH;
    p.speed = s.speedKMH / moment_scan::kKmhPerMs;
    p.heading = s.heading;
    p.wheel = s.steeringAngle;
    p.brake = s.brakeApplied;
    p.autopilotEngaged = s.autopilotState && *s.autopilotState != TelemetrySample::AutopilotState::none;
    p.autopilotNone = s.autopilotState == TelemetrySample::AutopilotState::none;
    ++m_runSize;
    if (m_runSize - m_measured == kBatch)
        measureBatch();
}

// Measures the samples stored since the last time in one pass: at each sample, the windows of
// every measure that end there and the step from the sample before; then drops what is no longer
// needed.
void MomentScan::measureBatch()
{
    const size_t from = m_measured, to = m_runSize;
    if (from == to)
        return;
    for (size_t n = from; n < to; ++n) {
        const Point &now = at(n);
        advance<Measure::braking>(now);
        advance<Measure::acceleration>(now);
        advance<Measure::lateral>(now);
        advance<Measure::steering>(now);
        if (n == 0)
            continue;
        // The moments a step from one sample to the next makes.
        const Point &before = at(n - 1);
        // Autopilot hands over: an engaged state followed by none while moving.
        if (before.autopilotEngaged && now.autopilotNone && now.kmh >= m_t.autopilotMinSpeed) [[unlikely]]
            handOver(before, now);
        // A sudden stop: standing within a few seconds of driving fast.
        if (now.kmh <= m_t.stopToSpeed && before.kmh > m_t.stopToSpeed) [[unlikely]]
            suddenStop(n);
    }
    m_measured = to;
    // Drops the samples no window still to come starts at and no sudden stop can reach back to
    // (one further back than its seconds ends its look back anyway).
    size_t needed = to - 1; // the latest, the step to the next
    for (const WindowStream &stream : m_streams)
        needed = std::min(needed, stream.next);
    const double latest = at(to - 1).time;
    // The first sample a sudden stop can still reach back to, found by halving (times rise).
    size_t low = m_firstIndex, high = needed;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (latest - at(middle).time > m_t.stopWithinSeconds)
            low = middle + 1;
        else
            high = middle;
    }
    m_firstIndex = low;
}

// Makes room for the run's next sample, at run index m_runSize.
void MomentScan::grow()
{
    std::vector<Point> grown(std::max<size_t>(64, 2 * m_points.size()));
    const size_t mask = grown.size() - 1;
    for (size_t i = m_firstIndex; i < m_runSize; ++i)
        grown[i & mask] = at(i);
    m_points = std::move(grown);
    m_mask = mask;
}

template <MomentScan::Measure measure>
inline void MomentScan::advance(const Point &b)
{
    WindowStream &windows = stream<measure>();
    size_t next = windows.next;
    for (;; ++next) {
        const Point &a = at(next);
        const double seconds = b.time - a.time;
        if (!(seconds >= windows.length))
            break; // at b itself at the latest
        if (quiet<measure>(windows.quiet, a, b, seconds)) [[likely]]
            continue;
        if (const std::optional<Group> group = windows.groups.take(window<measure>(next, a, b)))
            made(measure, *group);
        windows.quiet = windows.groups.idle() ? m_quiet : QuietLimits{};
    }
    windows.next = next;
}

template <MomentScan::Measure measure>
bool MomentScan::quiet(const QuietLimits &limits, const Point &a, const Point &b, double seconds) const
{
    if constexpr (measure == Measure::braking)
        return std::abs(b.speed - a.speed) <= limits.braking * seconds;
    else if constexpr (measure == Measure::acceleration)
        return std::abs(b.speed - a.speed) <= limits.acceleration * seconds;
    else {
        const double slowest = std::min(a.speed, b.speed);
        const bool fastEnough = slowest * moment_scan::kKmhPerMs >=
                                (measure == Measure::lateral ? m_t.lateralMinSpeed : m_t.steeringMinSpeed);
        if constexpr (measure == Measure::lateral) {
            const double turn = std::abs(moment_scan::headingChange(a.heading, b.heading));
            return turn <= limits.heading * seconds && (!fastEnough || slowest * turn <= limits.lateral * seconds);
        } else {
            const double turn = std::abs(b.wheel - a.wheel);
            return turn <= (fastEnough ? limits.steering : limits.steeringGlitch) * seconds;
        }
    }
}

template <MomentScan::Measure measure>
MomentScan::Window MomentScan::window(size_t start, const Point &pa, const Point &pb) const
{
    Window w;
    w.start = start;
    w.from = pa.time;
    w.to = pb.time;
    const double slowest = std::min(pa.speed, pb.speed);
    if constexpr (measure == Measure::braking || measure == Measure::acceleration) {
        const double rate = (pb.speed - pa.speed) / (w.to - w.from);
        const bool braking = measure == Measure::braking;
        w.value = braking ? -rate : rate;
        w.plausible = std::abs(rate) <= m_t.maxPlausibleRate;
        w.qualifies = w.value >= (braking ? m_t.brakingRate : m_t.accelerationRate);
    } else if constexpr (measure == Measure::lateral) {
        const double rate = moment_scan::headingChange(pa.heading, pb.heading) / (w.to - w.from); // °/s
        w.value = slowest * rate * M_PI / 180;
        w.plausible = std::abs(rate) <= m_t.maxPlausibleHeadingRate;
        w.qualifies = slowest * moment_scan::kKmhPerMs >= m_t.lateralMinSpeed &&
                      std::abs(w.value) >= m_t.lateralAcceleration;
    } else {
        const double rate = (pb.wheel - pa.wheel) / (w.to - w.from);
        w.value = rate;
        w.plausible = std::abs(rate) <= m_t.maxPlausibleSteeringRate;
        w.qualifies =
            slowest * moment_scan::kKmhPerMs >= m_t.steeringMinSpeed && std::abs(rate) >= m_t.steeringRate;
    }
    return w;
}

void MomentScan::made(Measure measure, const Group &g)
{
    using moment_scan::make;
    switch (measure) {
    case Measure::braking:
        m_braking.push_back(make(MomentKind::hardBraking, g.start, g.peak, g.end, g.value,
                                 MomentUnit::metresPerSecondSquared, moment_scan::kFront));
        break;
    case Measure::acceleration:
        m_accelerating.push_back(make(MomentKind::hardAcceleration, g.start, g.peak, g.end, g.value,
                                      MomentUnit::metresPerSecondSquared, moment_scan::kRear));
        break;
    case Measure::lateral:
        m_swerves.push_back(make(MomentKind::swerve, g.start, g.peak, g.end, std::abs(g.value),
                                 MomentUnit::metresPerSecondSquared, moment_scan::side(g.value)));
        break;
    case Measure::steering:
        m_runWheelSwerves.push_back(make(MomentKind::swerve, g.start, g.peak, g.end, std::abs(g.value),
                                         MomentUnit::degreesPerSecond, moment_scan::side(g.value)));
        break;
    }
}

void MomentScan::handOver(const Point &before, const Point &now)
{
    Moment m = moment_scan::make(MomentKind::autopilotOff, before.time, now.time, now.time, now.speed,
                                 MomentUnit::metresPerSecond, moment_scan::kFront);
    if (before.brake || now.brake)
        m.text = QStringLiteral("Autopilot Off (Brake)");
    m_handOvers.push_back(std::move(m));
}

void MomentScan::suddenStop(size_t i)
{
    const Point &now = at(i);
    const double tb = now.time;
    double fastest = 0;
    double lastFast = -1;
    for (size_t k = i; k-- > m_firstIndex;) {
        const Point &p = at(k);
        if (tb - p.time > m_t.stopWithinSeconds)
            break;
        fastest = std::max(fastest, p.kmh);
        if (lastFast < 0 && p.kmh >= m_t.stopFromSpeed)
            lastFast = p.time;
    }
    // Falling from speed faster than a car can brake is a glitch of the reading.
    const double lastFastSpeed = m_t.stopFromSpeed / moment_scan::kKmhPerMs;
    const bool plausible =
        lastFast >= 0 && (lastFastSpeed - now.speed) / std::max(tb - lastFast, 1e-6) <= m_t.maxPlausibleRate;
    if (plausible)
        m_stops.push_back(moment_scan::make(MomentKind::suddenStop, lastFast, tb, tb, fastest / moment_scan::kKmhPerMs,
                                            MomentUnit::metresPerSecond, moment_scan::kFront));
}

void MomentScan::endRun()
{
    measureBatch();
    for (WindowStream &stream : m_streams) {
        if (const std::optional<Group> group = stream.groups.close())
            made(stream.measure, *group);
        stream.next = 0;
        stream.quiet = m_quiet;
    }
    // A swerve seen by both keeps the lateral acceleration, the measure of what the car did.
    for (Moment &m : m_runWheelSwerves) {
        const bool seen = std::any_of(m_swerves.begin(), m_swerves.end(), [&](const Moment &o) {
            return o.start - m_t.joinSeconds < m.end && m.start < o.end + m_t.joinSeconds;
        });
        if (!seen)
            m_swerves.push_back(std::move(m));
    }
    m_runWheelSwerves.clear();
    m_firstIndex = 0;
    m_runSize = 0;
    m_measured = 0;
}

std::vector<Moment> MomentScan::finish(const std::optional<SaveMark> &save)
{
    endRun();
    std::vector<Moment> all;
    for (std::vector<Moment> *list : {&m_braking, &m_accelerating, &m_swerves, &m_handOvers, &m_stops})
        for (Moment &m : moment_scan::joinClose(std::move(*list), m_t.joinSeconds))
            all.push_back(std::move(m));

    if (save && std::isfinite(save->seconds)) {
        const MomentKind kind =
            MomentDetector::isSentryReason(save->reason) ? MomentKind::sentry : MomentKind::saved;
        Moment m = moment_scan::make(kind, save->seconds, save->seconds, save->seconds, 0, MomentUnit::none,
                                     moment_scan::kFront);
        m.text = MomentDetector::saveReasonText(save->reason);
        all.push_back(std::move(m));
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Moment &a, const Moment &b) { return a.peak < b.peak; });
    return all;
}

std::optional<MomentScan::Group> MomentScan::Groups::take(const Window &window)
{
    // The window before this one, a run's windows being one per starting sample.
    const bool afterGlitch = window.start > 0 && m_lastImplausible == window.start - 1;
    if (!window.plausible)
        m_lastImplausible = window.start;
    if (window.qualifies) {
        if (m_open.empty())
            m_openPlausible = !afterGlitch; // a glitch next to the group taints it too
        m_openPlausible = m_openPlausible && window.plausible;
        m_open.push_back(window);
        return std::nullopt;
    }
    std::optional<Group> out;
    if (!m_open.empty()) {
        if (m_openPlausible && window.plausible)
            out = made();
        m_open.clear();
    }
    return out;
}

std::optional<MomentScan::Group> MomentScan::Groups::close()
{
    std::optional<Group> out;
    if (!m_open.empty() && m_openPlausible)
        out = made();
    m_open.clear();
    m_openPlausible = true;
    m_lastImplausible = std::numeric_limits<size_t>::max();
    return out;
}

MomentScan::Group MomentScan::Groups::made() const
{
    double strongest = 0;
    for (const Window &w : m_open)
        strongest = std::max(strongest, std::abs(w.value));
    double sum = 0;
    int count = 0;
    double signedPeak = 0;
    for (const Window &w : m_open) {
        if (std::abs(w.value) >= moment_scan::kPeakShare * strongest) {
            sum += (w.from + w.to) / 2;
            ++count;
        }
        if (std::abs(w.value) == strongest)
            signedPeak = w.value;
    }
    return Group{m_open.front().from, sum / std::max(count, 1), m_open.back().to, signedPeak};
}
