/*
 * Creates, serializes and resolves folder bookmarks. create standardizes the path, follows
 * symbolic links and finds the mount holding the folder. It records that filesystem's UUID and the
 * folder's path from the filesystem root, which is the mount root joined with the part below the
 * mount point. toBytes and fromBytes carry the three fields as JSON, and fromBytes rejects
 * oversized input, non-absolute paths and climbing relative paths. resolve searches every
 * non-pseudo mount carrying the recorded UUID and keeps the stored path when a candidate matches
 * it. The mount table and UUID lookup arrive through Volumes, which systemVolumes wires to the
 * machine.
 */
#include "platform/FolderBookmark.h"

#include "platform/Json.h"
#include "platform/MountWatcher.h"
#include "platform/NativeArguments.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace
{

// The largest input fromBytes accepts, checked before any parsing.
constexpr qsizetype maxBookmarkBytes = 64 * 1024;

// "a/b" when `path` lies inside `folder` (or "" when it is the folder), nullopt otherwise.
std::optional<QString> pathBelow(const QString &folder, const QString &path)
{
    // The root folder needs its own case because every absolute path lies below it: "/a/b" gives
    // "a/b".
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/')) ? std::optional<QString>(path.mid(1)) : std::nullopt;
    if (path == folder)
        return QString();
    // The slash check keeps "/mnt/data2" from counting as inside "/mnt/data".
    if (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'))
        return path.mid(folder.size() + 1);
    return std::nullopt;
}

QString join(const QString &folder, const QString &relative)
{
    // An empty relative part names the folder itself.
    if (relative.isEmpty())
        return folder;
    // Avoids a double slash when the folder ends in one: join("/", "a") is "/a".
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

// `path` may be stored text (nativearguments::toStored) or bridged: its bytes are looked at.
bool existsFollowingLinks(const QString &path)
{
    // stat follows links, so a link whose target is gone counts as not existing.
    struct stat st;
    return ::stat(nativearguments::toNative(path).constData(), &st) == 0;
}

bool isCleanRelative(const QString &relative)
{
    if (relative.isEmpty())
        return true;
    if (relative.contains(QChar(0)))
        return false;
    // Every component a plain name: no "", "." or "..", so the path cannot climb out of the
    // volume it is joined to.
    const QStringList components = relative.split(QLatin1Char('/'));
    // For example, "a/b" passes, while "a//b", "./a" and "a/../b" fail.
    return std::none_of(components.begin(), components.end(), [](const QString &c) {
        return c.isEmpty() || c == QLatin1String(".") || c == QLatin1String("..");
    });
}

} // namespace

FolderBookmark::Volumes FolderBookmark::systemVolumes()
{
    return Volumes{VolumeLayout(), [](const MountEntry &m) { return systemVolumeUUID(m); }};
}

std::optional<QString> FolderBookmark::systemVolumeUUID(const MountEntry &mount, const QString &byUuidFolder)
{
    const QDir folder(byUuidFolder);
    // QDir::System also lists special files and broken links, which AllEntries alone would leave
    // out.
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    unsigned int major = 0, minor = 0;
    // majorMinor is text such as "8:1". Anything other than two unsigned numbers turns the
    // device-number search off.
    const QStringList numbers = mount.majorMinor.split(QLatin1Char(':'));
    bool okMajor = false, okMinor = false;
    if (numbers.size() == 2) {
        major = numbers[0].toUInt(&okMajor);
        minor = numbers[1].toUInt(&okMinor);
    }
    // Virtual device numbers (major 0) belong to no block device; btrfs and the like are found
    // by the device path the mount names.
    if (okMajor && okMinor && major != 0) {
        for (const QString &name : names) {
            struct stat st;
            // stat follows each link to its device node, whose st_rdev is then compared with the
            // mount's numbers.
            if (::stat(QFile::encodeName(folder.filePath(name)).constData(), &st) == 0 &&
                S_ISBLK(st.st_mode) && ::major(st.st_rdev) == major && ::minor(st.st_rdev) == minor)
                return name;
        }
    }
    if (mount.source.startsWith(QLatin1Char('/'))) {
        // Canonical paths on both sides let a link name and the device node it points at compare
        // equal.
        const QString source = QFileInfo(mount.source).canonicalFilePath();
        if (!source.isEmpty()) {
            for (const QString &name : names) {
                if (QFileInfo(folder.filePath(name)).canonicalFilePath() == source)
                    return name;
            }
        }
    }
    return std::nullopt;
}

std::optional<FolderBookmark> FolderBookmark::create(const QString &path, const Volumes &volumes)
{
    if (path.isEmpty())
        return std::nullopt;
    FolderBookmark bookmark;
    bookmark.path = paths::standardized(path);
    if (!existsFollowingLinks(bookmark.path))
        return std::nullopt;
    // The volume is the one the folder really lies on, also when the path reaches it through a
    // symbolic link; worked out on its bytes, as stored text (a name that is not UTF-8 stays
    // itself in the relative path).
    const QString canonical = nativearguments::canonical(bookmark.path);
    // Falls back to the standardized path when canonicalization yields nothing.
    const QString located = nativearguments::toStored(canonical.isEmpty() ? bookmark.path : canonical);
    if (const auto mount = volumes.layout.mountFor(located)) {
        const auto uuid = volumes.uuidOf ? volumes.uuidOf(*mount) : std::nullopt;
        const auto below = pathBelow(paths::standardized(mount->mountPoint), located);
        // Without a UUID, or when the folder is not below the mount point, the bookmark keeps only
        // its path, and resolve then tries that alone.
        if (uuid && !uuid->isEmpty() && below) {
            const QString root =
                paths::standardized(mount->root.isEmpty() ? QStringLiteral("/") : mount->root);
            bookmark.volumeUUID = *uuid;
            // Joins the mount's root inside the filesystem with the part below the mount point,
            // then drops the leading slash. With root "/home" mounted at "/mnt/h", the folder
            // "/mnt/h/u/docs" gives "home/u/docs".
            bookmark.relativePath = join(root, *below).mid(1);
        }
    }
    return bookmark;
}

QByteArray FolderBookmark::toBytes() const
{
    OrderedJson object = OrderedJson::object();
    object["path"] = json::fromQString(nativearguments::toStored(path));
    object["volumeUUID"] = json::fromQString(volumeUUID);
    object["relativePath"] = json::fromQString(relativePath);
    return json::dump(object);
}

std::optional<FolderBookmark> FolderBookmark::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() > maxBookmarkBytes)
        return std::nullopt;
    const auto parsed = json::parse(bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    FolderBookmark bookmark;
    const auto path = json::stringAt(*parsed, "path");
    // A relative path, or one holding NUL, is refused before it is standardized.
    if (!path || !path->startsWith(QLatin1Char('/')) || path->contains(QChar(0)))
        return std::nullopt;
    bookmark.path = nativearguments::fromStored(paths::standardized(*path));
    for (const auto &[key, field] :
         {std::pair{"volumeUUID", &bookmark.volumeUUID}, std::pair{"relativePath", &bookmark.relativePath}}) {
        // Absent keys keep their empty default. Present ones must be strings, or the whole
        // bookmark is refused.
        if (!parsed->contains(key))
            continue;
        const auto value = json::stringAt(*parsed, key);
        if (!value)
            return std::nullopt;
        *field = *value;
    }
    if (!isCleanRelative(bookmark.relativePath))
        return std::nullopt;
    return bookmark;
}

FolderBookmark::Resolution FolderBookmark::resolve(const Volumes &volumes) const
{
    Resolution result;
    // Such a bookmark keeps the default status, invalid.
    if (path.isEmpty() || !isCleanRelative(relativePath))
        return result;

    // With no recorded UUID, or no way to look one up, only the stored path is tried.
    if (volumeUUID.isEmpty() || !volumes.uuidOf) {
        if (existsFollowingLinks(path)) {
            result.status = Status::resolved;
            result.path = path;
        } else {
            result.status = Status::missing;
        }
        return result;
    }

    // The folder's path from the filesystem root, matched against each mount's root below.
    const QString inFilesystem = QLatin1Char('/') + relativePath;
    bool volumeMounted = false;
    QStringList candidates;
    for (const MountEntry &mount : volumes.layout.mounts()) {
        if (MountWatcher::isPseudoFilesystem(mount.fsType))
            continue;
        const auto uuid = volumes.uuidOf(mount);
        if (!uuid || *uuid != volumeUUID)
            continue;
        // The volume counts as mounted as soon as one mount carries the UUID, even if that mount
        // does not show the folder.
        volumeMounted = true;
        const QString root = paths::standardized(mount.root.isEmpty() ? QStringLiteral("/") : mount.root);
        // With root "/home" and "/home/u/docs", this yields "u/docs", which is then joined to the
        // mount point.
        const auto below = pathBelow(root, inFilesystem);
        if (!below)
            continue; // a bind mount of another part of the filesystem
        const QString candidate = join(paths::standardized(mount.mountPoint), *below);
        // Only candidates that exist are kept, in mount-table order.
        if (!candidates.contains(candidate) && existsFollowingLinks(candidate))
            candidates.append(nativearguments::fromStored(candidate));
    }
    if (!volumeMounted) {
        result.status = Status::volumeNotMounted;
        return result;
    }
    if (candidates.isEmpty()) {
        result.status = Status::missing;
        return result;
    }
    result.status = Status::resolved;
    result.path = candidates.first();
    // The stored path wins when any candidate equals it or shares its canonical path, so a folder
    // still reachable at its old place is not reported as moved.
    const QString storedCanonical = nativearguments::canonical(path);
    for (const QString &candidate : candidates) {
        if (candidate == path ||
            (!storedCanonical.isEmpty() && nativearguments::canonical(candidate) == storedCanonical)) {
            result.path = path;
            break;
        }
    }
    // A true isStale tells the caller to create a new bookmark at result.path.
    result.isStale = result.path != path;
    return result;
}

FolderBookmark::Resolution FolderBookmark::resolve(const QByteArray &bytes, const Volumes &volumes)
{
    // Bytes that do not parse give the default Resolution, whose status is invalid.
    const auto bookmark = fromBytes(bytes);
    if (!bookmark)
        return {};
    return bookmark->resolve(volumes);
}
