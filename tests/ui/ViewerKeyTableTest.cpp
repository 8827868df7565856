/*
 * Tests the viewer's key handling. KeyPress turns a Qt key event into a character, modifier bits
 * and a phase. viewerkeys::handleKeyPress maps such a press and a ViewerKeyState snapshot to an
 * action carrying an op, a deferred flag and, for some ops, a seek target, camera name or zoom.
 * The helpers key and at build those presses and states, and the shuttle and cut functions are
 * checked on their own with plain numbers.
 */
#include "ui/viewer/KeyPress.h"
#include "ui/viewer/ViewerKeyHandler.h"

#include <QKeyEvent>

namespace viewer_key_table_test
{

using Op = ViewerKeyAction::Op;

namespace
{

// Dereferences make's result without checking it, so every key code passed here must be one make
// accepts.
KeyPress key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
{
    return *KeyPress::make(qtKey, mods, repeat);
}

// Both times are built on a scale of 600, the same scale as the MediaTime(…, 600) values the tests
// compare against; the duration defaults to 60 s.
ViewerKeyState at(double seconds, double duration = 60)
{
    ViewerKeyState s;
    s.currentTime = MediaTime::fromSeconds(seconds, 600);
    s.duration = MediaTime::fromSeconds(duration, 600);
    return s;
}

} // namespace

TEST(ViewerKeyPress, CharactersComeFromTheKeyNotTheText)
{
    // Ctrl-Z arrives with the text "\x1a": the character is still "z"; with shift "Z".
    QKeyEvent ctrlZ(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
    // The character and modifiers come from the key code and modifier state rather than the event
    // text, so the control character carried in the text does not leak into the press.
    auto p = KeyPress::from(ctrlZ);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->character, "z");
    EXPECT_EQ(p->modifiers, unsigned(KeyPress::command));
    QKeyEvent ctrlShiftZ(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QString());
    EXPECT_EQ(KeyPress::from(ctrlShiftZ)->character, "Z");
    // Caps lock gives the text "J" without shift: the key still reads "j" and no modifier.
    QKeyEvent capsJ(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, QStringLiteral("J"));
    EXPECT_EQ(KeyPress::from(capsJ)->character, "j");
    EXPECT_EQ(KeyPress::from(capsJ)->modifiers, 0u);
    // Key-up is not a press; Alt is option, Meta is control, the keypad flag is kept.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_J, Qt::NoModifier);
    // A release yields an empty result, so callers must test it before dereferencing.
    EXPECT_FALSE(KeyPress::from(up));
    EXPECT_EQ(key(Qt::Key_X, Qt::AltModifier).modifiers, unsigned(KeyPress::option));
    EXPECT_EQ(key(Qt::Key_X, Qt::MetaModifier).modifiers, unsigned(KeyPress::control));
    EXPECT_EQ(key(Qt::Key_3, Qt::KeypadModifier).modifiers, unsigned(KeyPress::numericPad));
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, QStringLiteral("l"), true);
    EXPECT_EQ(KeyPress::from(repeat)->phase, KeyPress::Phase::repeat);
}

