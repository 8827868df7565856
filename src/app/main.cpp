#include "app/AppStartup.h"
#include "app/CommandLine.h"
#include "app/InstanceChannel.h"
#include "app/MainWindow.h"
#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "model/MapSettings.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/DetachedThread.h"
#include "platform/NativeArguments.h"
#include "platform/OrderedFileWriter.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QThread>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    appstartup::prepareProcess();

    // The command line is answered before any window system is contacted: --help and --version
    // work without a display, and a later start hands its folders over without one.
    // Folders as the file system names them, also when a name is not UTF-8.
    const QStringList arguments = nativearguments::fromCommandLine(argc, argv);
    const commandline::Parsed parsed = commandline::parse(arguments, QDir::currentPath());
    const QString program =
        QString::fromLocal8Bit(argc > 0 ? argv[0] : "vantorel-pro").section(QLatin1Char('/'), -1);
    switch (parsed.action) {
    case commandline::Parsed::Action::help:
        std::fputs(commandline::helpText(program).toLocal8Bit().constData(), stdout);
        return 0;
    case commandline::Parsed::Action::version:
        std::fputs(commandline::versionText(VantorelProApp::version()).toLocal8Bit().constData(), stdout);
        return 0;
    case commandline::Parsed::Action::error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", qPrintable(program), qPrintable(parsed.error),
                     qPrintable(program));
        return 2;
    case commandline::Parsed::Action::open:
        break;
    }

    // One program per user: the first start listens; a later one hands its folders over and ends.
    // The first start may still be starting (lock taken, not listening yet): a later start tries
    // again for a few seconds. Without a folder of our own to meet in, the program runs alone.
    InstanceServer instance(Scheduler::qt());
    const QString instanceDirectory = instancechannel::defaultDirectory();
    const QString instanceName = instancechannel::defaultName();
    QString instanceError;
    bool single = instancechannel::prepareDirectory(instanceDirectory, &instanceError);
    if (single) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!instance.claim(instanceDirectory, instanceName)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            QString tooLong;
            const auto delivery = instancechannel::handOver(
                instancechannel::socketPath(instanceDirectory, instanceName), parsed.folders,
                int(std::max<long long>(left.count(), 0)), &tooLong);
            if (delivery == instancechannel::Delivery::delivered)
                return 0;
            if (delivery == instancechannel::Delivery::tooLong) {
                std::fprintf(stderr, "%s: a folder's path is too long to hand to the running program: %s\n",
                             qPrintable(program),
                             qPrintable(nativearguments::forDisplayEscaped(tooLong.left(200))));
                return 1;
            }
            if (delivery == instancechannel::Delivery::failed || left.count() <= 0) {
                std::fprintf(stderr, "%s: the running program did not answer; not starting a second one\n",
                             qPrintable(program));
                return 1;
            }
            QThread::msleep(100);
        }
    } else {
        std::fprintf(stderr, "%s: %s; running without the one-program-per-user check\n", qPrintable(program),
                     qPrintable(instanceError));
    }

    QApplication application(argc, argv);
    // The pools of the background work, made before any window; destroyed after the run and
    // before the application object goes, it waits for the jobs left (thumbnails, maps, symbols
    // drawing with the application's fonts and platform).
    AppPools pools;
    appstartup::prepareApplication();

    UserDefaults defaults;
    UpdateChecker updateChecker;
    VantorelProApp app(defaults, UndoCoordinator::shared(), updateChecker, pools);
    // The street map and addresses every window, export and reel uses, as the settings ask.
    MapSettingsBinding mapSettings(defaults, MapServices::shared());

    auto *window = new MainWindow(app, MainWindow::defaultContent());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->openFolders(parsed.folders);
    if (single && !instance.listen(&instanceError))
        std::fprintf(stderr, "%s: %s; a later start opens a window of its own\n", qPrintable(program),
                     qPrintable(instanceError));
    QObject::connect(&instance, &InstanceServer::foldersReceived, &app, [&app](const QStringList &folders) {
        MainWindow::windowForFolders(app, MainWindow::defaultContent())->openFolders(folders);
    });
    const int rc = QApplication::exec();
    instance.stopListening();
    defaults.sync();
    // The event records and reels saved in the background are on disk before the process ends.
    OrderedFileWriter::shared()->flushAll();
    // Exports and loaders left running by closed windows stop at their next step and clean up
    // (a cancelled export removes its temporary file) before the process ends.
    // Camera players of a window still open are told to stop as well.
    detachedthread::requestStopAll();
    detachedthread::waitForAll(std::chrono::seconds(10));
    return rc;
}
