/*
 * Answers where external volumes sit and which are mounted, by string work on standardized paths
 * against a list of mount roots, by parsing mountinfo text, and by reading block-device attributes
 * under a sysfs-style folder. The constructor standardizes and deduplicates the roots, and split()
 * is the step shared by isOnVolume, volumeName and volumeMountPath. mounts() calls the injected
 * reader afresh on every query; isMountPoint and mountFor build on it. isRemovableOrEjectable goes
 * from mountFor to a device folder, then to its removable flags and its resolved path. Nothing
 * changes after construction.
 */
#include "platform/VolumeLayout.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace
{

// mountinfo writes space, tab, newline and backslash as a backslash and three octal digits.
QString unescapeField(QStringView field)
{
    // Works on UTF-8 bytes so that the escaped bytes of a multi-byte name are joined again before
    // decoding; a field without a backslash is returned unchanged.
    const QByteArray bytes = field.toUtf8();
    if (!bytes.contains('\\'))
        return field.toString();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // The check needs three more bytes after the backslash. Example: "a\040b" at i=1 gives
        // 0*64+4*8+0=32, a space, and i moves to the last digit so the loop resumes at 'b'. A
        // backslash without three octal digits is copied as it is.
        if (c == '\\' && i + 3 < bytes.size()) {
            const auto isOctal = [](char d) { return d >= '0' && d <= '7'; };
            if (isOctal(bytes[i + 1]) && isOctal(bytes[i + 2]) && isOctal(bytes[i + 3])) {
                const int value = (bytes[i + 1] - '0') * 64 + (bytes[i + 2] - '0') * 8 + (bytes[i + 3] - '0');
                // Three octal digits reach up to 511, so a sequence above one byte is copied
                // literally instead.
                if (value <= 0xff) {
                    out.append(static_cast<char>(value));
                    i += 3;
                    continue;
                }
            }
        }
        out.append(c);
    }
    return QFile::decodeName(out);
}

bool covers(const QString &folder, const QString &path)
{
    // The root folder covers every absolute path; any other folder needs the path to equal it or
    // continue with a slash, so "/mnt/a" covers "/mnt/a/b" but not "/mnt/ab".
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

std::optional<QString> readTrimmed(const QString &file)
{
    QFile f(file);
    // An attribute that cannot be opened gives nullopt, which callers treat as unknown.
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // sysfs attributes are a few bytes; the cap keeps a strange injected tree harmless.
    return QString::fromUtf8(f.read(4096)).trimmed();
}

} // namespace

VolumeLayout::VolumeLayout()
    : VolumeLayout(defaultMountRoots(), &VolumeLayout::readSystemMountTable, defaultSysBlockRoot())
{
}

VolumeLayout::VolumeLayout(QStringList mountRoots, MountTableReader mountTable, QString sysBlockRoot)
    : m_mountTable(std::move(mountTable)), m_sysBlockRoot(std::move(sysBlockRoot))
{
    // Empty results are dropped and the first occurrence keeps its place; that order breaks ties
    // between roots of equal length in split().
    for (const QString &root : mountRoots) {
        const QString standardized = paths::standardized(root);
        if (!standardized.isEmpty() && !m_roots.contains(standardized))
            m_roots.append(standardized);
    }
}

QStringList VolumeLayout::defaultMountRoots()
{
    // USER is consulted first, then the password entry of the real user id.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        if (const passwd *pw = getpwuid(getuid()))
            user = QFile::decodeName(pw->pw_name);
    }
    QStringList roots;
    // A user name that is not one plain component would make the per-user roots point elsewhere.
    if (!user.isEmpty() && !user.contains(QLatin1Char('/')) && user != QLatin1String(".") &&
        user != QLatin1String("..")) {
        // The per-user roots come before the shared ones.
        roots << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    }
    roots << QStringLiteral("/media") << QStringLiteral("/mnt") << QStringLiteral("/Volumes");
    return roots;
}

