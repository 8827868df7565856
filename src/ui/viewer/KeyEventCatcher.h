#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

// Sees every key press of the window its backed widget is in, before the focused widget and
// the window's shortcuts, and swallows the presses its closure reports as handled. Key presses
// in other windows are left alone. It draws nothing and takes no mouse events: it is an event
// filter, not a widget.
//
// The filter is installed while the backed widget is shown and removed when it is hidden or
// destroyed (and with the catcher), at most once each way. Replacing `onKeyDown` takes effect
// for the next press. GUI thread only.
class KeyEventCatcher : public QObject
{
    Q_OBJECT

  public:
    // Owned by the backed widget.
    explicit KeyEventCatcher(QWidget *backed, std::function<bool(QKeyEvent &)> onKeyDown = {});
    ~KeyEventCatcher() override;

    std::function<bool(QKeyEvent &)> onKeyDown;
    bool isMonitoring() const { return m_monitoring; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setMonitoring(bool on);

    QPointer<QWidget> m_backed;
    bool m_monitoring = false;
    // A press that is not accepted travels up the parents; it is offered to the closure once.
    const QEvent *m_lastOffered = nullptr;
    QPointer<QWidget> m_lastTarget;
};
