#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QEvent;
class QKeyEvent;
class QWidget;

// The desktop's usual ways back from a screen pushed over the library list, beside Esc and the
// header row's back button: the Back key (Alt+Left, or a keyboard's own Back key) and the
// mouse's back button, anywhere in the host's window.
//
// A press is taken only while the host is shown, a screen is pushed (`active` says so), the
// press goes to a widget of the host's window, and no modal dialog, popup or menu is open. The
// mouse button is taken at once. The Back key is taken only once it has travelled up to the
// window with no widget claiming it: a screen whose own keys bind Alt+Left keeps them. A taken
// press reaches nothing else.
//
// The monitor is a child of the host and ends with it. GUI thread only.
class BackNavigationMonitor : public QObject
{
    Q_OBJECT

  public:
    struct Situation {
        bool hostShown = false;     // the host is visible in its window
        bool screenPushed = false;  // a screen is pushed over the list
        bool forHostWindow = false; // the press goes to a widget of the host's window
        bool modalOpen = false;     // a modal dialog is open anywhere in the application
        bool popupOpen = false;     // a popup or menu is open
    };
    static bool takesBack(const Situation &s);
    // Alt+Left with no other modifier, or the Back key.
    static bool isBackKey(const QKeyEvent &event);

    BackNavigationMonitor(QWidget *host, std::function<bool()> active, std::function<void()> onBack);
    ~BackNavigationMonitor() override;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    Situation situationFor(QObject *receiver) const;

    QPointer<QWidget> m_host;
    std::function<bool()> m_active;
    std::function<void()> m_onBack;
};
