/*
 * Tracks the mounts of real filesystems and emits volumeMounted and volumeUnmounted when they
 * appear or vanish. start takes a baseline poll, then polls again when the watched file raises an
 * exception condition through a QSocketNotifier, and on a timer when the interval is positive;
 * stop removes both. Each poll reads the table through the injected reader, parses it, keeps only
 * the visible real mounts and compares them with the snapshot in m_last.
 */
#include "platform/MountWatcher.h"

#include <QFile>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace
{

// Identity covers device numbers, type and source, so another device mounted at the same point
// counts as one unmount plus one mount.
bool sameMount(const MountEntry &a, const MountEntry &b)
{
    return a.mountPoint == b.mountPoint && a.majorMinor == b.majorMinor && a.fsType == b.fsType &&
           a.source == b.source;
}

bool containsMount(const std::vector<MountEntry> &list, const MountEntry &entry)
{
    return std::any_of(list.begin(), list.end(), [&](const MountEntry &e) { return sameMount(e, entry); });
}

} // namespace

// By default the system table is read, /proc/self/mountinfo is watched, and a poll runs every 2000
// ms.
MountWatcher::MountWatcher(QObject *parent)
    : MountWatcher(&VolumeLayout::readSystemMountTable, QStringLiteral("/proc/self/mountinfo"), 2000, parent)
{
}

MountWatcher::MountWatcher(MountTableReader reader, QString watchedFile, int pollIntervalMs, QObject *parent)
    : QObject(parent), m_reader(std::move(reader)), m_watchedFile(std::move(watchedFile)),
      m_pollIntervalMs(pollIntervalMs)
{
}

MountWatcher::~MountWatcher()
{
    stop();
}

void MountWatcher::start()
{
    // stop keeps m_last and m_hasBaseline, so after a restart the first poll compares with the old
    // snapshot and reports changes made while stopped.
    if (m_running)
        return;
    m_running = true;
    if (!m_hasBaseline)
        poll();

    if (!m_watchedFile.isEmpty()) {
        // The kernel raises an exception condition on an open mount table file when mounts change;
        // if the open fails, only the timer is left, and with a zero interval nothing updates
        // after the baseline.
        m_fd = ::open(QFile::encodeName(m_watchedFile).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0) {
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &MountWatcher::poll);
        }
    }
    if (m_pollIntervalMs > 0) {
        m_timer = new QTimer(this);
        m_timer->setInterval(m_pollIntervalMs);
        connect(m_timer, &QTimer::timeout, this, &MountWatcher::poll);
        m_timer->start();
    }
}

void MountWatcher::stop()
{
    if (!m_running)
        return;
    m_running = false;
    // The notifier is deleted before its descriptor is closed, so it never watches a closed
    // descriptor.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    delete m_timer;
    m_timer = nullptr;
}

void MountWatcher::poll()
{
    const QString table = m_reader ? m_reader() : QString();
    // A table that cannot be read says nothing about the volumes; taking it as empty would
    // report every volume as unmounted.
    if (table.trimmed().isEmpty())
        return;
    std::vector<MountEntry> current = realMounts(VolumeLayout::parseMountTable(table));
    // The first readable table only sets the baseline, so volumes mounted before start are not
    // reported as new.
    if (!m_hasBaseline) {
        m_last = std::move(current);
        m_hasBaseline = true;
        return;
    }
    const std::vector<MountEntry> previous = std::exchange(m_last, current);
    // Signals go out after the state is updated, so a slot that reads mountedPaths() sees the
    // new table, and a slot that polls again finds nothing left to report.
    for (const MountEntry &entry : previous) {
        // Unmounts are emitted before mounts, so a mount point that changed device reports the old
        // volume leaving first.
        if (!containsMount(current, entry))
            emit volumeUnmounted(entry.mountPoint);
    }
    for (const MountEntry &entry : current) {
        if (!containsMount(previous, entry))
            emit volumeMounted(entry.mountPoint);
    }
}

QStringList MountWatcher::mountedPaths() const
{
    QStringList paths;
    for (const MountEntry &entry : m_last)
        paths.append(entry.mountPoint);
    return paths;
}

bool MountWatcher::isPseudoFilesystem(const QString &fsType)
{
    static const QSet<QString> pseudo = {
        QStringLiteral("proc"),        QStringLiteral("sysfs"),         QStringLiteral("tmpfs"),
        QStringLiteral("devtmpfs"),    QStringLiteral("devpts"),        QStringLiteral("overlay"),
        QStringLiteral("securityfs"),  QStringLiteral("debugfs"),       QStringLiteral("tracefs"),
        QStringLiteral("pstore"),      QStringLiteral("bpf"),           QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),   QStringLiteral("configfs"),      QStringLiteral("fusectl"),
        QStringLiteral("binfmt_misc"), QStringLiteral("autofs"),        QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),  QStringLiteral("nsfs"),          QStringLiteral("ramfs"),
        QStringLiteral("selinuxfs"),   QStringLiteral("rootfs"),        QStringLiteral("nfsd"),
        QStringLiteral("squashfs"),    QStringLiteral("fuse.portal"),   QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.lxcfs"),  QStringLiteral("fuse.snapfuse"),
    };
    // An empty type counts as pseudo, and the cgroup prefix matches both cgroup and cgroup2.
    return fsType.isEmpty() || fsType.startsWith(QLatin1String("cgroup")) || pseudo.contains(fsType);
}

std::vector<MountEntry> MountWatcher::realMounts(const std::vector<MountEntry> &table)
{
    std::vector<MountEntry> result;
    for (const MountEntry &entry : table) {
        if (isPseudoFilesystem(entry.fsType))
            continue;
        // A later mount on the same point hides the earlier one; keep the visible one only.
        result.erase(std::remove_if(result.begin(), result.end(),
                                    [&](const MountEntry &e) { return e.mountPoint == entry.mountPoint; }),
                     result.end());
        result.push_back(entry);
    }
    return result;
}
