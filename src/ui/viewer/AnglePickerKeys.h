#pragma once

#include "platform/MediaTime.h"
#include "ui/viewer/KeyPress.h"

#include <QString>

#include <optional>

// The angle picker sheet's keys and texts, as pure decisions over the picker's state.
namespace anglepickerkeys
{

struct State {
    MediaTime currentTime = MediaTime::zero();
    MediaTime duration = MediaTime::zero();
    std::optional<MediaTime> inPoint, outPoint;
};

struct Action {
    enum class Op {
        ignored,
        nothing,
        togglePlay,
        seek,
        pauseAndSeek,
        stepFrame,
        setIn,
        setOut,
        clearInOut,
        select
    };
    Op op = Op::ignored;
    MediaTime target = MediaTime::zero();
    int frames = 0;
    QString camera;
    bool handled() const { return op != Op::ignored; }
};

Action handleKeyDown(const KeyPress &press, const State &state);
bool canAddToSequence(const State &state);
// "m:ss.ff" with ff the frame at round(frameRate) (24 when not positive); minutes not wrapped.
QString timecodeText(const MediaTime &time, float frameRate);
QString shortCameraLabel(const QString &label);

// The sheet's controls as numbers: the scroll scrub (d points, 0.05 s per point, positive goes
// back), the ten-second jumps, the slider's value and upper end (seconds), the speed texts.
MediaTime scrollScrubTarget(const State &state, double points);
MediaTime tenSecondJumpTarget(const State &state, bool forward);
double sliderValue(const State &state);
double sliderMaximum(const State &state);
inline constexpr float kSpeeds[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
// "%.2g×": "0.25×", "0.5×", "1×", "2×", "4×".
QString speedText(float speed);

} // namespace anglepickerkeys
