/*
 * Turns reel-editor values into display text, sizes and positions: transition names and symbol
 * names, frame counts at 30 fps, durations and source times, clip counts, messages, the export
 * percentage, preview sizes, strobe-card placement and menu-safe text. The functions do not call
 * one another, apart from previewTimeText using formatDuration. The only state is the
 * overlay-switch table, built once on first use and returned by reference. The number formatters
 * check for NaN or infinity before any cast to an integer.
 */
#include "ui/highlights/ReelEditorText.h"

#include "highlights/ReelClipBounds.h"
#include "model/DurationText.h"

#include <algorithm>
#include <cmath>

namespace reeleditortext
{
QString transitionLabel(ClipTransition transition)
{
    switch (transition) {
    case ClipTransition::cut:
        return QStringLiteral("Cut");
    case ClipTransition::crossDissolve:
        return QStringLiteral("Cross Dissolve");
    case ClipTransition::whiteFlash:
        return QStringLiteral("White Flash");
    case ClipTransition::blackFade:
        return QStringLiteral("Fade to Black");
    }
    // Reached only for a value outside the four enumerators, which gives an empty label.
    return {};
}

QString transitionSymbol(ClipTransition transition)
{
    switch (transition) {
    case ClipTransition::cut:
        return QStringLiteral("scissors");
    case ClipTransition::crossDissolve:
        return QStringLiteral("arrow.left.arrow.right");
    case ClipTransition::whiteFlash:
        return QStringLiteral("sun.max.fill");
    case ClipTransition::blackFade:
        return QStringLiteral("moon.fill");
    }
    return {};
}

QString frameText(double seconds)
{
    // What the reel's build uses of a stored length (a reel file may hold any number).
    seconds = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, reelclipbounds::kLongestTransition);
    // Whole frames at 30 fps: 0.5 s gives 15, and because std::round takes halves away from zero,
    // half a frame (1/60 s) gives 1.
    const double frames = std::round(seconds * 30.0);
    return QString::number(std::isfinite(frames) ? static_cast<long long>(frames) : 0) + QLatin1Char('f');
}

double clampTransitionDuration(double seconds)
{
    // NaN fails every comparison, so std::max and std::min could pass it through; it is caught
    // here first.
    if (std::isnan(seconds))
        return kDurationStep;
    // Worked numbers: 0 becomes 1/30, 1.2 stays 1.2, 5 becomes 3, +inf becomes 3 and -inf becomes
    // 1/30.
    return std::min(std::max(seconds, kDurationStep), 3.0);
}

QString formatDuration(double seconds)
{
    return durationtext::minutesSeconds(seconds);
}

QString formatSourceTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12)
        return QStringLiteral("0:00.00");
    return durationtext::minutesSecondsFrames(seconds, 30);
}

QString clipCountText(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" clip") : QStringLiteral(" clips"));
}

QString duplicateMessage(const QString &clipName, const QString &reelName)
{
    return QLatin1Char('"') + clipName + QStringLiteral("\" is already in \"") + reelName +
           QStringLiteral("\".");
}

QString replacePrompt(const QString &clipName)
{
    return QLatin1Char('"') + clipName +
           QStringLiteral("\" is already in this highlight reel. Replace it with the updated version?");
}

QString percentText(double progress)
{
    // Truncation means 0.9999 reads "99%", and "100%" appears only at progress 1 or more. Values
    // are not clamped here, unlike the sheet's bar: 1.5 reads "150%", and -0.005 truncates to 0
    // and reads "0%".
    const double percent = std::trunc(progress * 100.0);
    return QString::number(std::isfinite(percent) ? static_cast<long long>(percent) : 0) + QLatin1Char('%');
}

QSizeF previewDisplaySize(QSizeF natural, std::optional<double> screenVisibleWidth)
{
    const double limit = screenVisibleWidth ? *screenVisibleWidth * 0.85 : 1224.0;
    const double w = natural.width() <= 1 ? 1.0 : natural.width();
    const double h = natural.height() <= 1 ? 1.0 : natural.height();
    // Example: 1920×1080 with no screen gives the limit 1224, and half the width is 960, which is
    // used. The height is 960 / (1920/1080) = 540. A 4000×2000 source is held to 1224×612.
    double width = std::min(w * 0.5, limit);
    if (width <= 1)
        width = 1;
    double height = width / (w / h);
    if (height <= 1)
        height = 1;
    return {width, height};
}

QSizeF previewFittedSize(QSizeF video, QSizeF room, double controls)
{
    if (!(video.width() > 0) || !(video.height() > 0))
        return video;
    // Scale is the smallest of 1 (never enlarge), the width fit and the height fit after the
    // controls. Example: video 800×450, room 600×500, controls 50 gives min(1, 0.75, 1) = 0.75, so
    // the result is 600×337.5.
    const double scale = std::min(
        {1.0, room.width() / video.width(), std::max(1.0, room.height() - controls) / video.height()});
    // NaN or a non-positive room width leaves the video size unchanged.
    if (!(scale > 0))
        return video;
    return {std::max(1.0, video.width() * scale), std::max(1.0, video.height() * scale)};
}

QString previewTimeText(double seconds)
{
    return formatDuration(seconds);
}

const std::array<OverlaySwitch, 7> &overlaySwitches()
{
    // A pointer to member lets a caller read or flip any clip's flag through one loop over this
    // table, in strip order.
    static const std::array<OverlaySwitch, 7> table{{
        {&CompilationClip::burnTelemetryBar, "speedometer", "Telemetry bar: On", "Telemetry bar: Off"},
        {&CompilationClip::burnGMeter, "scope", "G-meter: On", "G-meter: Off"},
        {&CompilationClip::burnHUD, "gauge.with.needle", "HUD: On", "HUD: Off"},
        {&CompilationClip::burnEnergyBar, "bolt.fill", "Energy bar: On", "Energy bar: Off"},
        {&CompilationClip::burnZBounce, "car.fill", "Z-bounce: On", "Z-bounce: Off"},
        {&CompilationClip::burnTimestamp, "clock", "Timestamp: On", "Timestamp: Off"},
        {&CompilationClip::burnMap, "map", "Map: On", "Map: Off"},
    }};
    return table;
}

QString shortenedTransitionTip(const QString &shownFrames, const QString &setFrames)
{
    return QStringLiteral("Plays %1 of the %2 set: the clips next to it are too short for more")
        .arg(shownFrames, setFrames);
}

QPoint strobeCardPosition(const QRect &thumbnail, QSize card, const QRect &screen)
{
    int x = thumbnail.center().x() - card.width() / 2;
    int y = thumbnail.bottom() + 2;
    if (screen.isEmpty())
        return {x, y};
    // QRect::bottom() is inclusive, so the card's last row is y + height - 1. The card is moved
    // above only if it then fits below the screen's top.
    if (y + card.height() - 1 > screen.bottom() && thumbnail.top() - 2 - card.height() >= screen.top())
        y = thumbnail.top() - 2 - card.height();
    // The right limit keeps the card's right edge on screen; when the card is wider than the
    // screen, the outer max makes the left edge win.
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - card.width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - card.height()));
    return {x, y};
}

QString verbatimMenuText(const QString &text)
{
    // A copy, because QString::replace changes the string in place.
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace reeleditortext
