#include "ui/common/SheetFit.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

QSize sheetfit::room(const QWidget *window)
{
    QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (window) {
        room = window->window()->size();
        if (const QScreen *screen = window->window()->screen())
            room = room.boundedTo(screen->availableGeometry().size());
    }
    return QSize(std::max(1, room.width() - kMargin), std::max(1, room.height() - kMargin));
}

void sheetfit::fit(QWidget *sheet, const QWidget *window)
{
    if (!sheet)
        return;
    const QSize limit = room(window);
    sheet->setMaximumSize(sheet->maximumSize().boundedTo(limit).expandedTo(sheet->minimumSize()));
    sheet->resize(sheet->size().boundedTo(limit).expandedTo(sheet->minimumSize()));
}
