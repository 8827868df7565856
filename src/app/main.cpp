#include "app/AppStartup.h"
#include "app/MainWindow.h"
#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "model/MapSettings.h"
#include "model/UndoCoordinator.h"
#include "platform/DetachedThread.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerPool.h"

#include <QApplication>

int main(int argc, char **argv)
{
    appstartup::prepareProcess();
    QApplication application(argc, argv);
    appstartup::prepareApplication();

    UserDefaults defaults;
    UpdateChecker updateChecker;
    VantorelProApp app(defaults, UndoCoordinator::shared(), updateChecker);
    // The street map and addresses every window, export and reel uses, as the settings ask.
    MapSettingsBinding mapSettings(defaults, MapServices::shared());

    auto *window = new MainWindow(app, MainWindow::defaultContent());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const int rc = QApplication::exec();
    defaults.sync();
    // The event records and reels saved in the background are on disk before the process ends.
    OrderedFileWriter::shared()->flushAll();
    // Exports and loaders left running by closed windows stop at their next step and clean up
    // (a cancelled export removes its temporary file) before the process ends.
    // Camera players of a window still open are told to stop as well.
    detachedthread::requestStopAll();
    detachedthread::waitForAll(std::chrono::seconds(10));
    // Background jobs (thumbnails, maps, symbols) draw with the application's fonts and
    // platform: they end before the application object goes, not while it is torn down.
    WorkerPool::waitForJobs();
    return rc;
}
