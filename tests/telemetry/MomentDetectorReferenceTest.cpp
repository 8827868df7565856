// The detector's single pass against a plain reading of its contract: the samples that count
// are gathered first, cut into runs at the gaps, and every window of every run is measured in
// full. Over varied generated drives (braking, acceleration, turns, wheel snaps, Autopilot
// hand-overs, stops, gaps, glitches, samples out of order) the two give the same moments, times,
// severities and order.

#include "telemetry/MomentDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace moment_detector_reference_test
{

namespace
{

struct Counted {
    double time = 0;
    double kmh = 0;
    double heading = 0;
    double wheel = 0;
    bool brake = false;
    std::optional<TelemetrySample::AutopilotState> autopilot;
    double speed() const { return kmh / 3.6; }
};

struct RefWindow {
    double from = 0;
    double to = 0;
    double value = 0;
    bool qualifies = false;
    bool plausible = true;
};

// The samples that count, cut into runs where two are further apart than the largest gap.
std::vector<std::vector<Counted>> runsOf(const std::vector<TelemetrySample> &samples, const MomentThresholds &t)
{
    // Positions of 0,0 count as missing only when some sample has a real position; a drive with no
    // positions at all keeps every sample.
    const bool hasPositions = std::any_of(samples.begin(), samples.end(), [](const TelemetrySample &s) {
        return s.latitude != 0 || s.longitude != 0;
    });
    std::vector<std::vector<Counted>> runs;
    for (const TelemetrySample &s : samples) {
        // Samples with a non-finite speed, heading or wheel, a negative speed, or a missing
        // position are dropped before the time check, so a dropped sample never becomes the last
        // time a later sample is compared with.
        if (!std::isfinite(s.speedKMH) || !std::isfinite(s.heading) || !std::isfinite(s.steeringAngle) ||
            s.speedKMH < 0 || (hasPositions && s.latitude == 0 && s.longitude == 0))
            continue;
        const double time = s.time.seconds();
        // Only a time strictly after the last kept one is kept: a repeated sample is dropped, and
        // of a swapped pair only the later time survives (times 1.0, 1.2, 1.1 keep 1.0 and 1.2).
        if (!std::isfinite(time) || (!runs.empty() && time <= runs.back().back().time))
            continue;
        // The first kept sample opens the first run; a new run opens only when the gap is strictly
        // larger than maxGapSeconds, so a gap exactly equal to it stays inside the run.
        if (runs.empty() || time - runs.back().back().time > t.maxGapSeconds)
            runs.emplace_back();
        runs.back().push_back(Counted{time, s.speedKMH, s.heading, s.steeringAngle, s.brakeApplied, s.autopilotState});
    }
    return runs;
}

// Signed shortest turn from a to b in (-180, 180]: from 359 to 1, fmod(-358, 360) is -358, and
// adding 360 gives 2; from 1 to 359 the 358 becomes -2.
double turnBetween(double a, double b)
{
    double d = std::fmod(b - a, 360.0);
    if (d > 180)
        d -= 360;
    if (d <= -180)
        d += 360;
    return d;
}

enum class RefMeasure { braking, acceleration, lateral, steering };

// Braking and acceleration take the speed change in m/s over the window's duration; lateral turns
// the heading rate in °/s into m/s² at the slower end's speed; steering is the wheel's °/s.
// Minimum speeds are compared in km/h through slowest * 3.6.
RefWindow measure(RefMeasure m, const Counted &a, const Counted &b, const MomentThresholds &t)
{
    RefWindow w{a.time, b.time};
    const double slowest = std::min(a.speed(), b.speed());
    if (m == RefMeasure::braking || m == RefMeasure::acceleration) {
        // The duration is always positive, because run times strictly increase and b comes after
        // a.
        const double rate = (b.speed() - a.speed()) / (w.to - w.from);
        // Braking negates the rate so that slowing gives a positive value, which is what
        // brakingRate is compared with; plausibility still uses the unsigned rate.
        w.value = m == RefMeasure::braking ? -rate : rate;
        w.plausible = std::abs(rate) <= t.maxPlausibleRate;
        w.qualifies = w.value >= (m == RefMeasure::braking ? t.brakingRate : t.accelerationRate);
    } else if (m == RefMeasure::lateral) {
        const double rate = turnBetween(a.heading, b.heading) / (w.to - w.from);
        // Centripetal acceleration v·ω: 17°/s at 60 km/h gives 16.67 × 17 × π/180 ≈ 4.9 m/s². A
        // rising heading gives a positive value, which later picks the right camera.
        w.value = slowest * rate * M_PI / 180;
        w.plausible = std::abs(rate) <= t.maxPlausibleHeadingRate;
        w.qualifies = slowest * 3.6 >= t.lateralMinSpeed && std::abs(w.value) >= t.lateralAcceleration;
    } else {
        const double rate = (b.wheel - a.wheel) / (w.to - w.from);
        w.value = rate;
        w.plausible = std::abs(rate) <= t.maxPlausibleSteeringRate;
        w.qualifies = slowest * 3.6 >= t.steeringMinSpeed && std::abs(rate) >= t.steeringRate;
    }
    return w;
}

Moment momentOf(MomentKind kind, double start, double peak, double end, double severity, MomentUnit unit,
                const char *camera)
{
    return Moment{kind, start, peak, end, severity, unit, QString::fromLatin1(camera), momentKindName(kind)};
}

// Every window of a run (from each sample to the first one `length` later), grouped into
// stretches of qualifying windows; a stretch that holds or touches an implausible window gives
// nothing, one the run's end cuts off only needs its own windows plausible.
std::vector<Moment> windowMoments(RefMeasure m, double length, const std::vector<Counted> &run,
                                  const MomentThresholds &t)
{
    // Each sample pairs with the first later sample at least `length` seconds on, and stops there;
    // samples too near the run's end get no window. With a length of zero or less, every sample
    // pairs with the next one.
    std::vector<RefWindow> windows;
    for (size_t i = 0; i < run.size(); ++i)
        for (size_t j = i + 1; j < run.size(); ++j)
            if (run[j].time - run[i].time >= length) {
                windows.push_back(measure(m, run[i], run[j], t));
                break;
            }
    std::vector<Moment> out;
    // The loop jumps over each stretch of consecutive qualifying windows in one step (i = j), so
    // each stretch is judged once.
    for (size_t i = 0; i < windows.size();) {
        if (!windows[i].qualifies) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < windows.size() && windows[j].qualifies)
            ++j;
        // The windows on both sides of the stretch must be plausible too, so a jump next to a real
        // moment still rejects it. At the run's start (i == 0), or where the windows run out (j ==
        // size), there is no such neighbour to check.
        bool plausible = i == 0 || windows[i - 1].plausible;
        for (size_t k = i; k < j; ++k)
            plausible = plausible && windows[k].plausible;
        if (j < windows.size())
            plausible = plausible && windows[j].plausible;
        if (plausible) {
            double strongest = 0;
            for (size_t k = i; k < j; ++k)
                strongest = std::max(strongest, std::abs(windows[k].value));
            double sum = 0, signedPeak = 0;
            int count = 0;
            for (size_t k = i; k < j; ++k) {
                // The peak time is the mean midpoint of the windows within 90% of the strongest.
                // With values 5, 6 and 5.5 at midpoints 10.0, 10.1 and 10.2, the cut is 5.4, so
                // 10.1 and 10.2 average to 10.15.
                if (std::abs(windows[k].value) >= 0.9 * strongest) {
                    sum += (windows[k].from + windows[k].to) / 2;
                    ++count;
                }
                // On a tie, the last window of equal magnitude sets the sign.
                if (std::abs(windows[k].value) == strongest)
                    signedPeak = windows[k].value;
            }
            const double start = windows[i].from, peak = sum / std::max(count, 1), end = windows[j - 1].to;
            // A positive lateral or wheel value means a move to the right, and so picks the right
            // repeater.
            const char *side = signedPeak >= 0 ? "Right Repeater" : "Left Repeater";
            switch (m) {
            case RefMeasure::braking:
                out.push_back(momentOf(MomentKind::hardBraking, start, peak, end, signedPeak,
                                       MomentUnit::metresPerSecondSquared, "Front"));
                break;
            case RefMeasure::acceleration:
                out.push_back(momentOf(MomentKind::hardAcceleration, start, peak, end, signedPeak,
                                       MomentUnit::metresPerSecondSquared, "Rear"));
                break;
            case RefMeasure::lateral:
                // Swerves report magnitude only, since the side is already carried by the camera;
                // braking and acceleration keep the signed value.
                out.push_back(momentOf(MomentKind::swerve, start, peak, end, std::abs(signedPeak),
                                       MomentUnit::metresPerSecondSquared, side));
                break;
            case RefMeasure::steering:
                out.push_back(momentOf(MomentKind::swerve, start, peak, end, std::abs(signedPeak),
                                       MomentUnit::degreesPerSecond, side));
                break;
            }
        }
        i = j;
    }
    return out;
}

// Sorted by start, each moment merges into the previous kept one when it starts less than `join`
// after that one's end. The stronger of the two (by absolute severity; a tie keeps the earlier)
// supplies every field except start and end, which span both. For example, 8–9.4 at 4.9 followed
// by 10.2–11.4 at 5.0 with a join of 2: the gap is 0.8, giving one moment from 8 to 11.4 that
// carries the second one's peak and severity.
std::vector<Moment> joined(std::vector<Moment> list, double join)
{
    std::sort(list.begin(), list.end(), [](const Moment &a, const Moment &b) { return a.start < b.start; });
    std::vector<Moment> out;
    for (Moment &m : list) {
        if (!out.empty() && m.start - out.back().end < join) {
            Moment &kept = out.back();
            const double start = std::min(kept.start, m.start), end = std::max(kept.end, m.end);
            if (std::abs(m.severity) > std::abs(kept.severity))
                kept = m;
            kept.start = start;
            kept.end = end;
        } else {
            out.push_back(m);
        }
    }
    return out;
}

// Each kind is collected run by run, joined within its own list, and then all are stable-sorted by
// peak, so moments with equal peaks keep the order braking, acceleration, swerve, hand-over, stop.
std::vector<Moment> referenceMoments(const std::vector<TelemetrySample> &samples, const MomentThresholds &t)
{
    std::vector<Moment> braking, accelerating, swerves, handOvers, stops;
    for (const std::vector<Counted> &run : runsOf(samples, t)) {
        for (Moment &m : windowMoments(RefMeasure::braking, t.brakingSeconds, run, t))
            braking.push_back(m);
        for (Moment &m : windowMoments(RefMeasure::acceleration, t.accelerationSeconds, run, t))
            accelerating.push_back(m);
        // Lateral windows last 0.3 s and wheel windows 0.2 s, whatever the thresholds say.
        for (Moment &m : windowMoments(RefMeasure::lateral, 0.3, run, t))
            swerves.push_back(m);
        // A swerve the wheel shows counts when no swerve found so far lies within the join.
        for (Moment &m : windowMoments(RefMeasure::steering, 0.2, run, t))
            if (std::none_of(swerves.begin(), swerves.end(), [&](const Moment &o) {
                    // Overlap with joinSeconds of margin on both sides. `swerves` gathers earlier
                    // runs and steering swerves already accepted, so those block a wheel swerve
                    // too.
                    return o.start - t.joinSeconds < m.end && m.start < o.end + t.joinSeconds;
                }))
                swerves.push_back(m);
        for (size_t i = 1; i < run.size(); ++i) {
            const Counted &before = run[i - 1], &now = run[i];
            using AP = TelemetrySample::AutopilotState;
            // An unknown state before counts as none, but the state after must be none explicitly,
            // so engaged → unknown → none never gives a hand-over.
            if (before.autopilot.value_or(AP::none) != AP::none && now.autopilot == AP::none &&
                now.kmh >= t.autopilotMinSpeed) {
                // Starts at the last engaged sample and peaks and ends at the first disengaged
                // one; severity is the speed then, in m/s.
                Moment m = momentOf(MomentKind::autopilotOff, before.time, now.time, now.time, now.speed(),
                                    MomentUnit::metresPerSecond, "Front");
                // Either sample's brake flag marks the hand-over as braked.
                if (before.brake || now.brake)
                    m.text = QStringLiteral("Autopilot Off (Brake)");
                handOvers.push_back(m);
            }
            // A stop is the crossing from above stopToSpeed to at or below it, counted once per
            // crossing.
            if (now.kmh <= t.stopToSpeed && before.kmh > t.stopToSpeed) {
                double fastest = 0, lastFast = -1;
                // k-- > 0 makes the first k equal to i - 1; the walk goes back through samples no
                // more than stopWithinSeconds before `now`, keeping the highest speed and the
                // latest time at or above stopFromSpeed.
                for (size_t k = i; k-- > 0 && now.time - run[k].time <= t.stopWithinSeconds;) {
                    fastest = std::max(fastest, run[k].kmh);
                    if (lastFast < 0 && run[k].kmh >= t.stopFromSpeed)
                        lastFast = run[k].time;
                }
                // The slowing implied from stopFromSpeed down to the current speed since that last
                // fast sample must be plausible; the 1e-6 floor only guards the division. Severity
                // is the fastest speed seen, in m/s.
                if (lastFast >= 0 && (t.stopFromSpeed / 3.6 - now.speed()) / std::max(now.time - lastFast, 1e-6) <=
                                         t.maxPlausibleRate)
                    stops.push_back(momentOf(MomentKind::suddenStop, lastFast, now.time, now.time, fastest / 3.6,
                                             MomentUnit::metresPerSecond, "Front"));
            }
        }
    }
    std::vector<Moment> all;
    for (std::vector<Moment> *list : {&braking, &accelerating, &swerves, &handOvers, &stops})
        for (Moment &m : joined(*list, t.joinSeconds))
            all.push_back(m);
    std::stable_sort(all.begin(), all.end(), [](const Moment &a, const Moment &b) { return a.peak < b.peak; });
    return all;
}

// A drive of several minutes whose speed, heading and wheel change at random rates, with the
// faults of real telemetry at the given rates per sample.
struct DriveCase {
    // Each field is one case's input: the seed makes the drive repeatable, and the three fault
    // rates are chances per generated sample.
    const char *name;
    unsigned seed;
    double fps;
    double gaps;    // a pause of up to 2.5 s
    double glitches; // a speed jump, a 0,0 position, a value that is not a number
    double shuffles; // a sample swapped with the one before, or repeated
    double sensitivity;
    // The reference pairs each sample with the next when this is zero or negative, so both values
    // exercise that branch.
    double brakingSeconds;      // not positive: windows from each sample to the next
    double accelerationSeconds;
};

std::vector<TelemetrySample> drive(const DriveCase &c)
{
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<TelemetrySample> out;
    double kmh = 60, heading = u(rng) * 360, wheel = 0, time = 0;
    double kmhRate = 0, headingRate = 0, wheelRate = 0;
    int autopilot = 0;
    // int(fps * 180) samples, which is three minutes of nominal time plus any gaps.
    for (int i = 0; i < int(c.fps * 180); ++i) {
        double step = 1 / c.fps;
        if (u(rng) < c.gaps)
            step += u(rng) * 2.5;
        time += step;
        // Each rate changes with a 1% chance per sample to a random value within the bounds noted,
        // so the drive mixes steady stretches with sharp changes.
        if (u(rng) < 0.01)
            kmhRate = (u(rng) - 0.5) * 120; // km/h per second
        if (u(rng) < 0.01)
            headingRate = (u(rng) - 0.5) * 80;
        if (u(rng) < 0.01)
            wheelRate = (u(rng) - 0.5) * 900;
        // An occasional damping of every rate lets the drive settle between moments.
        if (u(rng) < 0.02) {
            kmhRate *= 0.3;
            headingRate *= 0.3;
            wheelRate *= 0.2;
        }
        kmh = std::clamp(kmh + kmhRate * step, 0.0, 160.0);
        // Adding 720 keeps the fmod argument positive, since one step turns the heading far less
        // than that.
        heading = std::fmod(heading + headingRate * step + 720, 360);
        wheel = std::clamp(wheel + wheelRate * step, -500.0, 500.0);
        // int(u * 4) gives 0 to 3, cast straight to the state enum.
        if (u(rng) < 0.004)
            autopilot = int(u(rng) * 4);
        TelemetrySample s;
        // Time is rounded to the nearest 1/600 s, as the telemetry's MediaTime holds it.
        s.time = MediaTime(int64_t(std::llround(time * 600)), 600);
        s.speedKMH = kmh;
        s.heading = heading;
        s.steeringAngle = float(wheel);
        s.latitude = 37.5;
        s.longitude = -122 + time * 1e-4;
        // The brake flag is set while speed falls faster than 20 km/h per second, so braked
        // hand-overs do occur.
        s.brakeApplied = kmhRate < -20;
        // 3% of samples leave the state unset, which the reference treats as unknown.
        if (u(rng) < 0.97)
            s.autopilotState = TelemetrySample::AutopilotState(autopilot);
        if (u(rng) < c.glitches) {
            switch (int(u(rng) * 4)) {
            case 0:
                s.speedKMH = u(rng) < 0.5 ? 0 : kmh + 60;
                break;
            case 1:
                s.latitude = s.longitude = 0;
                break;
            case 2:
                s.heading = std::nan("");
                break;
            default:
                s.speedKMH = -3;
            }
        }
        out.push_back(s);
        // After a third sample exists, the last two are swapped, or a copy of the older
        // second-to-last is appended; both put a time at or before the one before it.
        if (u(rng) < c.shuffles && out.size() > 2) {
            if (u(rng) < 0.5)
                std::swap(out[out.size() - 1], out[out.size() - 2]);
            else
                out.push_back(out[out.size() - 2]);
        }
    }
    return out;
}

} // namespace

