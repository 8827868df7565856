/*
 * Turns an edit's segments into timeline positions and back. The free functions read times as
 * finite seconds and write them at timescale 600. updatedVisibleWindow picks the zoomed window.
 * TimelineMapping, built once per snapshot, lays the segments end to end as (start, length) ranges
 * and maps between those seconds and x in a row. Every query branches on zoomed(): when zoom > 1
 * it uses the window's seconds, otherwise the origin and span, which a held span and shift can
 * move off [0, duration].
 */
#include "ui/timeline/TimelineMapping.h"

#include <algorithm>
#include <cmath>

namespace timelinetime
{

double seconds(const MediaTime &t)
{
    if (!t.isNumeric())
        return 0;
    const double s = t.seconds();
    // A numeric time can still give an infinite or NaN value; both read as 0 so later sums stay
    // finite.
    return std::isfinite(s) ? s : 0;
}

MediaTime at600(double s)
{
    return MediaTime::fromSeconds(std::isfinite(s) ? s : 0, 600);
}

double segmentEndSeconds(const EditSegment &segment, const MediaTime &sourceDuration)
{
    return segment.endTime ? seconds(*segment.endTime) : seconds(sourceDuration);
}

double segmentLength(const EditSegment &segment, const MediaTime &sourceDuration)
{
    // The 0.01 floor keeps a zero or negative speed from dividing by zero; e.g. start 10, end 30,
    // speed 2 gives 10 s.
    const float speed = std::max(segment.speed, 0.01f);
    // An end before the start counts as length 0, so the cumulative starts never go backwards.
    const double length =
        std::max(0.0, segmentEndSeconds(segment, sourceDuration) - seconds(segment.startTime)) /
        double(speed);
    return std::isfinite(length) ? length : 0;
}

int wholeFrameRate(float rate)
{
    // 29.97 becomes 30, and 0.4 rounds to 0, which like NaN falls back to 1; huge rates stop at a
    // million so the int cast cannot overflow.
    const double r = std::round(double(rate));
    if (!std::isfinite(r) || r < 1)
        return 1;
    return r > 1e6 ? 1000000 : int(r);
}

} // namespace timelinetime

using timelinetime::seconds;

std::optional<TimelineWindow> updatedVisibleWindow(const MediaTime &duration, const MediaTime &currentTime,
                                                   double zoom, const TimelineWindow &window,
                                                   const TimelineWindowHold &hold)
{
    const double D = seconds(duration);
    // An empty or unreadable duration makes the window the whole zero-length timeline, even during
    // a drag.
    if (D <= 0)
        return TimelineWindow{MediaTime::zero(), duration};
    // These gestures own the window while they run, so it is left unchanged.
    if (hold.minimapResizing || hold.handleTrimming || hold.cutDragging)
        return std::nullopt;
    const double t = seconds(currentTime);
    const double vs = seconds(window.start), ve = seconds(window.end);
    // E.g. 100 s at zoom 4 gives 25 s, while 3 s at zoom 4 gives 0.75 s, raised to the 2 s floor;
    // a zoom below 1 counts as 1.
    const double span = std::max(D / std::max(zoom, 1.0), 2.0);
    const bool inside = vs <= t && t <= ve;
    double start = 0, end = 0;
    // During a track drag the window moves only once the playhead leaves it, then puts the
    // playhead on the edge it crossed, keeping the span.
    if (hold.mainDragging) {
        if (inside)
            return std::nullopt;
        if (t < vs) {
            start = t;
            end = t + span;
        } else {
            start = t - span;
            end = t;
        }
        start = std::max(start, 0.0);
        end = std::min(end, D);
    } else {
        // A window that holds the playhead and roughly matches the zoom's span stays, so it does
        // not jump on each playhead move; a zoom change alters the span and recentres it.
        if (inside && std::fabs((ve - vs) - span) < 0.5)
            return std::nullopt;
        start = std::max(t - span / 2, 0.0);
        end = std::min(t + span / 2, D);
        // Near an end, the half that is cut off is added on the other side; e.g. span 25 and t = 1
        // give [0, 13.5], widened to [0, 25].
        if (end - start < span) {
            if (start <= 0)
                end = std::min(span + start, D);
            else if (end >= D)
                start = std::max(end - span, 0.0);
        }
    }
    return TimelineWindow{timelinetime::at600(start), timelinetime::at600(end)};
}

TimelineMapping::TimelineMapping(const std::vector<EditSegment> &segments, const MediaTime &duration,
                                 const MediaTime &sourceDuration, double zoom, const TimelineWindow &window,
                                 std::optional<double> heldSpan, double heldShift)
    : m_segments(&segments), m_duration(duration), m_sourceDuration(sourceDuration),
      m_durationSeconds(seconds(duration)), m_zoom(std::isfinite(zoom) ? zoom : 1), m_window(window),
      m_windowStart(seconds(window.start)), m_windowEnd(seconds(window.end))
{
    // A held span that is absent, non-finite or not positive is dropped, and then the shift is
    // ignored too.
    if (heldSpan && std::isfinite(*heldSpan) && *heldSpan > 0)
        m_heldSpan = *heldSpan;
    m_span = m_heldSpan.value_or(m_durationSeconds);
    if (m_heldSpan && std::isfinite(heldShift)) {
        m_origin = -heldShift;
        m_windowStart -= heldShift;
        m_windowEnd -= heldShift;
    }
    // Lengths 5 and 3 give ranges (0, 5), (5, 3) and a total of 8; index i here matches index i of
    // the segment list as it was at construction.
    m_ranges.reserve(segments.size());
    double s = 0;
    for (const EditSegment &segment : segments) {
        const double length = timelinetime::segmentLength(segment, sourceDuration);
        m_ranges.emplace_back(s, length);
        s += length;
    }
    m_total = s;
}

