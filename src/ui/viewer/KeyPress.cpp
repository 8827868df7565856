/*
 * Translates Qt key codes and modifier flags into KeyPress. Modifiers are mapped flag by flag,
 * five keys become named keys through a switch, and letters and digits are computed by offset from
 * Key_A and Key_0. Any other key yields nothing. from() puts a key-press check in front of make().
 */
#include "ui/viewer/KeyPress.h"

#include <QKeyEvent>

std::optional<KeyPress> KeyPress::make(int qtKey, Qt::KeyboardModifiers qtModifiers, bool autoRepeat)
{
    KeyPress press;
    press.phase = autoRepeat ? Phase::repeat : Phase::down;
    // Each Qt flag sets its own bit. Qt flags without a counterpart are dropped, and make() never
    // sets the function bit.
    if (qtModifiers & Qt::ControlModifier)
        press.modifiers |= command;
    if (qtModifiers & Qt::ShiftModifier)
        press.modifiers |= shift;
    if (qtModifiers & Qt::AltModifier)
        press.modifiers |= option;
    if (qtModifiers & Qt::MetaModifier)
        press.modifiers |= control;
    if (qtModifiers & Qt::KeypadModifier)
        press.modifiers |= numericPad;

    // Named keys return here, before the letter check, so their character stays empty.
    switch (qtKey) {
    case Qt::Key_Left:
        press.named = Named::leftArrow;
        return press;
    case Qt::Key_Right:
        press.named = Named::rightArrow;
        return press;
    case Qt::Key_Up:
        press.named = Named::upArrow;
        return press;
    case Qt::Key_Down:
        press.named = Named::downArrow;
        return press;
    case Qt::Key_Space:
        press.named = Named::space;
        return press;
    default:
        break;
    }
    // Qt's letter codes run in alphabet order from Key_A, so the offset counts from 'a'. Example:
    // Key_Z minus Key_A is 25, giving "z", or "Z" when shift is held.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        const QChar c = QChar(u'a' + (qtKey - Qt::Key_A));
        press.character = press.has(shift) ? QString(c.toUpper()) : QString(c);
        return press;
    }
    // Digits ignore the modifier set: Key_7 gives "7" with or without shift.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        press.character = QString(QChar(u'0' + (qtKey - Qt::Key_0)));
        return press;
    }
    return std::nullopt;
}

std::optional<KeyPress> KeyPress::from(const QKeyEvent &event)
{
    // Key releases never become presses.
    if (event.type() != QEvent::KeyPress)
        return std::nullopt;
    return make(event.key(), event.modifiers(), event.isAutoRepeat());
}
