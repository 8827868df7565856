/*
 * Builds and runs one application window. The constructor sets the title and icon and wires a
 * MenuBarBinder whose tree is rebuilt from the app's current state and whose items call perform().
 * It then installs the content made by the factory (the library by default) and attaches the help
 * presenter and the frame autosave. perform() sends each menu id to window, encryption, undo,
 * overlay, help or update handling; overlay commands only flip app settings, and the binder's
 * refresh after each command reads them back for the check marks. Folders handed in from outside
 * go through windowForFolders() and then openFolders().
 */
#include "app/MainWindow.h"

#include "app/HelpPresenter.h"
#include "app/LibraryContent.h"
#include "app/MenuBarBinder.h"
#include "app/MenuCommands.h"
#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "app/WindowFrameAutosave.h"
#include "model/UndoCoordinator.h"
#include "platform/UserDefaults.h"
#include "platform/drawing/Symbols.h"
#include "ui/common/FontWarmup.h"
#include "ui/keys/EncryptionCommands.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/viewer/ViewerView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

MainWindow::MainWindow(VantorelProApp &app, ContentFactory content, QWidget *parent)
    : QMainWindow(parent), m_app(app), m_contentFactory(std::move(content))
{
    setWindowTitle(QStringLiteral("Vantorel Pro"));
    setWindowIcon(QIcon(QPixmap::fromImage(Symbols::namedImage(u"logo_app", 4.0))));
    setUnifiedTitleAndToolBarOnMac(true);

    // The tree lambda calls stateOf(m_app) on every refresh, so the menus always reflect the app
    // at that moment. Commands go to this window's perform(), so New Window and Close Window act
    // on the window whose menu bar was used.
    m_menus = new MenuBarBinder(
        menuBar(), [this] { return menucommands::menuBar(menucommands::stateOf(m_app)); },
        [this](const QString &id) { perform(id); }, this);
    // Changes in app state made outside this menu bar reach enabled states and check marks through
    // this refresh.
    connect(&app, &VantorelProApp::commandsChanged, m_menus, &MenuBarBinder::refresh);

    // An empty factory falls back to defaultContent(). The factory runs before m_help and m_frame
    // exist, so content must not call helpPresenter() while it is being built. It may add a
    // toolbar, as librarycontent::make does.
    QWidget *central = (m_contentFactory ? m_contentFactory : defaultContent())(this);
    setCentralWidget(central);
    // The minimum is the content's: the window's own chrome (menu bar, toolbar) comes on top.
    central->setMinimumSize(900, 600);
    resize(1280, 800);

    m_help = new HelpPresenter(this, app, this);
    m_frame = new WindowFrameAutosave(this, app.defaults(), QString::fromLatin1(frameKey), this);
}

MainWindow::~MainWindow() = default;

MainWindow::ContentFactory MainWindow::defaultContent()
{
    return [](MainWindow *window) -> QWidget * { return librarycontent::make(window); };
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // m_launchChecked limits the What's New check and the font warmup to the first show. Later
    // shows, such as restoring from minimized, skip both.
    if (!m_launchChecked) {
        m_launchChecked = true;
        m_help->checkWhatsNewOnLaunch();
        // An event opened later finds the viewer's fonts loaded instead of loading a dozen in
        // the turn that builds it and the one that first paints it.
        fontwarmup::start(this, ViewerView::fixedFonts());
    }
}

