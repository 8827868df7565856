#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "app/HelpView.h"
#include "app/WhatsNewView.h"
class UserDefaults;
class VantorelProApp;
class QWidget;

// Presents the help and What's New sheets over one window from the application's shared help
// flags, and runs the What's New launch check when the window's content is first shown.
//
// A flag turning true opens its sheet (window-modal) in every window; closing the sheet by any
// means writes the flag back to false, which closes it in the other windows too.
//
// GUI thread only. The window and the application object must outlive the presenter.
class HelpPresenter : public QObject
{
    Q_OBJECT

  public:
    // Runs `fn` on the GUI thread after `ms` milliseconds; not cancellable. Tests pass a
    // virtual clock.
    using Schedule = std::function<void(int ms, std::function<void()> fn)>;
    static constexpr const char *lastSeenVersionKey = "lastSeenVersion";
    static constexpr int whatsNewDelayMs = 600;

    HelpPresenter(QWidget *window, VantorelProApp &app, QObject *parent = nullptr);

    // When `version` is not empty and differs from the stored "lastSeenVersion" (nothing
    // stored counts as different, a downgrade too), stores it at once and schedules `open`
    // 0.6 s later. Returns whether it did.
    static bool checkWhatsNewOnLaunch(const QString &version, UserDefaults &defaults,
                                      std::function<void()> open, const Schedule &schedule);
    static Schedule eventLoopSchedule();

    // The launch check for this application (its version, its defaults).
    void checkWhatsNewOnLaunch(const Schedule &schedule = eventLoopSchedule());

    HelpView *helpView() const { return m_help; }
    WhatsNewView *whatsNewView() const { return m_whatsNew; }

  private:
    void sync();

    QWidget *m_window;
    VantorelProApp &m_app;
    QPointer<HelpView> m_help;
    QPointer<WhatsNewView> m_whatsNew;
};
