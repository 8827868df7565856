/*
 * Builds the ruler's ticks and the timeline's time texts from plain seconds. A Clock, usually made
 * by clockOf, maps timeline seconds to source seconds through the segments and adds them to the
 * event's start; label and timecodeText show that wall clock when there is one, else elapsed time.
 */
#include "ui/timeline/TimelineRuler.h"

#include "ui/timeline/TimelineInputs.h"
#include "ui/timeline/TimelineMapping.h"

#include <QTime>

#include <cmath>

namespace timelineruler
{

double tickInterval(double span, double width)
{
    static constexpr double kIntervals[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
    // One tick per 80 points at most; e.g. width 400 allows 5 ticks, so a 60 s span needs 12 s and
    // gets 15.
    const double n = std::max(std::floor(width / 80), 1.0);
    const double r = span / n;
    for (double v : kIntervals)
        if (v >= r)
            return v;
    return 600;
}

std::optional<QDateTime> Clock::at(double t) const
{
    if (!eventStart)
        return std::nullopt;
    // Without segments, or with an empty list, timeline seconds are used as source seconds; the
    // result is rounded to whole milliseconds.
    const double source =
        segments && !segments->empty() ? EditSegment::sourceSeconds(t, *segments, sourceDuration) : t;
    return eventStart->addMSecs(std::llround(source * 1000));
}

Clock clockOf(const TimelineInputs &in)
{
    return Clock{in.eventStartDate, &in.segments, in.sourceDuration};
}

QString label(double t, const Clock &wallClock)
{
    if (const auto at = wallClock.at(t)) {
        const QTime clock = at->toLocalTime().time();
        return QString::asprintf("%d:%02d:%02d", clock.hour(), clock.minute(), clock.second());
    }
    // The cast truncates toward zero, and non-finite times show as 0:00.
    const long long s = std::isfinite(t) ? (long long)(t) : 0;
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", (s / 60) % 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

std::vector<Tick> ticks(double start, double end, double width, const Clock &clock)
{
    std::vector<Tick> out;
    const double span = std::max(end - start, 0.01);
    const double step = tickInterval(span, width);
    // The first tick is the next multiple strictly after start; e.g. start 30 with step 15 gives
    // 45, so a tick exactly on start is skipped.
    for (double t = step * (std::floor(start / step) + 1); t < end; t += step)
        out.push_back({width * (t - start) / span, t, label(t, clock)});
    return out;
}

QString zoomBadge(double zoom)
{
    if (!(zoom > 1))
        return {};
    return QString::asprintf("%.1fx", zoom);
}

QString timecodeText(const MediaTime &time, float frameRate, const Clock &wallClock)
{
    const int n = frameRate > 0 ? timelinetime::wholeFrameRate(frameRate) : 24;
    long long v = 0;
    if (time.isNumeric()) {
        const MediaTime scaled = time.convertScale(n);
        v = scaled.isNumeric() ? scaled.value() : 0;
    }
    v = std::max(v, 0LL);
    // The time is rescaled to frame units, so v % n is the frame and v / n the seconds; negative
    // times show as zero.
    const long long f = v % n;
    const double s = double(v) / double(n);
    if (const auto at = wallClock.at(s)) {
        const QTime clock = at->toLocalTime().time();
        // The frame within the clock's own second: a trim need not move the clock by whole seconds.
        const long long frame = std::min<long long>(std::llround(clock.msec() * n / 1000.0), n - 1);
        return QString::asprintf("%d:%02d:%02d.%02lld", clock.hour(), clock.minute(), clock.second(), frame);
    }
    const long long whole = (long long)s;
    return QString::asprintf("%02lld:%02lld:%02lld.%02lld", whole / 3600, (whole / 60) % 60, whole % 60, f);
}

QString slipLabel(double delta)
{
    return delta >= 0 ? QString::asprintf("+%.2fs", delta) : QString::asprintf("%.2fs", delta);
}

} // namespace timelineruler
