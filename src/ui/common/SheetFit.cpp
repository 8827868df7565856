/*
 * Sizes and places sheets and popups. room measures what a window and its screen leave, and fit
 * holds a sheet's maximum and current size to that without going under its minimum. keepInside and
 * moveOnScreen pull a popup's frame back onto the screen's free area.
 */
#include "ui/common/SheetFit.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

QSize sheetfit::room(const QWidget *window)
{
    // With no window the room is unbounded, less the margin.
    QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (window) {
        room = window->window()->size();
        if (const QScreen *screen = window->window()->screen())
            room = room.boundedTo(screen->availableGeometry().size());
    }
    // Keeps the size positive when a window is smaller than the margin: a window 20 pixels tall
    // gives 1, not -4.
    return QSize(std::max(1, room.width() - kMargin), std::max(1, room.height() - kMargin));
}

void sheetfit::fit(QWidget *sheet, const QWidget *window)
{
    if (!sheet)
        return;
    const QSize limit = room(window);
    // The minimum is applied after the limit, so a sheet whose minimum exceeds the room keeps its
    // minimum.
    sheet->setMaximumSize(sheet->maximumSize().boundedTo(limit).expandedTo(sheet->minimumSize()));
    sheet->resize(sheet->size().boundedTo(limit).expandedTo(sheet->minimumSize()));
}

void sheetfit::sizeToContent(QWidget *popup)
{
    if (!popup)
        return;
    popup->ensurePolished();
    popup->adjustSize();
}

QPoint sheetfit::keepInside(const QRect &wanted, const QRect &area)
{
    if (!area.isValid())
        return wanted.topLeft();
    // right() is inclusive, hence the +1. For an area 0–1919, a rect at 1800 of width 300 moves to
    // 1620. One of width 2000 would go to -80 and is held at 0, the left edge.
    const int x = std::max(area.left(), std::min(wanted.left(), area.right() + 1 - wanted.width()));
    const int y = std::max(area.top(), std::min(wanted.top(), area.bottom() + 1 - wanted.height()));
    return QPoint(x, y);
}

void sheetfit::moveOnScreen(QWidget *popup, QPoint topLeft, const QWidget *anchor)
{
    if (!popup)
        return;
    const QScreen *screen = anchor ? anchor->screen() : nullptr;
    if (!screen)
        screen = popup->screen();
    // With no screen the area is invalid and keepInside leaves the position as asked.
    const QRect area = screen ? screen->availableGeometry() : QRect();
    popup->move(keepInside(QRect(topLeft, popup->frameSize()), area));
}
