/*
 * Turns a key press and a state snapshot into one ViewerKeyAction; nothing else is touched.
 * handleKeyPress first ignores everything while the event is being renamed or sent to a
 * compilation. It then tries the modified chords in a fixed order, then bare keys. Values read
 * from the state at the press are stored in the action. The shuttle and cut-target helpers compute
 * the next rate or seek target for the window to apply.
 */
#include "ui/viewer/ViewerKeyHandler.h"

#include "model/CameraTable.h"

#include <algorithm>

namespace viewerkeys
{

namespace
{

using Op = ViewerKeyAction::Op;
using N = KeyPress::Named;

// now gives an action to run at once. later marks it deferred, so the window runs it on a later
// turn.
ViewerKeyAction now(Op op)
{
    ViewerKeyAction a;
    a.op = op;
    return a;
}

ViewerKeyAction later(Op op)
{
    ViewerKeyAction a = now(op);
    a.deferred = true;
    return a;
}

ViewerKeyAction seekLater(const MediaTime &target)
{
    ViewerKeyAction a = later(Op::seekPaused);
    a.target = target;
    return a;
}

ViewerKeyAction framesLater(int frames)
{
    ViewerKeyAction a = later(Op::stepFrames);
    a.frames = frames;
    return a;
}

// A time that is not numeric counts as 0 seconds, so the arithmetic below stays finite.
double secondsOf(const MediaTime &t)
{
    return t.isNumeric() ? t.seconds() : 0.0;
}

} // namespace

// Only "1" to "6" are accepted: "3" becomes strip place 2. A place without a camera gives an empty
// label, which the caller treats as no match.
QString cameraForDigit(const QString &digit)
{
    if (digit.size() != 1 || digit[0] < u'1' || digit[0] > u'6')
        return {};
    const std::optional<Camera> camera =
        CameraTable::atPlace(&CameraRow::stripPlace, digit[0].unicode() - u'1');
    return camera ? CameraTable::label(*camera) : QString();
}

ViewerKeyAction handleKeyPress(const KeyPress &press, const ViewerKeyState &state)
{
    if (state.isRenamingEvent || state.showSendToCompilation)
        return {};
    const QString &c = press.character;
    const N key = press.named;
    const bool cmd = press.has(KeyPress::command);
    const bool shift = press.has(KeyPress::shift);
    const bool opt = press.has(KeyPress::option);

    // Redo is tested before undo: with Shift held the character may arrive as "Z" or "z", while
    // undo needs lower-case "z" and no Shift.
    if ((c == "z" || c == "Z") && cmd && shift)
        return now(Op::redo);
    if (c == "z" && cmd && !shift)
        return now(Op::undo);
    if ((c == "x" || c == "X") && cmd && shift)
        return now(Op::resetEdits);
    if ((key == N::leftArrow || key == N::rightArrow) && shift && !cmd && !opt) {
        const double cur = secondsOf(state.currentTime);
        const double dur = secondsOf(state.duration);
        // The one-second step stays within 0 and the duration. With the playhead at 9.5 and a
        // duration of 10, Shift-Right seeks to 10. With the playhead at 0.4, Shift-Left seeks to
        // 0.
        double target = key == N::leftArrow ? std::max(0.0, cur - 1.0) : (cur + 1.0 < dur ? cur + 1.0 : dur);
        return seekLater(MediaTime::fromSeconds(target, 600));
    }
    if ((key == N::leftArrow || key == N::rightArrow) && !cmd && !opt && !shift)
        return framesLater(key == N::leftArrow ? -1 : 1);
    if ((key == N::upArrow || key == N::downArrow) && !cmd && !opt) {
        const auto point = key == N::upArrow ? state.inPoint : state.outPoint;
        // A missing In or Out point still counts as handled (nothing), so the key is not passed
        // on.
        if (!point)
            return now(Op::nothing);
        return seekLater(*point);
    }
    if (key == N::space)
        return later(Op::playPause);
    if ((c == "b" || c == "B") && cmd) // shift is not looked at
        return now(Op::split);
    if ((key == N::leftArrow || key == N::rightArrow) && opt && !cmd)
        return later(key == N::leftArrow ? Op::previousCut : Op::nextCut);
    if ((key == N::leftArrow || key == N::rightArrow) && cmd && !opt)
        return seekLater(key == N::leftArrow ? MediaTime::zero() : state.duration);
    // Shift-Z toggles between a zoom of 1 and max(duration / 30, 4). For a 300-second duration the
    // target is 10: from 1 it goes to 10, and from 10 or more it goes back to 1. A 60-second
    // duration gives 2, which is raised to 4.
    if ((c == "z" || c == "Z") && press.modifiers == KeyPress::shift) {
        const double target = std::max(secondsOf(state.duration) / 30.0, 4.0);
        ViewerKeyAction a = now(Op::zoom);
        a.zoom = state.timelineZoom >= target ? 1.0 : target;
        return a;
    }
    if ((c == "m" || c == "M") && press.modifiers == KeyPress::shift)
        return later(Op::previousMoment);
    if ((c == "x" || c == "X") && opt && !cmd)
        return now(Op::clearInOut);
    if (c == "x" && press.modifiers == KeyPress::command)
        return now(Op::rippleDelete);

    // Beyond this point only unmodified keys match; the numeric-pad flag alone is allowed.
    if ((press.modifiers & ~unsigned(KeyPress::numericPad)) != 0)
        return {};
    // Only the key-down of J or L shuttles. A repeat is still handled, so it is not passed on.
    if (c == "j")
        return press.phase == KeyPress::Phase::down ? later(Op::shuttleBackward) : now(Op::nothing);
    if (c == "k")
        return later(Op::shuttleStop);
    if (c == "l")
        return press.phase == KeyPress::Phase::down ? later(Op::shuttleForward) : now(Op::nothing);
    if (c == "i")
        return now(Op::setIn);
    if (c == "o")
        return now(Op::setOut);
    if (c == "b")
        return now(Op::split);
    if (c == "m")
        return later(Op::nextMoment);
    const QString camera = cameraForDigit(c);
    if (!camera.isEmpty()) {
        ViewerKeyAction a = now(Op::switchCamera);
        a.camera = camera;
        return a;
    }
    return {};
}

// Within 0.05 s of the start nothing changes. A paused player plays backward at rate -1. A forward
// rate becomes -1. Then -1 becomes -2, -2 becomes -4, and -4 stays where it is (empty step).
ShuttleStep shuttleBackward(bool isPlaying, float rate, double currentSeconds)
{
    if (currentSeconds <= 0.05)
        return {};
    if (!isPlaying)
        return {-1.0f, true};
    if (rate > 0)
        return {-1.0f, false};
    const float next = rate > -1.5f ? -2.0f : (rate > -3.0f ? -4.0f : rate);
    if (next == rate)
        return {};
    return {next, false};
}

// Nothing happens at or near the end, or when there is no duration. A paused player just plays,
// and the rate is left alone. When already playing, 1 becomes 2, 2 becomes 4, 4 becomes 8, and 8
// stays.
ShuttleStep shuttleForward(bool isPlaying, float rate, double currentSeconds, double durationSeconds)
{
    if (durationSeconds <= 0 || currentSeconds >= durationSeconds - 0.05)
        return {};
    if (!isPlaying)
        return {std::nullopt, true};
    const float next = rate < 1.5f ? 2.0f : (rate < 3.0f ? 4.0f : (rate < 6.0f ? 8.0f : rate));
    if (next == rate)
        return {};
    return {next, false};
}

// Zero is added so that there is always a target. The reference sits one 1/600 s tick before the
// playhead, so a playhead resting on a cut jumps to the cut before it.
MediaTime previousCutTarget(const MediaTime &current, std::vector<MediaTime> cuts)
{
    cuts.insert(cuts.begin(), MediaTime::zero());
    std::sort(cuts.begin(), cuts.end());
    const MediaTime reference = current - MediaTime(1, 600);
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it)
        if (*it < reference)
            return *it;
    return MediaTime::zero();
}

// Returns the first cut in list order that lies beyond the playhead plus one tick, so it is the
// nearest cut only when the list is ascending.
std::optional<MediaTime> nextCutTarget(const MediaTime &current, const std::vector<MediaTime> &cuts)
{
    const MediaTime reference = current + MediaTime(1, 600);
    for (const MediaTime &cut : cuts)
        if (cut > reference)
            return cut;
    return std::nullopt;
}

} // namespace viewerkeys
