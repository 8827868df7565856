/*
 * Turns a media time into the control bar's clock text and a playback rate into the speed menu's
 * label.
 */
#include "ui/viewer/ViewerTimeText.h"

namespace viewertext
{

QString formatTimecode(const MediaTime &time)
{
    int64_t thirtieths = 0;
    // Any other time keeps zero thirtieths and reads as zero.
    if (time.isNumeric() && time.timescale() > 0 && time.value() > 0) {
        // value * 30 fits 128 bits for every 64-bit value; the quotient is floored (positive).
        const __int128 q = static_cast<__int128>(time.value()) * 30 / time.timescale();
        // A quotient past the 64-bit range is clamped to the largest value.
        thirtieths = q > INT64_MAX ? INT64_MAX : static_cast<int64_t>(q);
    }
    // For example, 3725.5 s gives 111765 thirtieths: whole 3725 s and frames 15. That prints
    // "1:02:05.15".
    const int64_t whole = thirtieths / 30;
    const int frames = static_cast<int>(thirtieths % 30);
    const int minutes = static_cast<int>((whole / 60) % 60);
    const int seconds = static_cast<int>(whole % 60);
    if (whole < 3600)
        return QString::asprintf("%d:%02d.%02d", minutes, seconds, frames);
    return QString::asprintf("%lld:%02d:%02d.%02d", static_cast<long long>(whole / 3600), minutes, seconds,
                             frames);
}

QString speedLabel(float rate)
{
    return QStringLiteral("Speed ") + QString::asprintf("%.4gx", static_cast<double>(rate));
}

} // namespace viewertext