void MainWindow::openFolders(const QStringList &folders)
{
    // Content that is not a ContentView, which a custom factory can produce, drops the folders,
    // but the window is still brought forward.
    if (auto *content = qobject_cast<ContentView *>(centralWidget()))
        content->controller().openFolders(folders);
    // Only a minimized window is restored, so a maximized or resized one keeps its frame.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

MainWindow *MainWindow::windowForFolders(VantorelProApp &app, const ContentFactory &content)
{
    // Windows belonging to another VantorelProApp are skipped. The active window wins; otherwise
    // the first visible one is used, and a hidden window is never reused.
    if (auto *active = qobject_cast<MainWindow *>(QApplication::activeWindow());
        active && &active->app() == &app)
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<MainWindow *>(w); window && &window->app() == &app && w->isVisible())
            return window;
    // The caller's factory is used here, not defaultContent(). WA_DeleteOnClose makes the window
    // free itself when closed, because nothing else owns it.
    auto *window = new MainWindow(app, content);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void MainWindow::perform(const QString &id)
{
    namespace mc = menucommands;
    if (id == mc::newWindow) {
        // The new window shares this window's factory, so it gets the same kind of content.
        auto *w = new MainWindow(m_app, m_contentFactory);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    } else if (id == mc::closeWindow) {
        close();
    } else if (id == mc::unlockEncryptedClips || id == mc::importKeys || id == mc::exportKeys ||
               id == mc::saveDecryptedCopies) {
        // As in openFolders(), the four encryption commands do nothing when the content is not a
        // ContentView.
        auto *content = qobject_cast<ContentView *>(centralWidget());
        if (!content)
            return;
        EncryptionCommands &commands = content->encryptionCommands();
        if (id == mc::unlockEncryptedClips)
            commands.unlockFromMenu();
        else if (id == mc::importKeys)
            commands.importKeys();
        else if (id == mc::exportKeys)
            commands.exportKeys();
        else
            commands.saveDecryptedCopiesFromMenu();
    } else if (id == mc::settings) {
        showSettings();
    } else if (id == mc::quit) {
        QApplication::closeAllWindows();
    } else if (id == mc::undo) {
        // undoAction() returns a callable, and it is invoked at once. canUndo() is checked first
        // so that a stale menu state cannot run an empty undo.
        if (m_app.undoCoordinator().canUndo())
            m_app.undoCoordinator().undoAction()();
    } else if (id == mc::redo) {
        if (m_app.undoCoordinator().canRedo())
            m_app.undoCoordinator().redoAction()();
    } else if (id == mc::toggleAllTelemetry) {
        m_app.toggleAllTelemetry();
    } else if (id == mc::showTelemetryBar) {
        m_app.setShowTelemetryBar(!m_app.showTelemetryBar());
    } else if (id == mc::showGMeter) {
        m_app.setShowGMeter(!m_app.showGMeter());
    } else if (id == mc::showZBounce) {
        m_app.setShowZBounce(!m_app.showZBounce());
    } else if (id == mc::showEnergyBar) {
        m_app.setShowEnergyBar(!m_app.showEnergyBar());
    } else if (id == mc::showMap) {
        m_app.setShowMap(!m_app.showMap());
    } else if (id == mc::showTimestamp) {
        m_app.setShowTimestamp(!m_app.showTimestamp());
    } else if (id == mc::whatsNew) {
        m_app.openWhatsNew(false);
    } else if (id == mc::help) {
        m_app.openHelp();
    } else if (id == mc::checkForUpdates) {
        checkForUpdates();
    } else if (id == mc::about) {
        showAbout();
    } else {
        // Any id that matches none of the fixed commands is compared with each speed-unit row id;
        // an id that matches no row is ignored.
        for (SpeedUnit::Case c : SpeedUnit::allCases())
            if (id == mc::speedUnitId(c))
                m_app.setSpeedUnit(c);
    }
}

void MainWindow::showSettings()
{
    // m_settings is a QPointer, so once the settings window closes and deletes itself the pointer
    // reads null and the next call builds a new one. While it is open, the same window is shown
    // again and raised.
    if (!m_settings) {
        m_settings = new SettingsWindow(m_app.defaults(), this);
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void MainWindow::showAbout()
{
    // The box deletes itself on close, and open() shows it without blocking this call.
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Vantorel Pro"));
    box->setTextFormat(Qt::PlainText);
    box->setIconPixmap(QPixmap::fromImage(Symbols::namedImage(u"logo_app", 1.0))
                           .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    box->setText(QStringLiteral("Vantorel Pro %1").arg(VantorelProApp::version()));
    box->setInformativeText(QStringLiteral("Review, cut and export the footage your car records."));
    box->open();
}

void MainWindow::checkForUpdates()
{
    UpdateChecker &checker = m_app.updateChecker();
    // The call returns silently when no check is possible; the Check for Updates menu item is
    // disabled in that state.
    if (!checker.canCheckForUpdates())
        return;
    // The handler is connected before checkForUpdates() starts, so a result delivered at once is
    // not missed. The single-shot connection removes itself after its first emission, so each call
    // shows one box.
    connect(
        &checker, &UpdateChecker::finished, this,
        [this](const UpdateChecker::Result &r) {
            auto *box = new QMessageBox(this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowTitle(QStringLiteral("Check for Updates"));
            box->setTextFormat(Qt::PlainText);
            using S = UpdateChecker::Result::Status;
            if (r.status == S::updateAvailable) {
                box->setText(QStringLiteral("Vantorel Pro %1 is available; you have %2.")
                                 .arg(r.latestVersion, r.currentVersion));
                box->setInformativeText(QStringLiteral("Download it from %1\nNothing is downloaded or "
                                                       "installed automatically.")
                                            .arg(r.downloadPage.toString()));
                QPushButton *open =
                    box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
                box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
                // The URL is copied out because r is only valid while this handler runs, and the
                // button lambda runs later.
                const QUrl page = r.downloadPage;
                // The lambda's context is the box, so the connection ends when the box is deleted.
                connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
            } else if (r.status == S::upToDate) {
                box->setText(QStringLiteral("You're up to date."));
                box->setInformativeText(
                    QStringLiteral("Vantorel Pro %1 is the newest version.").arg(r.currentVersion));
            } else {
                // Every status other than the two above is treated as a failure, and the checker's
                // error text is shown.
                box->setIcon(QMessageBox::Warning);
                box->setText(QStringLiteral("Could not check for updates."));
                box->setInformativeText(r.error);
            }
            box->open();
        },
        Qt::SingleShotConnection);
    checker.checkForUpdates();
}
