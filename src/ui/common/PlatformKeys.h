#pragma once

#include <QString>

// Key combinations written with the Mac's modifier glyphs (⌘ ⌥ ⇧ ⌃), as the help texts and
// tooltips are written, turned into the keys of this platform: "⌘⇧Z" reads "Ctrl+Shift+Z",
// "⌥←" reads "Alt+←". The command key is Ctrl here and the option key Alt, as the key handlers
// read them; the control key is the Meta key. Text without glyphs is returned unchanged. Pure.
namespace platformkeys
{
QString fromMacGlyphs(const QString &text);
}
