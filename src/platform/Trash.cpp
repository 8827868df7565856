/*
 * Moves files and folders into a freedesktop-style trash and puts them back. locationFor picks the
 * trash by the device of the item's real path: the home trash when that device matches the home
 * trash's, otherwise a per-user trash under the volume's top folder, found by climbing while the
 * device stays the same. moveToTrash claims a free name by creating the .trashinfo exclusively,
 * writes and syncs it, and only then renames the item into files/ without replacing anything. If
 * that rename fails, it removes the info again. restore reads the info back through
 * originalPathFromInfo, renames the item out, and deletes the info last.
 */
#include "platform/Trash.h"

#include "platform/FileRename.h"
#include "platform/Paths.h"
#include "platform/WriteAll.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Trailing slashes are not stripped. No slash, or a slash only at index 0, gives "/": "/a" and
    // "a" both yield "/", and so does "/" itself, which is what stops the upward walks below.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<dev_t> deviceOf(const QString &path)
{
    struct stat st;
    // lstat, so a link at `path` reports the device of the link itself, not of its target.
    if (::lstat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

// The device of the nearest existing folder at or above `path`.
std::optional<dev_t> deviceOfNearest(QString path)
{
    while (true) {
        struct stat st;
        // Follows links and climbs until something exists: for a missing "/mnt/disk/new/x" it
        // tries "/mnt/disk/new", then "/mnt/disk", and returns that device. It returns nullopt
        // only when even the root cannot be read.
        if (::stat(encoded(path).constData(), &st) == 0)
            return st.st_dev;
        if (path == QLatin1String("/") || path.isEmpty())
            return std::nullopt;
        path = parentPath(path);
    }
}

// A folder of our own: created 0700 when missing; an existing one must be a real folder
// (never a link someone planted) that we own.
bool ensurePrivateFolder(const QString &path)
{
    const QByteArray p = encoded(path);
    // EEXIST is tolerated so an existing folder can be reused. The lstat below then rejects a link
    // (lstat does not follow it), a non-folder, or a folder of another user.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool ensureTrashFolders(const QString &trash)
{
    // Only the folders above the trash come from mkpath with default permissions; the trash and
    // its two children get the private checks.
    if (!QDir().mkpath(parentPath(trash)))
        return false;
    return ensurePrivateFolder(trash) && ensurePrivateFolder(trash + QStringLiteral("/files")) &&
           ensurePrivateFolder(trash + QStringLiteral("/info"));
}

Trash::Location locationOf(const QString &trash, const QString &topDir)
{
    return {trash + QStringLiteral("/files"), trash + QStringLiteral("/info"), topDir};
}

// The item's path with the links above it resolved (the item itself is never followed): which
// volume holds it, and so which trash it goes to, is a matter of where it really lies, not of the
// path it was reached by (a library folder that is a link to another disk).
QString realItemPath(const QString &path)
{
    // Only the parent is canonicalized, so a link that is the item itself is moved as a link.
    // Example: with "lib" a link to "/mnt/disk/lib", "/home/u/lib/song" becomes
    // "/mnt/disk/lib/song".
    const QString item = paths::standardized(path);
    const QString name = paths::lastComponent(item);
    const QString parent = QFileInfo(parentPath(item)).canonicalFilePath();
    // canonicalFilePath is empty when the parent does not exist; the standardized path is then
    // used as given.
    if (parent.isEmpty() || name.isEmpty())
        return item;
    return parent == QLatin1String("/") ? QLatin1Char('/') + name : parent + QLatin1Char('/') + name;
}

// The top folder of the volume that holds `path`: the highest folder above it on its device.
QString topDirOf(const QString &path, dev_t device)
{
    // Stops at the first parent on another device. For "/mnt/disk/a/b" on the disk's device,
    // "/mnt/disk/a" and "/mnt/disk" match but "/mnt" does not, so the top is "/mnt/disk".
    QString top = path;
    while (top != QLatin1String("/")) {
        const QString up = parentPath(top);
        const auto upDevice = deviceOf(up);
        if (!upDevice || *upDevice != device)
            break;
        top = up;
    }
    return top;
}

Trash::Result failure(const QString &path, const QString &reason)
{
    Trash::Result result;
    // Both texts are kept: `error` names the item for display, `reason` is the bare cause for
    // callers that build their own sentence.
    result.error =
        QStringLiteral("“%1” couldn’t be moved to the Trash: %2").arg(paths::lastComponent(path), reason);
    result.reason = reason;
    return result;
}

// The trash folder (the one holding "files" and "info") of a trashed item, and its top folder.
struct TrashOf {
    QString trash;
    QString topDir;
};

TrashOf trashOf(const QString &trashedPath)
{
    // A trashed path is "<trash>/files/<name>", so two parent steps reach the trash.
    // "<top>/.Trash-$uid" and "<top>/.Trash/$uid" give a top folder; anything else (the home
    // trash) leaves topDir empty, which originalPathFromInfo requires to record absolute paths.
    const QString files = parentPath(trashedPath);
    const QString trash = parentPath(files);
    const QString trashName = paths::lastComponent(trash);
    QString topDir;
    if (trashName.startsWith(QLatin1String(".Trash-")))
        topDir = parentPath(trash);
    else if (paths::lastComponent(parentPath(trash)) == QLatin1String(".Trash"))
        topDir = parentPath(parentPath(trash));
    return {trash, topDir};
}

} // namespace

QString Trash::homeTrashPath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, like an unset one.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return paths::standardized(data) + QStringLiteral("/Trash");
}

std::vector<Trash::Location> Trash::knownTrashesFor(const QString &path)
{
    std::vector<Location> out;
    // The same test as ensurePrivateFolder, without creating anything.
    auto isOwnFolder = [](const QString &folder) {
        struct stat st;
        return ::lstat(encoded(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::getuid();
    };
    auto add = [&](const QString &trash, const QString &topDir) {
        // A trash is listed only when both its files and info folders pass.
        if (isOwnFolder(trash + QStringLiteral("/files")) && isOwnFolder(trash + QStringLiteral("/info")))
            out.push_back(locationOf(trash, topDir));
    };
    const QString home = homeTrashPath();
    add(home, QString());
    const QString item = realItemPath(path);
    const auto device = deviceOfNearest(item);
    // If the item's device is unknown, or it shares the home trash's device, only the home trash
    // can hold it. Both sides are optionals, so an unknown home device never equals a known item
    // device.
    if (!device || deviceOfNearest(home) == device)
        return out;
    const QString top = topDirOf(item, *device);
    for (const QString &trash : volumeTrashes(top))
        add(trash, top);
    return out;
}

QStringList Trash::volumeTrashes(const QString &top)
{
    const QString uid = QString::number(::getuid());
    QStringList trashes;
    // A shared trash must be sticky: others could otherwise rename or replace what is in it.
    const QString shared = top + QStringLiteral("/.Trash");
    struct stat st;
    // lstat keeps a link named ".Trash" from qualifying; the sticky bit is required before the
    // shared per-user folder is offered.
    if (::lstat(encoded(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
        trashes.append(shared + QLatin1Char('/') + uid);
    trashes.append(top + QStringLiteral("/.Trash-") + uid);
    return trashes;
}

QString Trash::collisionName(const QString &name, int n)
{
    if (n <= 1)
        return name;
    // The search starts at index 1, so ".bashrc" with n = 2 becomes ".bashrc.2", and "notes" with
    // n = 3 becomes "notes.3".
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1); // a leading dot names a hidden item
    if (dot < 0)
        return name + QLatin1Char('.') + QString::number(n);
    return name.left(dot) + QLatin1Char('.') + QString::number(n) + name.mid(dot);
}

std::optional<Trash::Location> Trash::locationFor(const QString &path, QString *error)
{
    const auto fail = [&](const QString &reason) -> std::optional<Location> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QString item = realItemPath(path);
    // lstat on the item itself; a missing item fails here, and errno from that lstat gives the
    // reason.
    const auto device = deviceOf(item);
    if (!device)
        return fail(FileRename::errorText(errno));

    const QString home = homeTrashPath();
    // The home trash may not exist yet, so its nearest existing folder stands in for its device.
    if (deviceOfNearest(home) == device) {
        if (!ensureTrashFolders(home))
            return fail(QStringLiteral("the Trash folder %1 cannot be used").arg(home));
        return locationOf(home, QString());
    }

    const QString top = topDirOf(parentPath(item), *device);
    // The shared ".Trash/$uid" is tried first and ".Trash-$uid" second; the first one whose three
    // folders can be made private wins.
    for (const QString &trash : volumeTrashes(top))
        if (ensurePrivateFolder(trash) && ensurePrivateFolder(trash + QStringLiteral("/files")) &&
            ensurePrivateFolder(trash + QStringLiteral("/info")))
            return locationOf(trash, top);
    return fail(QStringLiteral("the volume has no Trash that can be used"));
}

Trash::Result Trash::moveToTrash(const QString &path, const std::function<void()> &infoWritten)
{
    QString reason;
    const auto location = locationFor(path, &reason);
    if (!location)
        return failure(path, reason);
    return moveToTrash(path, *location, infoWritten);
}

Trash::Result Trash::moveToTrash(const QString &path, const Location &location,
                                 const std::function<void()> &infoWritten)
{
    const QString item = realItemPath(path);
    const QString name = paths::lastComponent(item);
    if (name.isEmpty())
        return failure(path, FileRename::errorText(EINVAL));

    // The home trash records the absolute path. A volume trash records the path relative to its
    // top: top "/mnt/disk" with item "/mnt/disk/a/b" gives "a/b", and top "/" drops only the
    // leading slash. An item not below the top keeps its absolute path.
    QString recorded = item;
    if (!location.topDir.isEmpty()) {
        const QString top = paths::standardized(location.topDir);
        if (item.startsWith(top + QLatin1Char('/')))
            recorded = item.mid(top.size() + 1);
        else if (top == QLatin1String("/"))
            recorded = item.mid(1);
    }
    // '/' stays unescaped in the percent-encoding; the date is local time without a zone.
    const QByteArray info =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(recorded, "/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8() + "\n";

    // Each name is reserved atomically by the exclusive create of its .trashinfo. A taken info
    // name moves on to the next n, and after 99999 tries the move fails with EEXIST.
    for (int n = 1; n < 100000; ++n) {
        const QString trashName = collisionName(name, n);
        // The .trashinfo name is the longest of the two, so checking it covers the files/ name
        // too; a larger n makes names longer and can fail where a smaller one passed.
        if (!FileRename::isValidName(trashName + QStringLiteral(".trashinfo")))
            return failure(path, FileRename::errorText(ENAMETOOLONG));
        const QString infoPath =
            location.infoDir + QLatin1Char('/') + trashName + QStringLiteral(".trashinfo");
        const QString target = location.filesDir + QLatin1Char('/') + trashName;
        const int fd = ::open(encoded(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure(path, FileRename::errorText(errno));
        }
        const bool written = writeall::toFd(fd, info.constData(), size_t(info.size())) && ::fsync(fd) == 0;
        // errno is captured before close() can overwrite it.
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(encoded(infoPath).constData());
            return failure(path, FileRename::errorText(writeError));
        }
        // Runs once the info is synced and before the rename, so the callback always sees a
        // durable record.
        if (infoWritten)
            infoWritten();
        // 0 on success, otherwise an errno value; the item is only renamed, so it stays put on any
        // failure.
        const int error = FileRename::renameNoReplace(item, target);
        if (error == 0)
            return {target, infoPath, QString(), QString()};
        ::unlink(encoded(infoPath).constData());
        if (error == EEXIST || error == ENOTEMPTY)
            continue; // an orphan in files/ without its info: take the next name
        return failure(path, FileRename::errorText(error));
    }
    return failure(path, FileRename::errorText(EEXIST));
}

std::optional<QString> Trash::originalPath(const QString &trashedPath)
{
    const QString item = paths::standardized(trashedPath);
    const TrashOf where = trashOf(item);
    QFile file(where.trash + QStringLiteral("/info/") + paths::lastComponent(item) +
               QStringLiteral(".trashinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The info file is "<trash>/info/<name>.trashinfo" and at most 64 KiB of it is read; topDir
    // from trashOf decides which path forms are accepted.
    return originalPathFromInfo(file.read(64 * 1024), where.topDir);
}

std::optional<QString> Trash::originalPathFromInfo(const QByteArray &text, const QString &topDir)
{
    bool inSection = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            // Any later section header switches matching off again, so only a Path= inside "[Trash
            // Info]" counts, and the first such line decides the result.
            inSection = line == "[Trash Info]";
            continue;
        }
        if (!inSection || !line.startsWith("Path="))
            continue;
        const QString recorded = QUrl::fromPercentEncoding(line.mid(5));
        // An empty path or one with a NUL after decoding is refused outright rather than searched
        // past.
        if (recorded.isEmpty() || recorded.contains(QChar(0)))
            return std::nullopt;
        if (QDir::isAbsolutePath(recorded))
            return topDir.isEmpty() ? std::optional<QString>(paths::standardized(recorded)) : std::nullopt;
        if (topDir.isEmpty())
            return std::nullopt; // the home trash records absolute paths only
        const QString joined = paths::standardized(topDir + QLatin1Char('/') + recorded);
        // A relative path that climbs out of its volume is not one we wrote.
        if (!joined.startsWith(paths::standardized(topDir) + QLatin1Char('/')))
            return std::nullopt;
        return joined;
    }
    return std::nullopt;
}

QString Trash::restore(const QString &trashedPath, QString *restoredPath)
{
    const QString item = paths::standardized(trashedPath);
    const auto original = originalPath(item);
    if (!original)
        return QStringLiteral("“%1” has no record of where it came from.").arg(paths::lastComponent(item));
    // Set before the rename, so a caller learns the intended place even when putting the item back
    // fails.
    if (restoredPath)
        *restoredPath = *original;
    // A folder that cannot be made surfaces as the rename's error just below.
    QDir().mkpath(parentPath(*original));
    const int error = FileRename::renameNoReplace(item, *original);
    if (error != 0)
        return QStringLiteral("“%1” couldn’t be put back: %2")
            .arg(paths::lastComponent(*original), FileRename::errorText(error));
    const TrashOf where = trashOf(item);
    // The item is already back at this point, so the outcome of removing the info does not change
    // the empty return.
    QFile::remove(where.trash + QStringLiteral("/info/") + paths::lastComponent(item) +
                  QStringLiteral(".trashinfo"));
    return QString();
}
