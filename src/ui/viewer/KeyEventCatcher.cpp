/*
 * Catches key presses for the backed widget's whole window before normal delivery. It does this as
 * an event filter installed in two places. On the backed widget, it only follows Show, Hide and
 * Destroy, which switch an application-wide filter on and off. While that application-wide filter
 * is installed, every key press reaches eventFilter first. Each press is offered to onKeyDown
 * once, and it is consumed only when the closure returns true.
 */
#include "ui/viewer/KeyEventCatcher.h"

#include <QApplication>
#include <QKeyEvent>

KeyEventCatcher::KeyEventCatcher(QWidget *backed, std::function<bool(QKeyEvent &)> onKeyDown)
    : QObject(backed), onKeyDown(std::move(onKeyDown)), m_backed(backed)
{
    // The filter on the backed widget is what later switches monitoring. The start state follows
    // current visibility, since the widget may already have been shown before this filter existed.
    backed->installEventFilter(this);
    setMonitoring(backed->isVisible());
}

KeyEventCatcher::~KeyEventCatcher()
{
    // Takes the application-wide filter out if it is still installed, so the application does not
    // keep a filter pointing at a destroyed object.
    setMonitoring(false);
}

void KeyEventCatcher::setMonitoring(bool on)
{
    // A repeated Show or Hide does nothing, so the application filter is installed or removed at
    // most once each way.
    if (on == m_monitoring)
        return;
    m_monitoring = on;
    // Forgets the last press so an event address recorded before the switch is never matched after
    // it.
    m_lastOffered = nullptr;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool KeyEventCatcher::eventFilter(QObject *watched, QEvent *event)
{
    // The backed widget's own events only drive visibility tracking and are always passed on
    // unchanged.
    if (watched == m_backed) {
        if (event->type() == QEvent::Show)
            setMonitoring(true);
        else if (event->type() == QEvent::Hide || event->type() == QEvent::Destroy)
            setMonitoring(false);
        return false;
    }
    // m_backed is a QPointer, so it reads null once the widget is gone and nothing more is
    // filtered.
    if (!m_monitoring || event->type() != QEvent::KeyPress || !m_backed)
        return false;
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target)
        return false;
    // Only presses of the backed widget's own window.
    if (target->window() != m_backed->window())
        return false;
    // A press nobody accepted goes on to the parents; it was offered at the first receiver.
    if (event == m_lastOffered && m_lastTarget && m_lastTarget != target &&
        target->isAncestorOf(m_lastTarget))
        return false;
    // Example: a press reaches a line edit inside a panel and nobody accepts it, so Qt hands the
    // same event to the panel. The panel is an ancestor of the recorded target and the pointer
    // matches, so the closure is not asked a second time.
    m_lastOffered = event;
    m_lastTarget = target;
    // The press is recorded even without a closure, so a closure set later starts from a
    // consistent state.
    if (!onKeyDown)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!onKeyDown(*key))
        return false;
    // Accepting and returning true ends delivery, so neither the focused widget nor the window's
    // shortcuts see the press.
    key->accept();
    return true;
}
