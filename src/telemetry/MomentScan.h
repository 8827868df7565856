#pragma once

#include "telemetry/MomentDetector.h"
#include "telemetry/TelemetrySample.h"

#include <array>
#include <limits>
#include <optional>
#include <vector>

// The moments of one drive, found while its samples pass by one at a time (MomentDetector::find
// walks the samples into it). The samples that count are kept only as far back as a moment can
// reach (a sudden stop's seconds, a window's length) and measured a small batch at a time, in one
// pass that serves every window and step, so the memory does not grow with the drive: a day of
// telemetry is scanned in a few tens of kilobytes, plus the windows of one moment while it lasts.
//
// Which samples count, how the windows are laid and which moments they make are
// MomentDetector's contract; this is its working part. Plain value, one thread.
class MomentScan
{
  public:
    // `hasPositions`: whether any sample of the drive has a position (then a sample at 0,0 is
    // a dropout, left out).
    MomentScan(const MomentThresholds &thresholds, bool hasPositions);

    // The next sample of the drive, in the order the loader gives them.
    void add(const TelemetrySample &sample);
    // The moments in time order (by peak), with the save moment when there is one. Call once.
    std::vector<Moment> finish(const std::optional<SaveMark> &save);

  private:
    // A sample that counts, with what the moments read of it.
    struct Point {
        double time = 0;    // seconds
        double kmh = 0;     // the speed as the sample gives it
        double speed = 0;   // m/s: kmh / 3.6
        double heading = 0; // degrees
        double wheel = 0;   // steering-wheel degrees
        bool brake = false;
        bool autopilotEngaged = false; // a state other than none
        bool autopilotNone = false;    // the state none (not merely no state sent)
    };
    // One window's measure: where it lies and how strong it is (signed where a side matters).
    struct Window {
        size_t start = 0; // the run index of its first sample
        double from = 0;
        double to = 0;
        double value = 0;
        bool qualifies = false;
        bool plausible = true;
    };
    // What a group of consecutive qualifying windows makes.
    struct Group {
        double start = 0;
        double peak = 0;
        double end = 0;
        double value = 0; // the strongest window's, signed
    };
    // Takes a run's windows in order and hands back each group of consecutive qualifying
    // windows as it closes; a group that holds or touches an implausible window (a glitch)
    // gives nothing. A window that is plausible and does not qualify need not be taken while
    // no group is open: it changes nothing.
    class Groups
    {
      public:
        std::optional<Group> take(const Window &window);
        bool idle() const { return m_open.empty(); }
        // The run ended: the group still open, if any; ready for the next run.
        std::optional<Group> close();

      private:
        Group made() const;

        std::vector<Window> m_open; // the qualifying windows of the group not closed yet
        bool m_openPlausible = true;
        // The start of the run's last implausible window taken; none: the largest size_t.
        size_t m_lastImplausible = std::numeric_limits<size_t>::max();
    };
    enum class Measure { braking, acceleration, lateral, steering };
    // The largest change per second of a quiet window, by measure (speed in m/s, heading in
    // degrees and, for the lateral one, m/s × degrees, wheel in degrees); negative: none is quiet.
    struct QuietLimits {
        double braking = -1;
        double acceleration = -1;
        double heading = -1;
        double lateral = -1;
        double steeringGlitch = -1; // below the steering speed only a glitch counts
        double steering = -1;
    };
    // The windows of one measure: each starts at a sample and ends at the first sample at
    // least `length` seconds later.
    struct WindowStream {
        Measure measure;
        double length = 0;
        size_t next = 0; // the run index of the sample the next window starts at
        Groups groups;
        // The scan's limits while no group is open; none while one is, as every window is
        // taken then.
        QuietLimits quiet;
    };

    const Point &at(size_t runIndex) const { return m_points[runIndex & m_mask]; }
    // The stream of windows `seconds` long, before any sample.
    static WindowStream makeStream(Measure measure, double seconds);
    template <Measure measure>
    WindowStream &stream() { return m_streams[size_t(measure)]; }
    void grow();
    // Whether the window of `measure` from a to b, `seconds` long, surely neither qualifies nor
    // is implausible by `limits`: a check with no division that most windows of a drive pass.
    // The rest are measured by window().
    template <Measure measure>
    bool quiet(const QuietLimits &limits, const Point &a, const Point &b, double seconds) const;
    // The window of `measure` from the run's sample `start` (a) to point b.
    template <Measure measure>
    Window window(size_t start, const Point &a, const Point &b) const;
    // Takes the windows of `measure` that end at the sample just measured, b.
    template <Measure measure>
    void advance(const Point &b);
    void measureBatch();
    void made(Measure measure, const Group &group);
    void handOver(const Point &before, const Point &now);
    void suddenStop(size_t i);
    void endRun();

    MomentThresholds m_t;
    QuietLimits m_quiet; // the limits of the scan's thresholds
    bool m_hasPositions = false;
    bool m_any = false;         // a sample counted
    double m_lastTime = 0;      // the time of the last sample counted
    // The run's samples still needed, run indexes m_firstIndex to m_runSize - 1, each at its
    // run index masked: a ring of a power-of-two size that grows when they fill it.
    std::vector<Point> m_points;
    size_t m_mask = 0;
    size_t m_firstIndex = 0;
    size_t m_runSize = 0; // samples of the current run so far
    // The samples are stored as they come and measured in batches of this many;
    // m_measured: the run index of the first not measured yet.
    static constexpr size_t kBatch = 256;
    size_t m_measured = 0;
    std::array<WindowStream, 4> m_streams; // in the order of Measure
    std::vector<Moment> m_braking, m_accelerating, m_swerves, m_handOvers, m_stops;
    std::vector<Moment> m_runWheelSwerves; // the current run's swerves seen by the wheel only
};
