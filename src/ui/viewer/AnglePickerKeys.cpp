/*
 * Turns the angle picker's key presses and controls into plain decisions over a State snapshot.
 * handleKeyDown returns an Action that the sheet carries out: named keys are decided first, and
 * only then characters pressed without modifiers. Times that are not numeric count as zero
 * seconds. The remaining functions give seek targets at scale 600, slider numbers in seconds, and
 * timecode, label and speed texts.
 */
#include "ui/viewer/AnglePickerKeys.h"

#include "model/CameraTable.h"
#include "ui/viewer/ViewerKeyHandler.h"

#include <algorithm>
#include <cmath>

namespace anglepickerkeys
{

Action handleKeyDown(const KeyPress &press, const State &s)
{
    using N = KeyPress::Named;
    using Op = Action::Op;
    Action a;
    const bool shift = press.has(KeyPress::shift);
    // A non-numeric time or duration counts as 0, so an unknown length pins every clamp at zero.
    const double now = s.currentTime.isNumeric() ? s.currentTime.seconds() : 0;
    const double dur = s.duration.isNumeric() ? s.duration.seconds() : 0;
    switch (press.named) {
    case N::space:
        a.op = Op::togglePlay;
        return a;
    case N::leftArrow:
    case N::rightArrow: {
        const int dir = press.named == N::leftArrow ? -1 : 1;
        if (shift) {
            a.op = Op::seek;
            // Shift plus an arrow jumps one second and stays inside 0 to the duration; a plain
            // arrow steps one frame.
            a.target = MediaTime::fromSeconds(dir < 0 ? std::max(now - 1, 0.0) : std::min(now + 1, dur), 600);
        } else {
            a.op = Op::stepFrame;
            a.frames = dir;
        }
        return a;
    }
    case N::upArrow:
    case N::downArrow: {
        const auto point = press.named == N::upArrow ? s.inPoint : s.outPoint;
        // Up goes to the In point and down to the Out point; when that point is unset the key is
        // still handled, with nothing done.
        a.op = point ? Op::pauseAndSeek : Op::nothing;
        if (point)
            a.target = *point;
        return a;
    }
    case N::none:
        break;
    }
    // Caps lock never reaches the set; the numeric-pad flag is not one of the four.
    if (press.character.isEmpty() ||
        (press.modifiers & (KeyPress::shift | KeyPress::control | KeyPress::option | KeyPress::command)))
        return a;
    const QString c = press.character.toLower();
    if (c == "i")
        a.op = Op::setIn;
    else if (c == "o")
        a.op = Op::setOut;
    else if (c == "x")
        a.op = Op::clearInOut;
    else if (const QString camera = viewerkeys::cameraForDigit(c); !camera.isEmpty()) {
        a.op = Op::select;
        a.camera = camera;
    }
    // A character with no meaning leaves op at ignored, so the caller can pass the key on.
    return a;
}

bool canAddToSequence(const State &s)
{
    // A missing In counts as 0 and a missing Out as the duration; In at 5 s with Out at 3 s cannot
    // be added.
    const MediaTime start = s.inPoint.value_or(MediaTime::zero());
    const MediaTime end = s.outPoint.value_or(s.duration);
    return end > start && s.duration.isNumeric() && s.duration.seconds() > 0;
}

QString timecodeText(const MediaTime &time, float frameRate)
{
    // The rate is rounded, so 29.97 gives 30; a rate that is zero, negative or not finite gives
    // 24.
    const int rate =
        frameRate > 0 && std::isfinite(frameRate) ? std::max(1, int(std::lround(frameRate))) : 24;
    int64_t frames = 0;
    if (time.isNumeric()) {
        const MediaTime t = time.convertScale(rate);
        frames = t.isNumeric() ? std::max<int64_t>(0, t.value()) : 0;
    }
    // Example at 24 fps: 75.5 s is 1812 frames, whole 75, shown as "1:15.12".
    const int64_t whole = frames / rate;
    return QString::asprintf("%lld:%02lld.%02lld", static_cast<long long>(whole / 60),
                             static_cast<long long>(whole % 60), static_cast<long long>(frames % rate));
}

QString shortCameraLabel(const QString &label)
{
    const std::optional<Camera> camera = CameraTable::fromLabel(label);
    return camera ? QString::fromLatin1(CameraTable::row(*camera).shortLabel) : label;
}

namespace
{
double anglePickerSeconds(const MediaTime &t)
{
    return t.isNumeric() ? t.seconds() : 0;
}
} // namespace

MediaTime scrollScrubTarget(const State &s, double points)
{
    // At most the length first, then at least zero: a length of zero pins it at zero.
    const double t = std::max(
        std::min(anglePickerSeconds(s.currentTime) + points * -0.05, anglePickerSeconds(s.duration)), 0.0);
    return MediaTime::fromSeconds(t, 600);
}

MediaTime tenSecondJumpTarget(const State &s, bool forward)
{
    const double now = anglePickerSeconds(s.currentTime);
    const double t = forward ? std::min(now + 10, anglePickerSeconds(s.duration)) : std::max(now - 10, 0.0);
    return MediaTime::fromSeconds(t, 600);
}

double sliderValue(const State &s)
{
    const double d = anglePickerSeconds(s.duration);
    // Clamped to the duration; with no positive duration the slider sits at 0.
    return d > 0 ? std::min(anglePickerSeconds(s.currentTime), d) : 0.0;
}

double sliderMaximum(const State &s)
{
    // At least 1 s, so the slider always has a non-empty range.
    return std::max(anglePickerSeconds(s.duration), 1.0);
}

QString speedText(float speed)
{
    // "%.2g" keeps two significant digits, followed by the multiplication sign.
    return QString::asprintf("%.2g", double(speed)) + QChar(0x00D7);
}

} // namespace anglepickerkeys
