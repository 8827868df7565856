/*
 * Filters one widget's mouse events so a right press pops up a menu freshly built for that point,
 * while other buttons and events pass through.
 */
#include "ui/viewer/RightClickMenuOverlay.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

RightClickMenuOverlay::RightClickMenuOverlay(QWidget *target, MenuBuilder builder)
    : QObject(target), menuBuilder(std::move(builder)), m_target(target)
{
    target->installEventFilter(this);
}

bool RightClickMenuOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::RightButton)
            return false;
        // The builder gets the press point in widget coordinates; the popup opens at the matching
        // global position.
        std::unique_ptr<QMenu> menu = menuBuilder ? menuBuilder(mouse->position().toPoint()) : nullptr;
        if (menu) {
            // Ownership passes to Qt: WA_DeleteOnClose deletes the menu once it closes, after
            // which the QPointer m_shown reads null.
            QMenu *shown = menu.release();
            shown->setAttribute(Qt::WA_DeleteOnClose);
            m_shown = shown;
            shown->popup(mouse->globalPosition().toPoint());
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The release of a right click is taken too, so the widget never sees half of it.
        return static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
        // The press above already answered it; the keyboard's menu key is not a right click.
        return static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Mouse;
    default:
        return false;
    }
}
