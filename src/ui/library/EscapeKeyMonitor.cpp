#include "ui/library/EscapeKeyMonitor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

bool EscapeKeyMonitor::takesEscape(const Situation &s)
{
    return s.screenShown && s.keyForScreenWindow && !s.modalOpen && !s.popupOpen;
}

EscapeKeyMonitor::EscapeKeyMonitor(QWidget *screen, std::function<void()> onEscape)
    : QObject(screen), m_screen(screen), m_onEscape(std::move(onEscape))
{
    qApp->installEventFilter(this);
}

EscapeKeyMonitor::~EscapeKeyMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

EscapeKeyMonitor::Situation EscapeKeyMonitor::situationFor(QObject *receiver) const
{
    Situation s;
    const auto *target = qobject_cast<QWidget *>(receiver);
    s.screenShown = m_screen && m_screen->isVisible();
    s.keyForScreenWindow = m_screen && target && target->window() == m_screen->window();
    s.modalOpen = QApplication::activeModalWidget() != nullptr;
    s.popupOpen = QApplication::activePopupWidget() != nullptr;
    return s;
}

bool EscapeKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || !takesEscape(situationFor(watched)))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim the press so it arrives as a key press here rather than firing a shortcut.
        event->accept();
        return true;
    }
    // The action may end the screen and with it this monitor: touch nothing after it.
    const std::function<void()> action = m_onEscape;
    if (action)
        action();
    return true;
}
