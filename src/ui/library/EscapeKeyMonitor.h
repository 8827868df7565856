#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Turns the Esc key into an action of the screen it is attached to (the viewer of an event, the
// highlight reel editor: going back one level), whatever control of that screen has the focus.
//
// Esc is taken only when the key press goes to a widget of the screen's own window, the screen
// is shown, and no modal dialog, popup or menu is open: with a sheet or a menu over the screen,
// Esc belongs to that sheet or menu, and another window's Esc is that window's. A taken press
// reaches no other widget and no shortcut. Every other key passes unchanged.
//
// The monitor is a child of the screen's widget and ends with it; from then on Esc is no longer
// taken. GUI thread only.
class EscapeKeyMonitor : public QObject
{
    Q_OBJECT

  public:
    // What the decision depends on, read when an Esc press arrives.
    struct Situation {
        bool screenShown = false;        // the screen's widget is visible in its window
        bool keyForScreenWindow = false; // the press goes to a widget of the screen's window
        bool modalOpen = false;          // a modal dialog is open anywhere in the application
        bool popupOpen = false;          // a popup or menu is open
    };
    static bool takesEscape(const Situation &s);

    EscapeKeyMonitor(QWidget *screen, std::function<void()> onEscape);
    ~EscapeKeyMonitor() override;

    // Replaces the action, so the latest one always runs.
    void setOnEscape(std::function<void()> onEscape) { m_onEscape = std::move(onEscape); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    Situation situationFor(QObject *receiver) const;

    QPointer<QWidget> m_screen;
    std::function<void()> m_onEscape;
};
