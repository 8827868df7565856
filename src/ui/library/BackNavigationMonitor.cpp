/*
 * Watches every event the application delivers for back presses: the mouse's back button (press or
 * double click) on any widget, and the Back key once it reaches a window. situationFor gathers the
 * host's state for the receiving widget and takesBack decides, and a taken press runs onBack and
 * is swallowed. The constructor installs the filter on the whole application, and the destructor
 * removes it.
 */
#include "ui/library/BackNavigationMonitor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

bool BackNavigationMonitor::takesBack(const Situation &s)
{
    // All five must hold: one modal dialog open anywhere in the application is enough to leave the
    // press alone.
    return s.hostShown && s.screenPushed && s.forHostWindow && !s.modalOpen && !s.popupOpen;
}

bool BackNavigationMonitor::isBackKey(const QKeyEvent &event)
{
    // The keypad bit is masked off, so Alt with the keypad's Left arrow still counts as Alt alone.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return event.key() == Qt::Key_Back || (event.key() == Qt::Key_Left && modifiers == Qt::AltModifier);
}

BackNavigationMonitor::BackNavigationMonitor(QWidget *host, std::function<bool()> active,
                                             std::function<void()> onBack)
    : QObject(host), m_host(host), m_active(std::move(active)), m_onBack(std::move(onBack))
{
    qApp->installEventFilter(this);
}

BackNavigationMonitor::~BackNavigationMonitor()
{
    // At shutdown the application object may already be gone, and then there is no filter left to
    // remove.
    if (qApp)
        qApp->removeEventFilter(this);
}

BackNavigationMonitor::Situation BackNavigationMonitor::situationFor(QObject *receiver) const
{
    Situation s;
    const auto *target = qobject_cast<QWidget *>(receiver);
    s.hostShown = m_host && m_host->isVisible();
    s.screenPushed = m_active && m_active();
    // Compares top-level windows, so a press inside another window of the program does not count.
    s.forHostWindow = m_host && target && target->window() == m_host->window();
    s.modalOpen = QApplication::activeModalWidget() != nullptr;
    s.popupOpen = QApplication::activePopupWidget() != nullptr;
    return s;
}

bool BackNavigationMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (!watched->isWidgetType())
        return false;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent *>(event)->button() != Qt::BackButton)
            return false;
    } else if (type == QEvent::KeyPress) {
        // Offered to every widget from the focused one up to the window; only the window's turn
        // means nothing below took it.
        if (!isBackKey(*static_cast<QKeyEvent *>(event)) || !static_cast<QWidget *>(watched)->isWindow())
            return false;
    } else {
        return false;
    }
    if (!takesBack(situationFor(watched)))
        return false;
    // The action may end the host and with it this monitor: touch nothing after it.
    const std::function<void()> action = m_onBack;
    if (action)
        action();
    event->accept();
    return true;
}
