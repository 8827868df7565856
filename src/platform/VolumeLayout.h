#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Where removable and external volumes live on this machine, and which are mounted.
//
// A path "on a volume" is a standardized path strictly below one of the mount roots
// (default: /media/$USER, /run/media/$USER, /media, /mnt, /Volumes) with at least one more
// component: that component is the volume's name and root + "/" + name its mount path. When
// roots nest (/media and /media/$USER), the deepest root holding the path decides, and a root
// is never itself a volume of a shallower root.
// "Mounted" comes from the mount table (/proc/self/mountinfo), never from a folder existing.
// Removable/ejectable come from /sys/class/block. Roots, mount table and /sys are injectable
// for tests. Plain value; the readers are called on every query. Thread-safe as long as the
// injected readers are.
struct MountEntry {
    QString mountPoint; // unescaped
    QString fsType;
    QString source;     // device or source field, unescaped
    QString majorMinor; // "8:1"
    QString root;       // the directory of the filesystem mounted there ("/" unless a bind mount)
};

class VolumeLayout
{
  public:
    using MountTableReader = std::function<QString()>; // returns mountinfo text

    VolumeLayout();
    VolumeLayout(QStringList mountRoots, MountTableReader mountTable, QString sysBlockRoot);

    static QStringList defaultMountRoots();
    static QString readSystemMountTable();
    static QString defaultSysBlockRoot() { return QStringLiteral("/sys/class/block"); }

    // Parses mountinfo text. Malformed lines are skipped; octal escapes (\040 etc.) are decoded.
    static std::vector<MountEntry> parseMountTable(const QString &text);

    const QStringList &mountRoots() const { return m_roots; }

    // Is the path below a mount root (with a volume name component)?
    bool isOnVolume(const QString &path) const;
    // The volume's name and mount path for a path on a volume.
    std::optional<QString> volumeName(const QString &path) const;
    std::optional<QString> volumeMountPath(const QString &path) const;

    // Parsed mount table (pseudo filesystems included; callers filter).
    std::vector<MountEntry> mounts() const;
    // Is this exact path a mount point in the mount table?
    bool isMountPoint(const QString &path) const;
    // The deepest mount entry containing the path (the later entry when mounts are stacked).
    std::optional<MountEntry> mountFor(const QString &path) const;
    // Removable or ejectable (from /sys/class/block) for the volume holding the path;
    // nullopt when unknown (path missing, not a block device, unreadable /sys).
    std::optional<bool> isRemovableOrEjectable(const QString &path) const;

  private:
    // Mount root and volume name for a path on a volume.
    std::optional<std::pair<QString, QString>> split(const QString &path) const;

    QStringList m_roots;
    MountTableReader m_mountTable;
    QString m_sysBlockRoot;
};
