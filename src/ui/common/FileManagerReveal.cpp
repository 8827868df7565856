/*
 * Reveals a file in two steps. It first asks the file manager over D-Bus on a pool thread, then,
 * back on the GUI thread, opens the folder holding the file if that failed. If both fail it calls
 * nothingShows. Either step can be replaced through Dependencies; empty ones fall back to the
 * session-bus and QDesktopServices helpers below.
 */
#include "ui/common/FileManagerReveal.h"

#include "platform/AppPools.h"
#include "platform/GuardedCall.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

namespace
{
bool showItemOnSessionBus(const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    // Any reply other than an error or invalid message counts as shown.
    return reply.type() != QDBusMessage::ErrorMessage && reply.type() != QDBusMessage::InvalidMessage;
}

bool openFolderOnDesktop(const QString &folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
} // namespace

void filemanagerreveal::reveal(const QString &path, Dependencies dependencies,
                               std::function<void()> nothingShows)
{
    // The parent directory, which is what the fallback opens.
    const QString folder = QFileInfo(path).absolutePath();
    auto showItem = dependencies.showItem ? std::move(dependencies.showItem)
                                          : std::function<bool(const QString &)>(&showItemOnSessionBus);
    auto openFolder = dependencies.openFolder ? std::move(dependencies.openFolder)
                                              : std::function<bool(const QString &)>(&openFolderOnDesktop);
    // Bound here, on the GUI thread, to the application object, which outlives every worker.
    guarded::runOn(
        AppPools::current().general(), QCoreApplication::instance(),
        [showItem = std::move(showItem), path] { return showItem(path); },
        [openFolder, folder, nothingShows](bool shown) {
            // The folder opens only when the bus call failed. nothingShows runs only when both
            // steps failed and a callback was given.
            if (!shown && !openFolder(folder) && nothingShows)
                nothingShows();
        });
}
