#pragma once

#include "platform/MediaTime.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The ruler's ticks and the timeline's time texts. Pure. Wall-clock texts use the local time
// zone of the process.
namespace timelineruler
{

// Tick spacing in seconds for a shown span over a width: the first of 1, 2, 5, 10, 15, 30, 60,
// 120, 300, 600 that is at least span / max(floor(width / 80), 1); 600 beyond.
double tickInterval(double span, double width);

struct Tick {
    double x = 0;       // in the ruler
    double seconds = 0; // timeline time
    QString label;
};
// Ticks strictly inside (start, end) at multiples of the interval, none at either end.
std::vector<Tick> ticks(double start, double end, double width, const std::optional<QDateTime> &eventStart);

// "H:MM:SS" of the wall clock t seconds after the event's start; without it "M:SS" below an
// hour and "H:MM:SS" above, of the elapsed whole seconds.
QString label(double seconds, const std::optional<QDateTime> &eventStart);

// The zoom badge ("%.1fx"); empty at zoom 1 or less (no badge).
QString zoomBadge(double zoom);

// The playhead and drag badges: "HH:MM:SS.FF" elapsed, or "H:MM:SS.FF" of the wall clock, with
// FF the frame within the second at the rounded frame rate (24 when the rate is not positive).
QString timecodeText(const MediaTime &time, float frameRate, const std::optional<QDateTime> &eventStart);

// The slip amount: "+0.50s", "-0.50s".
QString slipLabel(double delta);

} // namespace timelineruler
