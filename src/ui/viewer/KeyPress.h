#pragma once

#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

// A key press as the viewer's key handler sees it: the key as a character or a named key, the
// modifier set in the viewer's own terms and the phase. Built from a QKeyEvent by from(); the
// handler never looks at Qt's events.
//
// Ctrl is "command", Alt is "option", Meta is "control", the keypad flag is "numericPad".
// The character is derived from the key code, not from the event's text, so Ctrl-Z reads "z"
// and Ctrl-Shift-Z reads "Z" whatever the keyboard layout puts in the text; caps lock never
// changes the character and is never in the set (a plain "j" with caps lock on is still "j").
struct KeyPress {
    enum class Named { none, leftArrow, rightArrow, upArrow, downArrow, space };
    enum Modifier : unsigned {
        command = 1u << 0,
        shift = 1u << 1,
        option = 1u << 2,
        control = 1u << 3,
        numericPad = 1u << 4,
        function = 1u << 5,
    };
    enum class Phase { down, repeat };

    QString character; // "" for a named key
    Named named = Named::none;
    unsigned modifiers = 0;
    Phase phase = Phase::down;

    bool has(Modifier m) const { return (modifiers & m) != 0; }

    // The press for a Qt key code; nothing for keys the viewer never handles by name or character.
    static std::optional<KeyPress> make(int qtKey, Qt::KeyboardModifiers qtModifiers, bool autoRepeat);
    // Nothing for key-up events and for keys without a character or name.
    static std::optional<KeyPress> from(const QKeyEvent &event);
};
