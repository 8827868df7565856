#pragma once

// A user's input for window tests, sent through the application as the window system's would
// arrive: through the application's event filters, a key press ignored by its widget going on
// to the parents, a click as press and release at one point.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace user_input
{

inline void click(QWidget *widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

inline void click(QWidget *widget)
{
    click(widget, widget->rect().center());
}

// The pointer moved to `at` with no button held.
inline void moveTo(QWidget *widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// One key pressed and released on `widget` (the focus widget, as the keyboard would send it).
// A shortcut override that some widget or filter accepts keeps the key from shortcuts, as the
// window system's delivery does.
inline void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  const QString &text = QString())
{
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
    override.ignore();
    QApplication::sendEvent(widget, &override);
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &up);
}

// Text typed character by character.
inline void type(QWidget *widget, const QString &text)
{
    // Qt's key codes of printable ASCII characters are the characters' codes (letters upper case).
    for (const QChar c : text)
        press(widget, c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown), Qt::NoModifier,
              QString(c));
}

} // namespace user_input
