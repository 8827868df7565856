#include "ui/audio/AudioPanelText.h"

#include "platform/MediaTime.h"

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
    return QString::number(roundAway(value * 100)) + QLatin1Char('%');
}

QString meterLevel(float level)
{
    if (!(level > 0.001f))
        return QStringLiteral("\u2212\u221E");
    return QString::asprintf("%+.0f dB", double(level) * 50.0 - 50.0);
}

QString duckTo(double musicVolume, double duckReduction)
{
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
    const int tenths = int((seconds - std::floor(seconds)) * 10);
    return QString::asprintf("%lld:%02lld.%d", t / 60, t % 60, tenths);
}

QString fileName(const QString &relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? relativePath : parts.last();
}

QString voiceOffset(double offset, double cachedFrameRate, const std::optional<QDateTime> &eventStart)
{
    long long fps = 24;
    if (std::isfinite(cachedFrameRate) && cachedFrameRate > 0)
        fps = std::llround(cachedFrameRate);
    fps = std::max(fps, 1LL);
    if (!std::isfinite(offset) || offset < 0)
        offset = 0;
    // On the frame grid, halves away from zero, as the timecodes elsewhere.
    const MediaTime t = MediaTime::fromSeconds(offset, 600);
    long long v = std::llround(double(t.value()) * double(fps) / 600.0);
    v = std::max(v, 0LL);
    const double seconds = double(v) / double(fps);
    const long long frames = v % fps;
    if (!eventStart) {
        const long long whole = (long long)seconds;
        return QString::asprintf("%02lld:%02lld:%02lld.%02lld", whole / 3600, (whole / 60) % 60, whole % 60,
                                 frames);
    }
    const QTime clock = eventStart->addMSecs((long long)(seconds * 1000)).toLocalTime().time();
    return QString::asprintf("%d:%02d:%02d.%02lld", clock.hour(), clock.minute(), clock.second(), frames);
}

QString sfxOffset(double offset)
{
    if (!std::isfinite(offset) || offset < 0)
        offset = 0;
    return QString::asprintf("%d:%05.2f", int(offset) / 60, std::fmod(offset, 60.0));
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