TEST(MomentDetectorReferenceTest, TheSinglePassFindsWhatEveryWindowMeasuredInFullFinds)
{
    const DriveCase cases[] = {
        {"clean telemetry at 36 fps", 1, 36, 0, 0, 0, 1.0, 0.4, 0.5},
        {"clean telemetry at 10 fps, most sensitive", 2, 10, 0, 0, 0, 0.8, 0.4, 0.5},
        {"gaps that cut the drive into runs", 3, 36, 0.003, 0, 0, 1.0, 0.4, 0.5},
        {"glitches beside real moments", 4, 36, 0, 0.004, 0, 0.8, 0.4, 0.5},
        {"samples out of order and repeated", 5, 30, 0, 0, 0.003, 1.25, 0.4, 0.5},
        {"every fault at once", 6, 36, 0.002, 0.003, 0.002, 1.0, 0.4, 0.5},
        {"every fault at once, least sensitive", 7, 24, 0.002, 0.003, 0.002, 1.25, 0.4, 0.5},
        {"windows of no length and of less than none", 8, 36, 0.002, 0.003, 0.002, 0.8, 0, -1},
    };
    // Counts found moments by kind across all cases, for the final check that every kind appeared.
    std::array<int, kMomentKindCount> kinds{};
    for (const DriveCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TelemetrySample> samples = drive(c);
        // Sensitivity scales the default table first; the window lengths are then overwritten, so
        // scaling does not touch them.
        MomentThresholds thresholds = MomentThresholds{}.scaled(c.sensitivity);
        thresholds.brakingSeconds = c.brakingSeconds;
        thresholds.accelerationSeconds = c.accelerationSeconds;
        const std::vector<Moment> expected = referenceMoments(samples, thresholds);
        const std::vector<Moment> found = MomentDetector(thresholds).find(samples);
        // ASSERT stops the case on a size mismatch, so the element loop never reads past
        // `expected`.
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i], expected[i]) << i << ": " << found[i].text.toStdString() << " at " << found[i].peak
                                             << " against " << expected[i].text.toStdString() << " at "
                                             << expected[i].peak;
            ++kinds[size_t(found[i].kind)];
        }
    }
    // The drives hold every kind the telemetry gives, so each part of the pass is compared.
    for (MomentKind kind : {MomentKind::hardBraking, MomentKind::hardAcceleration, MomentKind::swerve,
                            MomentKind::autopilotOff, MomentKind::suddenStop})
        EXPECT_GT(kinds[size_t(kind)], 0) << momentKindName(kind).toStdString();
}

} // namespace moment_detector_reference_test
