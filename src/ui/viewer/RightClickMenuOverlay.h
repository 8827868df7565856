#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include <QMenu>

// Gives a widget a context menu built on demand for the clicked point (widget coordinates, top
// left origin). Only the right button is taken: left clicks, drags and hovers reach the widget
// as before. A right click is consumed even when the builder returns no menu (then nothing
// shows). The menu is shown as a popup and deletes itself when closed; actions carry their
// handlers as lambdas, so each lives exactly as long as its item. GUI thread only.
class RightClickMenuOverlay : public QObject
{
    Q_OBJECT

  public:
    using MenuBuilder = std::function<std::unique_ptr<QMenu>(const QPoint &point)>;

    // Owned by the target.
    explicit RightClickMenuOverlay(QWidget *target, MenuBuilder builder = {});

    MenuBuilder menuBuilder;
    // The menu shown last, while it is open (for tests).
    QMenu *shownMenu() const { return m_shown; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QPointer<QWidget> m_target;
    QPointer<QMenu> m_shown;
};