// Modifier matching differs per row: Ctrl-Option-Z still undoes because option is not checked
// there, while Ctrl-Meta-X is ignored because that row needs command alone.
TEST(ViewerKeyTable, RowsInOrder)
{
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier, M = Qt::MetaModifier,
               K = Qt::KeypadModifier;
    struct Case {
        KeyPress press;
        Op op;
        bool deferred;
    } cases[] = {
        {key(Qt::Key_Z, C | S), Op::redo, false},
        {key(Qt::Key_Z, C), Op::undo, false},
        {key(Qt::Key_Z, C | A), Op::undo, false}, // option is not looked at
        {key(Qt::Key_X, C | S), Op::resetEdits, false},
        {key(Qt::Key_Left, S), Op::seekPaused, true},
        {key(Qt::Key_Left), Op::stepFrames, true},
        {key(Qt::Key_Space, C | A | S), Op::playPause, true},
        {key(Qt::Key_B, C | S), Op::split, false},
        {key(Qt::Key_Left, A), Op::previousCut, true},
        {key(Qt::Key_Right, A | S), Op::nextCut, true},
        {key(Qt::Key_Left, C), Op::seekPaused, true},
        {key(Qt::Key_Z, S), Op::zoom, false},
        {key(Qt::Key_X, A), Op::clearInOut, false},
        {key(Qt::Key_X, C), Op::rippleDelete, false},
        {key(Qt::Key_X, C | M), Op::ignored, false}, // not exactly command
        {key(Qt::Key_J), Op::shuttleBackward, true},
        {key(Qt::Key_J, Qt::NoModifier, true), Op::nothing, false},
        {key(Qt::Key_K, Qt::NoModifier, true), Op::shuttleStop, true},
        {key(Qt::Key_L), Op::shuttleForward, true},
        {key(Qt::Key_I), Op::setIn, false},
        {key(Qt::Key_O), Op::setOut, false},
        {key(Qt::Key_B), Op::split, false},
        {key(Qt::Key_3, K), Op::switchCamera, false},
        {key(Qt::Key_M), Op::nextMoment, true},
        {key(Qt::Key_M, S), Op::previousMoment, true},
        {key(Qt::Key_M, C | S), Op::ignored, false}, // the menu's Show Map
        {key(Qt::Key_M, A), Op::ignored, false},
        {key(Qt::Key_J, S), Op::ignored, false},
        {key(Qt::Key_7), Op::ignored, false},
        {key(Qt::Key_Q), Op::ignored, false},
    };
    // Every row runs against the same state, 10 s into 60 s, so only op and deferred are compared.
    // A failure prints the character and modifier bits to identify the row.
    for (const Case &c : cases) {
        const auto a = viewerkeys::handleKeyPress(c.press, at(10));
        EXPECT_EQ(a.op, c.op) << c.press.character.toStdString() << " " << c.press.modifiers;
        EXPECT_EQ(a.deferred, c.deferred) << c.press.character.toStdString();
    }
    // Keypad 3 names a camera, and the plain digits 1 to 6 must give the same names as
    // cameraForDigit.
    EXPECT_EQ(viewerkeys::handleKeyPress(key(Qt::Key_3, K), at(10)).camera, "Front");
    for (int d = 1; d <= 6; ++d)
        EXPECT_EQ(viewerkeys::handleKeyPress(key(Qt::Key_0 + d), at(10)).camera,
                  viewerkeys::cameraForDigit(QString::number(d)));
    EXPECT_EQ(viewerkeys::cameraForDigit("1"), "Left Repeater");
    EXPECT_EQ(viewerkeys::cameraForDigit("6"), "Right Repeater");
}

