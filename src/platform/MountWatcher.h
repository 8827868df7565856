#pragma once

#include "platform/VolumeLayout.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QSocketNotifier;
class QTimer;

// Notices volumes being mounted and unmounted by diffing the mount table.
//
// The kernel flags /proc/self/mountinfo with a priority event whenever the table changes; a
// QSocketNotifier of type Exception wakes the watcher then. A poll every two seconds runs beside
// it, so a dispatcher that misses priority events, or a table that cannot be watched, still gets
// noticed. Only real filesystems count: pseudo filesystems (proc, sysfs, tmpfs, cgroup, overlay,
// devpts, ...) are ignored. A mount point whose device changes between two reads reports an
// unmount followed by a mount.
//
// Lives on the thread that created it (the GUI thread); signals are emitted from poll(), which
// start()'s notifier and timer call, or which tests call directly with an injected table.
class MountWatcher : public QObject
{
    Q_OBJECT
  public:
    using MountTableReader = VolumeLayout::MountTableReader;

    // Watches the system's mount table.
    explicit MountWatcher(QObject *parent = nullptr);
    // Reads the table through `reader`; watches `watchedFile` for priority events when it is not
    // empty, and polls every `pollIntervalMs` when that is positive.
    MountWatcher(MountTableReader reader, QString watchedFile, int pollIntervalMs, QObject *parent = nullptr);
    ~MountWatcher() override;

    // Takes the current table as the baseline (no signals for it) and starts watching.
    // Calling it again while running does nothing.
    void start();
    void stop();
    bool isRunning() const { return m_running; }

    // Re-reads the table and emits one signal per change since the last read: first every
    // unmount, then every mount, each in table order. The first read only sets the baseline;
    // a table that cannot be read (empty text) changes nothing.
    void poll();

    // Mount points of the real filesystems at the last read.
    QStringList mountedPaths() const;

    static bool isPseudoFilesystem(const QString &fsType);
    // The visible real mounts of a table: pseudo filesystems dropped, and of several mounts on
    // one point only the last (which hides the others).
    static std::vector<MountEntry> realMounts(const std::vector<MountEntry> &table);

  signals:
    void volumeMounted(const QString &path);
    void volumeUnmounted(const QString &path);

  private:
    MountTableReader m_reader;
    QString m_watchedFile;
    int m_pollIntervalMs = 0;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr;
    bool m_running = false;
    bool m_hasBaseline = false;
    std::vector<MountEntry> m_last;
};
