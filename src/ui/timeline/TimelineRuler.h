#pragma once

#include "model/EditSegment.h"
#include "platform/MediaTime.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

struct TimelineInputs;

// The ruler's ticks and the timeline's time texts. Pure. Wall-clock texts use the local time
// zone of the process.
namespace timelineruler
{

// The wall clock along the timeline, as the picture's burned-in clock reads it: the event's start
// plus the source time the edit shows at a timeline time (a trimmed start, cuts, speeds and
// replays included). Refers to the segments it is given, which must outlive it.
struct Clock {
    std::optional<QDateTime> eventStart;                // none: the texts count timeline time
    const std::vector<EditSegment> *segments = nullptr; // none: the source time is the timeline time
    MediaTime sourceDuration = MediaTime::zero();

    // The clock at timeline time t; none without the event's start.
    std::optional<QDateTime> at(double timelineSeconds) const;
};
// The clock of what the timeline shows (it refers to the inputs' segments).
Clock clockOf(const TimelineInputs &in);

// Tick spacing in seconds for a shown span over a width: the first of 1, 2, 5, 10, 15, 30, 60,
// 120, 300, 600 that is at least span / max(floor(width / 80), 1); 600 beyond.
double tickInterval(double span, double width);

struct Tick {
    double x = 0;       // in the ruler
    double seconds = 0; // timeline time
    QString label;
};
// Ticks strictly inside (start, end) at multiples of the interval, none at either end.
std::vector<Tick> ticks(double start, double end, double width, const Clock &clock);

// "H:MM:SS" of the wall clock at timeline time t; without the event's start "M:SS" below an
// hour and "H:MM:SS" above, of the elapsed whole seconds.
QString label(double seconds, const Clock &clock);

// The zoom badge ("%.1fx"); empty at zoom 1 or less (no badge).
QString zoomBadge(double zoom);

// The playhead and drag badges: "HH:MM:SS.FF" elapsed, or "H:MM:SS.FF" of the wall clock, with
// FF the frame within that second at the rounded frame rate (24 when the rate is not positive).
QString timecodeText(const MediaTime &time, float frameRate, const Clock &clock);

// The slip amount: "+0.50s", "-0.50s".
QString slipLabel(double delta);

} // namespace timelineruler
