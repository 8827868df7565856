#pragma once

#include "platform/MediaTime.h"
#include "ui/viewer/KeyPress.h"

#include <QString>

#include <optional>
#include <vector>

// The viewer's key table as a pure decision: a key press and a snapshot of the state give one
// action (or ignored). The window carries the action out, the "deferred" ones on a later turn
// of the event loop; the values taken at the press (one-second targets, In and Out) travel in
// the action, so a task that runs later still uses the moment of the press.
struct ViewerKeyState {
    MediaTime currentTime = MediaTime::zero();
    MediaTime duration = MediaTime::zero();
    std::optional<MediaTime> inPoint;
    std::optional<MediaTime> outPoint;
    bool isPlaying = false;
    float rate = 1.0f;
    double timelineZoom = 1.0;
    bool isRenamingEvent = false;
    bool showSendToCompilation = false;
};

struct ViewerKeyAction {
    enum class Op {
        ignored,
        nothing, // handled, no effect (J repeat, Up without an In point)
        redo,
        undo,
        resetEdits,
        seekPaused, // pause taking the playhead, then seek to target
        stepFrames, // pause in place, then step by frames
        playPause,
        split,
        previousCut,
        nextCut,
        zoom, // timelineZoom = zoom
        clearInOut,
        rippleDelete,
        shuttleBackward,
        shuttleStop,
        shuttleForward,
        setIn,
        setOut,
        switchCamera,
        previousMoment,
        nextMoment,
    };
    Op op = Op::ignored;
    bool deferred = false;
    MediaTime target = MediaTime::zero();
    int frames = 0;
    double zoom = 1.0;
    QString camera;

    bool handled() const { return op != Op::ignored; }
};

namespace viewerkeys
{

// The gate and the table, in order; the first matching row decides.
ViewerKeyAction handleKeyPress(const KeyPress &press, const ViewerKeyState &state);

// The camera label a digit selects ("1" to "6"), "" for any other text.
QString cameraForDigit(const QString &digit);

// The shuttle steps: the rate to set (none: leave it) and whether to start playing.
struct ShuttleStep {
    std::optional<float> setRate;
    bool play = false;
};
ShuttleStep shuttleBackward(bool isPlaying, float rate, double currentSeconds);
ShuttleStep shuttleForward(bool isPlaying, float rate, double currentSeconds, double durationSeconds);

// The target of a previous/next cut jump from the playhead (already paused); none: stay.
MediaTime previousCutTarget(const MediaTime &current, std::vector<MediaTime> cuts);
std::optional<MediaTime> nextCutTarget(const MediaTime &current, const std::vector<MediaTime> &cuts);

} // namespace viewerkeys
