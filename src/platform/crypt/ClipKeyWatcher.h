#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;

// Tells when the user's keys may have changed: this program added some (notifyChanged()), or
// another program (a tool, another window's process) replaced the key store's file. The file is
// followed through a watch on its folder (on the nearest folder above it that exists, until the
// folder is made), so an atomic replace is seen as well as a first save.
//
// keysChanged() is sent once per turn of the event loop however many changes came in it; what
// listens re-reads through the store. GUI thread only.
class ClipKeyWatcher : public QObject
{
    Q_OBJECT

  public:
    explicit ClipKeyWatcher(QString storePath, QObject *parent = nullptr);
    ~ClipKeyWatcher() override;

    // The watcher of ClipKeyStore::shared()'s file, made at the first call and owned by the
    // application object.
    static ClipKeyWatcher &shared();

    QString storePath() const { return m_storePath; }
    // Keys were added by this program.
    void notifyChanged();

  signals:
    void keysChanged();

  private:
    void rearm();
    void folderChanged();

    QString m_storePath;
    QFileSystemWatcher *m_watcher = nullptr;
    QString m_watched;
    bool m_pending = false;
};
