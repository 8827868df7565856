#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// How large a sheet, panel or dialog opened over a window may be: no larger than the window it
// covers nor than the free area of that window's screen, less a margin for the title bar. A
// sheet that needs more scrolls. GUI thread only.
namespace sheetfit
{
constexpr int kMargin = 24;

QSize room(const QWidget *window);
// Caps `sheet` at room(window) and shrinks it to fit when it is larger.
void fit(QWidget *sheet, const QWidget *window);

// Gives `popup` the size its content asks for once styled (its frame as the style draws it):
// what a popover is measured with before it is placed.
void sizeToContent(QWidget *popup);
// The top-left corner that puts `wanted` (global coordinates) whole inside `area`: moved in
// from each edge it crosses; at the area's left (top) edge when wider (taller) than the area.
QPoint keepInside(const QRect &wanted, const QRect &area);
// Moves `popup` (a popover, panel or tip window, sized already) to `topLeft`, or as near it as
// keeps it whole on the free area of the screen `anchor` is on.
void moveOnScreen(QWidget *popup, QPoint topLeft, const QWidget *anchor);
} // namespace sheetfit