double TimelineMapping::shownStart() const
{
    return zoomed() ? m_windowStart : m_origin;
}

double TimelineMapping::shownEnd() const
{
    return zoomed() ? m_windowEnd : m_origin + m_span;
}

double TimelineMapping::xPosition(double t, double width) const
{
    // The denominators are floored so an empty window or a zero span cannot divide by zero, and
    // !(f > 0) sends NaN to the left edge too.
    double f = zoomed() ? (t - m_windowStart) / std::max(m_windowEnd - m_windowStart, 0.01)
                        : (t - m_origin) / std::max(m_span, 0.0001);
    if (!(f > 0))
        f = 0;
    else if (f > 1)
        f = 1;
    return width * f;
}

double TimelineMapping::secondsAtX(double x, double width) const
{
    const double f = x / std::max(width, 1.0);
    if (zoomed())
        return m_windowStart + f * std::max(m_windowEnd - m_windowStart, 0.01);
    return m_origin + f * std::max(m_span, 0.0001);
}

std::pair<double, double> TimelineMapping::timelineRange(const QUuid &segment) const
{
    const std::vector<EditSegment> &list = *m_segments;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == segment)
            return m_ranges[i];
    return {m_total, 0.0};
}

std::pair<double, double> TimelineMapping::visibleFraction(const QUuid &segment) const
{
    const std::vector<EditSegment> &list = *m_segments;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == segment)
            return visibleFraction(i);
    // An unknown segment stands at the end of the timeline with no length.
    const double shownStart0 = shownStart();
    const double span =
        std::max((zoomed() ? m_windowEnd : m_origin + std::max(m_span, 0.0001)) - shownStart0, 0.01);
    const double fs = std::clamp(std::max(m_total - shownStart0, 0.0) / span, 0.0, 1.0);
    return {fs, 0.0};
}

std::pair<double, double> TimelineMapping::visibleFraction(size_t index) const
{
    double shownStart0 = m_origin, shownEnd0 = m_origin + std::max(m_span, 0.0001);
    if (zoomed()) {
        shownStart0 = m_windowStart;
        shownEnd0 = m_windowEnd;
    }
    const double span = std::max(shownEnd0 - shownStart0, 0.01);
    const auto [start, length] = m_ranges[index];
    // Both ends are clipped to the shown range before dividing; e.g. window [10, 20] and range (5,
    // 10) give a = 0 and b = 5, so (0, 0.5).
    const double a = std::max(start - shownStart0, 0.0);
    const double b = std::min(start + length - shownStart0, span);
    const double fs = std::clamp(a / span, 0.0, 1.0);
    const double fe = std::clamp(b / span, 0.0, 1.0);
    return {fs, std::max(fe - fs, 0.0)};
}

MediaTime TimelineMapping::trackTime(double x, double width) const
{
    // Unzoomed, the end zones give time zero and the full duration.
    if (x <= 6)
        return zoomed() ? timelinetime::at600(m_windowStart) : MediaTime::zero();
    if (x >= width - 6)
        return zoomed() ? timelinetime::at600(m_windowEnd) : m_duration;
    const double f = std::clamp(x / width, 0.0, 1.0);
    if (zoomed())
        return timelinetime::at600(m_windowStart + f * std::max(m_windowEnd - m_windowStart, 0.01));
    return timelinetime::at600(m_origin + f * std::max(m_span, 0.0001));
}

bool TimelineMapping::insideWindow(double start, double end) const
{
    return !zoomed() || (end >= m_windowStart && start <= m_windowEnd);
}

std::optional<int> TimelineMapping::segmentIndex(double x, double width) const
{
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        const auto [start, length] = m_ranges[i];
        // Zoomed in, a segment wholly outside the window is skipped, since xPosition would pin it
        // onto a row end and make it hittable there.
        if (!insideWindow(start, start + length))
            continue;
        if (xPosition(start, width) <= x && x <= xPosition(start + length, width))
            return int(i);
    }
    return std::nullopt;
}

std::optional<int> TimelineMapping::cutIndex(double x, double width, double tolerance) const
{
    if (m_ranges.size() < 2)
        return std::nullopt;
    // Starts at 1 because segment 0's start is the head of the edit, not a cut.
    for (size_t i = 1; i < m_ranges.size(); ++i) {
        const double start = m_ranges[i].first;
        if (!insideWindow(start, start))
            continue;
        if (std::fabs(x - xPosition(start, width)) <= tolerance)
            return int(i);
    }
    return std::nullopt;
}

MediaTime TimelineMapping::segmentSourceTime(const MediaTime &timeline) const
{
    const double T = seconds(timeline);
    const std::vector<EditSegment> &list = *m_segments;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto [acc, length] = m_ranges[i];
        // E.g. ranges (0, 5) and (5, 10), with segment 1 starting at 20 s at speed 2, map T = 7 to
        // 20 + 2 x 2 = 24 s.
        if (T < acc + length)
            return timelinetime::at600((T - acc) * double(list[i].speed) + seconds(list[i].startTime));
    }
    return m_sourceDuration;
}

std::optional<int> TimelineMapping::segmentAtTimelineTime(const MediaTime &timeline) const
{
    if (m_ranges.empty())
        return std::nullopt;
    const double s = seconds(timeline);
    for (size_t i = 0; i < m_ranges.size(); ++i)
        if (s < m_ranges[i].first + m_ranges[i].second)
            return int(i);
    return int(m_ranges.size()) - 1;
}
