/*
 * Tests for the anglepickerkeys helpers. They check which Action handleKeyDown returns for each
 * key and modifier, given the playhead, duration and in/out points. They also cover when adding to
 * a sequence is allowed, timecode text at a frame rate, and short camera labels.
 */
#include "ui/viewer/AnglePickerKeys.h"

namespace viewer_angle_picker_keys_test
{

using namespace anglepickerkeys;
using Op = Action::Op;

TEST(ViewerAnglePickerKeys, KeysInOrder)
{
    State s;
    // Times are in 1/600 s units: the playhead is at 1 s, the duration is 2.5 s.
    s.currentTime = MediaTime(600, 600);
    s.duration = MediaTime(1500, 600);
    auto k = [](int key, Qt::KeyboardModifiers m = Qt::NoModifier) { return *KeyPress::make(key, m, false); };
    EXPECT_EQ(handleKeyDown(k(Qt::Key_Space, Qt::ShiftModifier), s).op, Op::togglePlay);
    EXPECT_EQ(handleKeyDown(k(Qt::Key_Left, Qt::ShiftModifier), s).target, MediaTime::zero());
    // Here Shift-Right moves 1 s, from 1 s to 2 s, and from 2 s it stops at the 2.5 s duration.
    EXPECT_EQ(handleKeyDown(k(Qt::Key_Right, Qt::ShiftModifier), s).target, MediaTime(1200, 600));
    s.currentTime = MediaTime(1200, 600);
    EXPECT_EQ(handleKeyDown(k(Qt::Key_Right, Qt::ShiftModifier), s).target, MediaTime(1500, 600));
    EXPECT_EQ(handleKeyDown(k(Qt::Key_Left), s).frames, -1);
    EXPECT_EQ(handleKeyDown(k(Qt::Key_Up), s).op, Op::nothing);
    s.outPoint = MediaTime(900, 600);
    // With an out point set, Ctrl-Down pauses and seeks to it.
    const auto down = handleKeyDown(k(Qt::Key_Down, Qt::ControlModifier), s);
    EXPECT_EQ(down.op, Op::pauseAndSeek);
    EXPECT_EQ(down.target, MediaTime(900, 600));
    EXPECT_EQ(handleKeyDown(k(Qt::Key_I), s).op, Op::setIn);
    EXPECT_EQ(handleKeyDown(k(Qt::Key_I, Qt::ShiftModifier), s).op, Op::ignored);
    EXPECT_EQ(handleKeyDown(k(Qt::Key_O), s).op, Op::setOut);
    EXPECT_EQ(handleKeyDown(k(Qt::Key_X), s).op, Op::clearInOut);
    EXPECT_EQ(handleKeyDown(k(Qt::Key_X, Qt::ControlModifier), s).op, Op::ignored);
    // Keypad 4 picks a camera; plain 7 picks none.
    EXPECT_EQ(handleKeyDown(k(Qt::Key_4, Qt::KeypadModifier), s).camera, "Rear");
    EXPECT_EQ(handleKeyDown(k(Qt::Key_7), s).op, Op::ignored);
}

TEST(ViewerAnglePickerKeys, AddEnablingTimecodesAndLabels)
{
    State s;
    EXPECT_FALSE(canAddToSequence(s)); // no duration yet
    s.duration = MediaTime(10, 1);
    EXPECT_TRUE(canAddToSequence(s));
    s.inPoint = MediaTime(5, 1);
    s.outPoint = MediaTime(5, 1);
    // An out point that is not after the in point disables adding.
    EXPECT_FALSE(canAddToSequence(s));
    s.outPoint = MediaTime(4, 1);
    EXPECT_FALSE(canAddToSequence(s));

    // 61.5 s is 1 min, 1 s and half a second, which is 15 frames at 30 fps and 12 at 24.
    EXPECT_EQ(timecodeText(MediaTime::fromSeconds(61.5, 600), 30), "1:01.15");
    EXPECT_EQ(timecodeText(MediaTime::fromSeconds(61.5, 600), 0), "1:01.12"); // 24 fps
    // Minutes do not wrap into hours: 3700 s reads 61:40.
    EXPECT_EQ(timecodeText(MediaTime::fromSeconds(3700, 600), 36), "61:40.00");
    // A negative time is shown as zero.
    EXPECT_EQ(timecodeText(MediaTime(-5, 1), 30), "0:00.00");
    // A fractional rate still gives whole frames; exactly 1 s is frame 0 of its second.
    EXPECT_EQ(timecodeText(MediaTime(1, 1), 29.97f), "0:01.00");
    EXPECT_EQ(shortCameraLabel("Left Repeater"), "L. Rep.");
    EXPECT_EQ(shortCameraLabel("Right Pillar"), "R. Pillar");
    EXPECT_EQ(shortCameraLabel("Front"), "Front");
    EXPECT_EQ(shortCameraLabel("Other"), "Other");
}

} // namespace viewer_angle_picker_keys_test
