/*
 * Each form rounds the seconds once, through rounded, to the unit it shows. It then splits that
 * integer into hours, minutes, seconds and sub-second parts with integer division, so all forms
 * share one rounding.
 */
#include "model/DurationText.h"

#include <algorithm>
#include <cmath>

namespace durationtext
{
namespace
{
constexpr double kLongest = 1e12;

long long nonNegative(double seconds, int unitsPerSecond)
{
    const long long units = rounded(seconds, unitsPerSecond);
    // Negative counts clamp to 0 here, so the unsigned forms never print a minus sign.
    return units > 0 ? units : 0;
}
} // namespace

long long rounded(double seconds, int unitsPerSecond)
{
    if (!std::isfinite(seconds) || unitsPerSecond < 1)
        return 0;
    // A stored length may claim anything: beyond 10^12 s the text stops growing.
    seconds = std::clamp(seconds, -kLongest, kLongest);
    // Clamping first keeps the product far inside long long: 10^12 s at 100 units a second is
    // 10^14.
    return std::llround(seconds * double(unitsPerSecond)); // halves away from zero
}

QString minutesSeconds(double seconds)
{
    const long long whole = nonNegative(seconds, 1);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

std::optional<QString> signedMinutesSeconds(double seconds)
{
    // Checked before rounding, because rounded would clamp a too-large value rather than refuse
    // it.
    if (!std::isfinite(seconds) || std::abs(seconds) > kLongest)
        return std::nullopt;
    const long long whole = rounded(seconds, 1);
    // The magnitude is formatted unsigned and the sign prefixed: -65.4 s rounds to -65 and reads
    // "-1:05"; -0.4 s rounds to 0 and has no sign.
    if (whole < 0)
        return QStringLiteral("-") + minutesSeconds(double(-whole));
    return minutesSeconds(double(whole));
}

QString clock(double seconds)
{
    const long long whole = nonNegative(seconds, 1);
    // Rounding comes before the hour test, so 3599.6 s becomes 3600 and reads "1:00:00", not
    // "59:60".
    if (whole >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QString paddedClock(double seconds)
{
    const long long whole = nonNegative(seconds, 1);
    return QString::asprintf("%02lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
}

QString minutesSecondsHundredths(double seconds)
{
    const long long units = nonNegative(seconds, 100);
    const long long whole = units / 100;
    // 59.996 s rounds to 6000 hundredths, so it reads "1:00.00".
    return QString::asprintf("%lld:%02lld.%02lld", whole / 60, whole % 60, units % 100);
}

QString minutesSecondsFrames(double seconds, int fps)
{
    // A frame rate below 1 becomes 1, so the divisions below never divide by zero.
    fps = fps < 1 ? 1 : fps;
    const long long units = nonNegative(seconds, fps);
    const long long whole = units / fps;
    // At 30 fps, 1.5 s is 45 frames: 45 / 30 = 1 whole second and 45 % 30 = 15, so it reads
    // "0:01.15".
    return QString::asprintf("%lld:%02lld.%02lld", whole / 60, whole % 60, units % fps);
}
} // namespace durationtext