QString VolumeLayout::readSystemMountTable()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::vector<MountEntry> VolumeLayout::parseMountTable(const QString &text)
{
    std::vector<MountEntry> entries;
    // Escaped spaces inside fields are still in their \040 form here, so splitting on single
    // spaces keeps each field whole.
    const auto lines = QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QStringView line : lines) {
        const auto fields = line.split(QLatin1Char(' '));
        // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source
        qsizetype separator = -1;
        // The search starts after the six fixed fields, so a root or mount point that is literally
        // "-" is never taken for the separator.
        for (qsizetype i = 6; i < fields.size(); ++i) {
            if (fields[i] == QLatin1String("-")) {
                separator = i;
                break;
            }
        }
        // The filesystem type must follow the separator; the source may be missing.
        if (separator < 0 || separator + 1 >= fields.size())
            continue;
        MountEntry entry;
        entry.majorMinor = fields[2].toString();
        entry.root = unescapeField(fields[3]);
        entry.mountPoint = unescapeField(fields[4]);
        entry.fsType = unescapeField(fields[separator + 1]);
        // A missing source field leaves the source empty.
        entry.source = separator + 2 < fields.size() ? unescapeField(fields[separator + 2]) : QString();
        // Lines whose mount point is not absolute are dropped.
        if (!entry.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::pair<QString, QString>> VolumeLayout::split(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    const QString standardized = paths::standardized(path);
    // Longest roots come first, so "/media/alice/Disk/x" is matched by "/media/alice" before
    // "/media".
    QStringList roots = m_roots;
    std::stable_sort(roots.begin(), roots.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &root : roots) {
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        // The path must lie strictly below the root: "/mnt" itself fails the prefix "/mnt/".
        if (!standardized.startsWith(prefix) || standardized.size() == prefix.size())
            continue;
        // The first component after the prefix is the name: "/mnt/usb/docs/a.txt" under "/mnt"
        // gives "usb".
        const QString name = standardized.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        // A deeper root (/media/$USER below /media) is a place for volumes, not a volume.
        if (m_roots.contains(prefix + name))
            continue;
        return std::make_pair(root, name);
    }
    return std::nullopt;
}

bool VolumeLayout::isOnVolume(const QString &path) const
{
    return split(path).has_value();
}

std::optional<QString> VolumeLayout::volumeName(const QString &path) const
{
    const auto parts = split(path);
    if (!parts)
        return std::nullopt;
    return parts->second;
}

std::optional<QString> VolumeLayout::volumeMountPath(const QString &path) const
{
    const auto parts = split(path);
    if (!parts)
        return std::nullopt;
    // Joins the matched root and the volume name into the volume's mount path.
    return paths::child(parts->first, parts->second);
}

std::vector<MountEntry> VolumeLayout::mounts() const
{
    // Without a reader there are no mounts, so isMountPoint is false and mountFor is nullopt.
    if (!m_mountTable)
        return {};
    return parseMountTable(m_mountTable());
}

bool VolumeLayout::isMountPoint(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const QString standardized = paths::standardized(path);
    const auto entries = mounts();
    // Both sides are standardized, so a trailing slash or similar spelling differences do not hide
    // a match.
    return std::any_of(entries.begin(), entries.end(), [&](const MountEntry &e) {
        return paths::standardized(e.mountPoint) == standardized;
    });
}

std::optional<MountEntry> VolumeLayout::mountFor(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    const QString standardized = paths::standardized(path);
    std::optional<MountEntry> best;
    qsizetype bestLength = -1;
    // The longest covering mount point wins: for "/mnt/usb/a" with mounts "/" and "/mnt/usb", the
    // 8-character point beats the 1-character root.
    for (const MountEntry &entry : mounts()) {
        const QString point = paths::standardized(entry.mountPoint);
        // ">=" so that a later mount stacked on the same point, which hides the earlier one, wins.
        if (covers(point, standardized) && point.size() >= bestLength) {
            best = entry;
            bestLength = point.size();
        }
    }
    return best;
}

std::optional<bool> VolumeLayout::isRemovableOrEjectable(const QString &path) const
{
    // A path that does not exist gives nullopt before the mount table is read.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    const auto mount = mountFor(path);
    if (!mount)
        return std::nullopt;

    const QDir sysBlock(m_sysBlockRoot);
    QString deviceName;
    // Major number 0 belongs to devices without a block node, so the scan over /sys is skipped for
    // them.
    if (!mount->majorMinor.isEmpty() && !mount->majorMinor.startsWith(QLatin1String("0:"))) {
        const QStringList names =
            sysBlock.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &name : names) {
            // Each entry's "dev" attribute holds "major:minor"; the first whose text equals the
            // mount's numbers names the device, and an unreadable attribute never matches.
            if (readTrimmed(sysBlock.filePath(name) + QLatin1String("/dev")) == mount->majorMinor) {
                deviceName = name;
                break;
            }
        }
    }
    // Filesystems that report a virtual device number (btrfs) still name their device.
    if (deviceName.isEmpty() && mount->source.startsWith(QLatin1String("/dev/"))) {
        // Resolves links such as a by-uuid path to the real node, whose last component matches a
        // /sys entry; the source is used as given when resolution fails.
        const QString canonical = QFileInfo(mount->source).canonicalFilePath();
        const QString name = paths::lastComponent(canonical.isEmpty() ? mount->source : canonical);
        if (!name.isEmpty() && QFileInfo::exists(sysBlock.filePath(name)))
            deviceName = name;
    }
    if (deviceName.isEmpty())
        return std::nullopt;

    const QString linkPath = sysBlock.filePath(deviceName);
    // The resolved path leads into the device tree, whose components show the bus and whose parent
    // is the disk of a partition.
    const QString canonical = QFileInfo(linkPath).canonicalFilePath();
    const QString deviceDir = canonical.isEmpty() ? linkPath : canonical;

    std::optional<bool> removable;
    // Flags are OR-ed, so "1" on the partition or on its disk gives true; the result stays nullopt
    // only when no removable file could be read.
    const auto readFlag = [&](const QString &dir) {
        if (const auto value = readTrimmed(dir + QLatin1String("/removable")))
            removable = removable.value_or(false) || *value == QLatin1String("1");
    };
    readFlag(deviceDir);
    // A partition's flag lives on its disk, the parent folder in /sys.
    if (QFileInfo::exists(deviceDir + QLatin1String("/partition")))
        readFlag(QFileInfo(deviceDir).absolutePath());

    // Disks attached over USB can be ejected even when they call themselves fixed.
    const QStringList components = deviceDir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Any component starting with "usb" returns true whatever the flags say.
    const bool onUsb = std::any_of(components.begin(), components.end(),
                                   [](const QString &c) { return c.startsWith(QLatin1String("usb")); });
    if (onUsb)
        return true;
    return removable;
}