TEST(ViewerKeyTable, GateAndTargets)
{
    ViewerKeyState s = at(10);
    s.isRenamingEvent = true;
    // While an event is being renamed, or while the send-to-compilation view is shown, handled()
    // is false even for keys the table knows.
    EXPECT_FALSE(viewerkeys::handleKeyPress(key(Qt::Key_Space), s).handled());
    s = at(10);
    s.showSendToCompilation = true;
    EXPECT_FALSE(viewerkeys::handleKeyPress(key(Qt::Key_J), s).handled());

    // Shift-left at 0.4 s goes to 0; shift-right 0.4 s before the end goes to the end.
    EXPECT_EQ(viewerkeys::handleKeyPress(key(Qt::Key_Left, Qt::ShiftModifier), at(0.4)).target,
              MediaTime::zero());
    // A seek that would pass the end is clamped to the 60 s duration, just as shift-left at 0.4 s
    // is clamped to zero.
    EXPECT_EQ(viewerkeys::handleKeyPress(key(Qt::Key_Right, Qt::ShiftModifier), at(59.6)).target,
              MediaTime::fromSeconds(60, 600));
    // Up without an In point: handled, nothing happens; with one, it seeks there (shift too).
    EXPECT_EQ(viewerkeys::handleKeyPress(key(Qt::Key_Up), at(5)).op, Op::nothing);
    s = at(5);
    // An In point of 1200 over 600 is 2 s. Up, with or without shift, seeks there as a paused
    // seek.
    s.inPoint = MediaTime(1200, 600);
    const auto up = viewerkeys::handleKeyPress(key(Qt::Key_Up, Qt::ShiftModifier), s);
    EXPECT_EQ(up.op, Op::seekPaused);
    EXPECT_EQ(up.target, MediaTime(1200, 600));
    // Zoom toggles: 60 s between 1 and 4; 600 s between 1 and 20; 25 on 600 s goes to 1.
    EXPECT_DOUBLE_EQ(viewerkeys::handleKeyPress(key(Qt::Key_Z, Qt::ShiftModifier), at(0, 60)).zoom, 4.0);
    s = at(0, 600);
    EXPECT_DOUBLE_EQ(viewerkeys::handleKeyPress(key(Qt::Key_Z, Qt::ShiftModifier), s).zoom, 20.0);
    s.timelineZoom = 20;
    EXPECT_DOUBLE_EQ(viewerkeys::handleKeyPress(key(Qt::Key_Z, Qt::ShiftModifier), s).zoom, 1.0);
    s.timelineZoom = 25;
    EXPECT_DOUBLE_EQ(viewerkeys::handleKeyPress(key(Qt::Key_Z, Qt::ShiftModifier), s).zoom, 1.0);
}

TEST(ViewerKeyTable, ShuttleAndCuts)
{
    using viewerkeys::shuttleBackward, viewerkeys::shuttleForward;
    // Near the start, 0.04 s, backward shuttle will not play. While running, backward rates double
    // from -1 to -2 to -4 and then stop changing. Forward jumps from a negative rate to 2 and
    // doubles up to 8.
    EXPECT_FALSE(shuttleBackward(false, 1, 0.04).play);
    EXPECT_EQ(shuttleBackward(false, 1, 5).setRate, -1.0f);
    EXPECT_TRUE(shuttleBackward(false, 1, 5).play);
    EXPECT_EQ(shuttleBackward(true, -1, 5).setRate, -2.0f);
    EXPECT_EQ(shuttleBackward(true, -2, 5).setRate, -4.0f);
    EXPECT_FALSE(shuttleBackward(true, -4, 5).setRate);
    EXPECT_EQ(shuttleForward(true, -4, 5, 60).setRate, 2.0f);
    EXPECT_EQ(shuttleForward(true, 2, 5, 60).setRate, 4.0f);
    EXPECT_EQ(shuttleForward(true, 4, 5, 60).setRate, 8.0f);
    EXPECT_FALSE(shuttleForward(true, 8, 5, 60).setRate);
    // Paused after J: L plays at the kept rate (backwards), not reset.
    const auto l = shuttleForward(false, -1, 5, 60);
    EXPECT_TRUE(l.play);
    EXPECT_FALSE(l.setRate);
    EXPECT_FALSE(shuttleForward(false, 1, 59.96, 60).play);

    const std::vector<MediaTime> cuts{MediaTime(3000, 600), MediaTime(6000, 600)};
    // The cuts are at 5 s and 10 s. From 2 s there is no earlier cut, so the target is zero. From
    // exactly 10 s the previous target is 5 s, so a cut at the playhead is passed over. Past the
    // last cut, nextCutTarget gives nothing.
    EXPECT_EQ(viewerkeys::previousCutTarget(MediaTime(1200, 600), cuts), MediaTime::zero());
    EXPECT_EQ(viewerkeys::previousCutTarget(MediaTime(6000, 600), cuts), MediaTime(3000, 600));
    EXPECT_EQ(viewerkeys::nextCutTarget(MediaTime(3000, 600), cuts), MediaTime(6000, 600));
    EXPECT_FALSE(viewerkeys::nextCutTarget(MediaTime(7000, 600), cuts));
}

} // namespace viewer_key_table_test
