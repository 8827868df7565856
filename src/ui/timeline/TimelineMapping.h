#pragma once

#include "model/EditSegment.h"
#include "platform/MediaTime.h"

#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

// Timeline seconds <-> media time, the way the edit timeline makes its times: numeric times
// only (anything else counts as 0 s), new times at timescale 600.
namespace timelinetime
{
double seconds(const MediaTime &t);
MediaTime at600(double seconds);
// A segment's end in source seconds: its end time, or the source's end when it has none.
double segmentEndSeconds(const EditSegment &segment, const MediaTime &sourceDuration);
// max(0, end - start) / max(speed, 0.01), the floor taken in single precision.
double segmentLength(const EditSegment &segment, const MediaTime &sourceDuration);
// Rounded to the nearest whole number, halves away from zero, at least 1.
int wholeFrameRate(float rate);
} // namespace timelinetime

// The part of the timeline that the rows show when zoomed in. Starts as [0, 0].
struct TimelineWindow {
    MediaTime start = MediaTime::zero();
    MediaTime end = MediaTime::zero();
    friend bool operator==(const TimelineWindow &, const TimelineWindow &) = default;
};

// What holds the visible window still or changes how it follows the playhead.
struct TimelineWindowHold {
    bool minimapResizing = false; // a minimap edge is dragged
    bool handleTrimming = false;  // a trim handle is dragged
    bool cutDragging = false;     // a cut is dragged on the track
    bool mainDragging = false;    // any drag on the track: the window follows the playhead's edge
};

// The window after a change of the playhead, zoom, segments or trim mode; none: unchanged.
// Zoomed in, the window stays put while the playhead is inside it (and its span matches the zoom
// within half a second), else recentres on the playhead; while dragging on the track it scrolls
// just enough to put the playhead on its edge. Never outside [0, duration]; a span of at least
// 2 s; at zoom <= 1 the whole timeline.
std::optional<TimelineWindow> updatedVisibleWindow(const MediaTime &duration, const MediaTime &currentTime,
                                                   double zoom, const TimelineWindow &window,
                                                   const TimelineWindowHold &hold);

// The time <-> x mapping of every row, over one snapshot of the edit. x runs from a row's left
// edge (0) to its width. Zoomed in (zoom > 1) the rows show the visible window, else the whole
// timeline. Borrows the segment list, which must outlive the mapping; cheap to build (one pass
// over the segments); pure.
//
// `heldSpan` (seconds, > 0) holds the scale of an earlier edit while the timeline is not zoomed
// in: the rows show [0, heldSpan] instead of [0, duration], so an edge dragged while the edit's
// length changes stays where the pointer put it instead of the whole strip rescaling under it.
// `heldShift` (timeline seconds) is how much the edit lost at its head since then: the rows show
// the timeline that much further right ([-heldShift, heldSpan - heldShift], or the window moved
// back by it when zoomed in), so what the head's trim left alone stays where it was drawn and the
// head stands where the pointer put it.
class TimelineMapping
{
  public:
    TimelineMapping(const std::vector<EditSegment> &segments, const MediaTime &duration,
                    const MediaTime &sourceDuration, double zoom, const TimelineWindow &window,
                    std::optional<double> heldSpan = std::nullopt, double heldShift = 0);

    const std::vector<EditSegment> &segments() const { return *m_segments; }
    double zoom() const { return m_zoom; }
    bool zoomed() const { return m_zoom > 1; }
    const TimelineWindow &window() const { return m_window; }
    const MediaTime &duration() const { return m_duration; }
    const MediaTime &sourceDuration() const { return m_sourceDuration; }
    double durationSeconds() const { return m_durationSeconds; }
    // The held span in force (not zoomed in and one was given).
    std::optional<double> heldSpan() const
    {
        return !zoomed() && m_heldSpan ? std::optional<double>(*m_heldSpan) : std::nullopt;
    }
    // The shown range in seconds: the window when zoomed, else [0, duration] (both as held).
    double shownStart() const;
    double shownEnd() const;

    // x of a timeline time in a row of the width, pinned to [0, width]: times outside the shown
    // range stand on the row's ends.
    double xPosition(double seconds, double width) const;
    double xPosition(const MediaTime &t, double width) const
    {
        return xPosition(timelinetime::seconds(t), width);
    }
    // Inverse of xPosition without pinning (a lane drag may run past the row's ends).
    double secondsAtX(double x, double width) const;

    // A segment's (start, length) in timeline seconds; the first segment with the id wins; an
    // unknown id gives (total length, 0).
    std::pair<double, double> timelineRange(const QUuid &segment) const;
    std::pair<double, double> timelineRange(size_t index) const { return m_ranges[index]; }
    double totalLength() const { return m_total; }
    // A segment's (start fraction, length fraction) of the shown range, both within [0, 1].
    std::pair<double, double> visibleFraction(const QUuid &segment) const;
    std::pair<double, double> visibleFraction(size_t index) const;

    // The timeline time under x on the video track: within 6 points of an end, exactly the first
    // or last instant shown.
    MediaTime trackTime(double x, double width) const;
    // The first segment whose block holds x (a boundary belongs to the earlier segment). Zoomed
    // in, segments wholly outside the window are not hit.
    std::optional<int> segmentIndex(double x, double width) const;
    // The lowest cut i (segment i begins there, 1 <= i < count) within the tolerance of x.
    // Zoomed in, cuts outside the window are not hit.
    std::optional<int> cutIndex(double x, double width, double tolerance) const;
    // The source time shown at a timeline time (the segment's start plus the time into it times
    // its stored speed); past the last segment the source's end.
    MediaTime segmentSourceTime(const MediaTime &timeline) const;
    // The segment covering a timeline time: the first whose end lies strictly after it, else the
    // last one; none without segments.
    std::optional<int> segmentAtTimelineTime(const MediaTime &timeline) const;

  private:
    bool insideWindow(double start, double end) const;

    const std::vector<EditSegment> *m_segments;
    MediaTime m_duration;
    MediaTime m_sourceDuration;
    double m_durationSeconds = 0;
    std::optional<double> m_heldSpan;
    double m_span = 0;   // seconds across a row when not zoomed in: the held span, else the duration
    double m_origin = 0; // the timeline time at a row's left edge when not zoomed in
    double m_zoom = 1;
    TimelineWindow m_window;
    double m_windowStart = 0, m_windowEnd = 0;
    std::vector<std::pair<double, double>> m_ranges; // per segment (start, length)
    double m_total = 0;
};
