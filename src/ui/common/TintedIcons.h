#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;

// Button icons of the symbol table, tinted for the dark windows. Each name, colour, size and scale
// is rendered once (through the shared picture cache of Symbols) and kept as one QIcon, so a bar
// that is refreshed on every playback tick hands its buttons the same icon again instead of
// reading and parsing an SVG file. GUI thread only.
namespace tintedicons
{

// The symbol `pointSize` tall in `colour`, drawn at `scale` device pixels per point; the theme's
// own icon when the picture cannot be rendered; a null icon for an unknown name.
QIcon icon(const QString &symbol, const QColor &colour, double pointSize, double scale = 2.0);

// Gives the button the icon unless it already shows that one (an unchanged icon repaints
// nothing).
void setIcon(QAbstractButton *button, const QIcon &icon);

} // namespace tintedicons
