#pragma once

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
} // namespace sheetfit
