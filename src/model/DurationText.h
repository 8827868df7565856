#pragma once

#include <QString>

#include <optional>

// How every screen writes a length of time or a time since the start of something: one rounding
// rule for all of them, so that a range, its length and the total it adds to agree. A value is
// brought to the nearest unit that its text shows (whole seconds, hundredths or frames), halves
// away from zero, before it is split into minutes and seconds; a text never reads 0:60.
//
// Pure functions, any thread. A value that is not finite reads as 0 (none in the optional form),
// one beyond 10^12 s as 10^12 s (none in the optional form); a negative value reads as 0 unless
// a form says so.
namespace durationtext
{
// The count of whole `unitsPerSecond` in `seconds`, halves away from zero; 0 for a value that
// is not finite.
long long rounded(double seconds, int unitsPerSecond = 1);

// "m:ss" of the rounded seconds, minutes not folded into hours (3725 s → "62:05");
// negative values read as 0.
QString minutesSeconds(double seconds);
// The same with a sign kept ("-1:05"); none for a value that is not finite or too large.
std::optional<QString> signedMinutesSeconds(double seconds);
// "m:ss", and "h:mm:ss" from one hour on.
QString clock(double seconds);
// "hh:mm:ss", hours at least two digits.
QString paddedClock(double seconds);
// "m:ss.cc": the rounded hundredths of a second.
QString minutesSecondsHundredths(double seconds);
// "m:ss.ff": the rounded frame within the second at `fps` frames a second (at least 1).
QString minutesSecondsFrames(double seconds, int fps);
} // namespace durationtext
