#pragma once

#include "model/MinuteDurations.h"

#include <QStringList>

// Where a long event's minutes lie on the source time line while its camera files' headers are
// still being read. A folder of loose minutes (a day or a week of RecentClips, tens of thousands
// of files) is shown from the headers of its first few minutes, where the playhead starts: every
// later minute is taken to last as long as the minutes read typically do, and the measured
// placement replaces this one once every header has been read. An event of up to
// kMostMinutesReadWhole minutes waits for all its headers and is never placed provisionally.
//
// Pure functions of minute keys and lengths.
namespace MinutePlacement
{
// Minutes whose files are read before a provisionally placed event is shown.
inline constexpr int kMinutesReadFirst = 5;
// Events of more minutes than this are shown before every header has been read.
inline constexpr int kMostMinutesReadWhole = 60;

// Whether an event of these minutes (CameraSources::availableMinuteKeys) is shown before every
// header has been read.
bool opensProvisionally(const QStringList &minuteKeys);

// How many of the event's first minutes the first picture waits for: every minute of an event
// that does not open provisionally, else the first kMinutesReadFirst.
int minutesReadFirst(const QStringList &minuteKeys);

// One length for every key: a minute among the first minutesReadFirst() keeps its measured
// length (or none, when none of its files could be measured, as CameraSources::minuteLengths
// gives it); every later minute takes the typical measured length (the median, the shorter of
// the middle two), or 60 s when nothing was measured. `measured` holds the lengths of the
// minutes read first.
MinuteDurations provisionalDurations(const QStringList &minuteKeys, const MinuteDurations &measured);
} // namespace MinutePlacement
