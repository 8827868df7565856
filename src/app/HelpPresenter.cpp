/*
 * Keeps one window's help and What's New dialogs in step with the application's shared HelpState.
 * Each state change runs sync(), which opens a dialog when its flag turns true and closes it when
 * the flag turns false. Closing a dialog writes its flag back to false, which reaches every
 * window's presenter through the same signal. The launch check compares the running version with
 * the stored one and hands the sheet's opening to a Schedule.
 */
#include "app/HelpPresenter.h"

#include "app/HelpView.h"
#include "app/VantorelProApp.h"
#include "app/WhatsNewView.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

HelpPresenter::HelpPresenter(QWidget *window, VantorelProApp &app, QObject *parent)
    : QObject(parent), m_window(window), m_app(app)
{
    connect(&app.helpState(), &HelpState::changed, this, &HelpPresenter::sync);
    // Run once here, so a window made while a flag is already true shows that sheet at once.
    sync();
}

bool HelpPresenter::checkWhatsNewOnLaunch(const QString &version, UserDefaults &defaults,
                                          std::function<void()> open, const Schedule &schedule)
{
    const QString key = QString::fromLatin1(lastSeenVersionKey);
    const QString lastSeen = defaults.string(key).value_or(QString());
    if (version.isEmpty() || version == lastSeen)
        return false;
    // Stored before the sheet opens, so a run that ends within the delay does not show it again.
    defaults.setString(key, version);
    schedule(whatsNewDelayMs, std::move(open));
    return true;
}

HelpPresenter::Schedule HelpPresenter::eventLoopSchedule()
{
    // The timer's context is the application instance, so the call is dropped if that object is
    // gone before it fires.
    return [](int ms, std::function<void()> fn) { QTimer::singleShot(ms, QCoreApplication::instance(), fn); };
}

void HelpPresenter::checkWhatsNewOnLaunch(const Schedule &schedule)
{
    VantorelProApp *app = &m_app;
    checkWhatsNewOnLaunch(
        VantorelProApp::version(), m_app.defaults(), [app] { app->openWhatsNew(true); }, schedule);
}

void HelpPresenter::sync()
{
    HelpState &state = m_app.helpState();
    if (state.showHelp() && !m_help) {
        m_help = new HelpView(m_window);
        // The view deletes itself after closing; the QPointer then reads null, so the next true
        // flag builds a fresh view.
        m_help->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_help, &QDialog::finished, this, [this] { m_app.helpState().setShowHelp(false); });
        m_help->open();
    } else if (!state.showHelp() && m_help) {
        // close() on the visible dialog ends in finished(), whose handler sets the flag false
        // again; set() ignores the unchanged value, so no second change() follows.
        m_help->close();
    }

    if (state.showWhatsNew() && !m_whatsNew) {
        m_whatsNew = new WhatsNewView(state.whatsNewAutoShow(), m_window);
        m_whatsNew->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_whatsNew, &QDialog::finished, this, [this] { m_app.helpState().setShowWhatsNew(false); });
        m_whatsNew->open();
    } else if (!state.showWhatsNew() && m_whatsNew) {
        m_whatsNew->close();
    }
}
