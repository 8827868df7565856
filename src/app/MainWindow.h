#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

class HelpPresenter;
class MenuBarBinder;
class QToolBar;
class SettingsWindow;
class VantorelProApp;
class WindowFrameAutosave;

// One window of the application: the library window as its content, the menu bar, the help
// and What's New sheets, and the remembered frame ("VantorelMainWindowFrame"). Every window
// gets the same content, menus, sheets and frame key; "New Window" opens another.
//
// Default size 1280 × 800, never smaller than 900 × 600 of content. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

  public:
    static constexpr const char *frameKey = "VantorelMainWindowFrame";

    // Builds the window's content (the library window). The window takes ownership of what it
    // returns; it may put a toolbar on the window.
    using ContentFactory = std::function<QWidget *(MainWindow *window)>;

    MainWindow(VantorelProApp &app, ContentFactory content, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The library window with its toolbar.
    static ContentFactory defaultContent();

    VantorelProApp &app() const { return m_app; }
    MenuBarBinder &menus() const { return *m_menus; }
    HelpPresenter &helpPresenter() const { return *m_help; }

    // Opens folders from the command line or a later start in this window's library (see
    // LibraryWindowController::openFolders) and brings the window forward.
    void openFolders(const QStringList &folders);
    // The window that folders handed over open in: the active window, else another shown one,
    // whatever it shows (an event opens over it); a new window, shown, only when there is none.
    static MainWindow *windowForFolders(VantorelProApp &app, const ContentFactory &content);

    // Runs a menu command by its id.
    void perform(const QString &id);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void showAbout();
    void showSettings();
    void checkForUpdates();

    VantorelProApp &m_app;
    ContentFactory m_contentFactory;
    MenuBarBinder *m_menus = nullptr;
    HelpPresenter *m_help = nullptr;
    WindowFrameAutosave *m_frame = nullptr;
    bool m_launchChecked = false;
    QPointer<SettingsWindow> m_settings;
};
