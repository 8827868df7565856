/*
 * Formats the panel's numbers as display strings. Every function is pure, and several of them
 * replace NaN or infinity with a fixed fallback before formatting.
 */
#include "ui/audio/AudioPanelText.h"

#include "model/DurationText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace AudioPanelText
{
namespace
{
long long roundAway(double v)
{
    return std::isfinite(v) ? (long long)std::llround(v) : 0; // llround rounds halves away from 0
}
} // namespace

QString percent(double value)
{
    // 0.125 becomes 12.5 and is rounded to "13%", and -0.125 gives "-13%". Non-finite input gives
    // "0%".
    return QString::number(roundAway(value * 100)) + QLatin1Char('%');
}

QString meterLevel(float level)
{
    // The negated test also catches NaN. A level of 0.5 gives "-25 dB" and a level of 1 gives "+0
    // dB".
    if (!(level > 0.001f))
        return QStringLiteral("\u2212\u221E");
    return QString::asprintf("%+.0f dB", double(level) * 50.0 - 50.0);
}

QString duckTo(double musicVolume, double duckReduction)
{
    // A volume of 0.8 with a reduction of 0.75 leaves 0.2, which shows as "Duck to 20%".
    return QStringLiteral("Duck to ") + percent(musicVolume * (1 - duckReduction));
}

QString duckFade(double seconds)
{
    return QString::asprintf("Fade %.1fs", std::isfinite(seconds) ? seconds : 0.0);
}

QString recordingElapsed(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const long long t = (long long)seconds;
    // 75.37 seconds gives t of 75 and 3 tenths, which shows as "1:15.3".
    const int tenths = int((seconds - std::floor(seconds)) * 10);
    return QString::asprintf("%lld:%02lld.%d", t / 60, t % 60, tenths);
}

QString fileName(const QString &relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An empty path, or one made only of separators, comes back unchanged.
    return parts.isEmpty() ? relativePath : parts.last();
}

QString startText(double offset)
{
    return durationtext::minutesSecondsHundredths(offset);
}

QString loudness(double rmsDB)
{
    return QString::asprintf("%.0f dB", rmsDB);
}

QString loudnessHelp(double rmsDB, double peakDB)
{
    return QString::asprintf("Loudness %.1f dBFS, peak %.1f dBFS", rmsDB, peakDB);
}

QString musicMuteHelp(bool recording, bool muted)
{
    if (recording)
        return QStringLiteral("Music is muted while recording the voice-over (kept out of the take).");
    return muted ? QStringLiteral("Unmute music") : QStringLiteral("Mute music");
}
} // namespace AudioPanelText
