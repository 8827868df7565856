#include "platform/crypt/ClipKeyWatcher.h"

#include "platform/GuardedCall.h"
#include "platform/crypt/ClipKeyStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>

ClipKeyWatcher::ClipKeyWatcher(QString storePath, QObject *parent)
    : QObject(parent), m_storePath(std::move(storePath)), m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ClipKeyWatcher::folderChanged);
    rearm();
}

ClipKeyWatcher::~ClipKeyWatcher() = default;

ClipKeyWatcher &ClipKeyWatcher::shared()
{
    static QPointer<ClipKeyWatcher> watcher;
    if (!watcher)
        watcher = new ClipKeyWatcher(ClipKeyStore::shared().path(), QCoreApplication::instance());
    return *watcher;
}

void ClipKeyWatcher::rearm()
{
    // The store's folder, or the nearest one above it that exists (the folder is made at the
    // first save).
    QString folder = QFileInfo(m_storePath).absolutePath();
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    if (folder == m_watched)
        return;
    if (!m_watched.isEmpty())
        m_watcher->removePath(m_watched);
    m_watched = m_watcher->addPath(folder) ? folder : QString();
}

void ClipKeyWatcher::folderChanged()
{
    // Also the lock file and the temporary name of a save come and go here: a change too many
    // costs the listeners one look through the store, off this thread.
    rearm();
    notifyChanged();
}

void ClipKeyWatcher::notifyChanged()
{
    if (m_pending)
        return;
    m_pending = true;
    guarded::post(this, [this] {
        m_pending = false;
        emit keysChanged();
    });
}
