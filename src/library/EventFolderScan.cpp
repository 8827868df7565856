#include "library/EventFolderScan.h"

#include "platform/NativeArguments.h"
#include "platform/Paths.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{

// The deepest level whose folders are still tested; their own sub-folders are never listed.
constexpr int deepestLevel = 3;

struct FdCloser {
    void operator()(int *fd) const
    {
        if (*fd >= 0)
            ::close(*fd);
        delete fd;
    }
};
using Fd = std::unique_ptr<int, FdCloser>;

Fd makeFd(int fd)
{
    return Fd(new int(fd));
}

struct Child {
    QByteArray rawName;
    QString name; // empty when the name is not UTF-8 (no text holds it)
};

struct Listing {
    bool holdsClip = false;
    std::vector<Child> subfolders;
};

const QSet<QString> &clipExtensions()
{
    static const QSet<QString> extensions = {QStringLiteral("mp4"), QStringLiteral("mov"),
                                             QStringLiteral("ts")};
    return extensions;
}

// Lists the folder open at `fd` (which stays open). Sub-folders are collected only when asked.
Listing listFolder(int fd, bool collectSubfolders)
{
    Listing listing;
    const int listFd = ::dup(fd);
    if (listFd < 0)
        return listing;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return listing;
    }
    std::unique_ptr<DIR, int (*)(DIR *)> closer(dir, &::closedir);
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw.isEmpty() || raw.startsWith('.'))
            continue;
        const QString decoded = QFile::decodeName(raw);
        // A name another system wrote (not UTF-8) can still be a folder of events; no clip file
        // of the cars has one.
        const bool text = QFile::encodeName(decoded) == raw;
        const QString name = text ? decoded : QString();
        if (text && !listing.holdsClip && isClipFile(name, clipExtensions()))
            listing.holdsClip = true;
        if (!collectSubfolders)
            continue;
        bool isDirectory = false;
        if (entry->d_type == DT_DIR) {
            isDirectory = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isDirectory = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDirectory)
            listing.subfolders.push_back({raw, name});
    }
    return listing;
}

Fd openChild(int parentFd, const QByteArray &rawName)
{
    return makeFd(::openat(parentFd, rawName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

QString childPath(const QString &folder, const Child &child)
{
    if (child.name.isEmpty()) {
        // A name no text holds: the folder is named through an open descriptor of it, which
        // every reader of the path (Qt, FFmpeg, POSIX calls) follows.
        QByteArray native = nativearguments::toNative(folder);
        if (!native.endsWith('/'))
            native += '/';
        return nativearguments::fromNative(native + child.rawName);
    }
    return folder.endsWith(QLatin1Char('/')) ? folder + child.name : folder + QLatin1Char('/') + child.name;
}

// Searches the sub-folders of a folder at `level` - 1 that held no clip file.
void searchSubfolders(int parentFd, const QString &parentPath, const std::vector<Child> &subfolders,
                      int level, QStringList &found)
{
    for (const Child &child : subfolders) {
        const Fd fd = openChild(parentFd, child.rawName);
        if (*fd < 0)
            continue;
        const QString path = childPath(parentPath, child);
        const Listing listing = listFolder(*fd, level < deepestLevel);
        if (listing.holdsClip) {
            found.append(path);
            continue;
        }
        if (level < deepestLevel)
            searchSubfolders(*fd, path, listing.subfolders, level + 1, found);
    }
}

bool isNumeral(QStringView cluster)
{
    if (cluster.isEmpty())
        return false;
    const char32_t codePoint = cluster.toUcs4().value(0);
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

QStringList findEventFolders(const QString &root, const QSet<QString> &excluded)
{
    QStringList found;
    if (root.isEmpty())
        return found;
    const Fd rootFd = makeFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (*rootFd < 0)
        return found;
    const Listing listing = listFolder(*rootFd, true);
    if (listing.holdsClip)
        found.append(root);
    searchSubfolders(*rootFd, root, listing.subfolders, 1, found);

    QStringList kept;
    for (const QString &folder : std::as_const(found)) {
        if (!excluded.contains(paths::standardized(folder)))
            kept.append(folder);
    }
    return kept;
}

bool isClipFile(const QString &path, const QSet<QString> &extensions)
{
    const QString name = paths::lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    if (!extensions.contains(name.mid(dot + 1).toLower()))
        return false;
    const QString stem = name.left(dot);

    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, stem);
    qsizetype start = 0;
    for (int index = 1; index <= 10; ++index) {
        const qsizetype end = clusters.toNextBoundary();
        if (end < 0 || end <= start)
            return false;
        const QStringView cluster = QStringView(stem).mid(start, end - start);
        const bool ok = (index == 5 || index == 8) ? cluster == QLatin1String("-") : isNumeral(cluster);
        if (!ok)
            return false;
        start = end;
    }
    return true;
}

QStringList listSubfolders(const QString &folder)
{
    QStringList subfolders;
    if (folder.isEmpty())
        return subfolders;
    const Fd fd = makeFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (*fd < 0)
        return subfolders;
    for (const Child &child : listFolder(*fd, true).subfolders)
        subfolders.append(childPath(folder, child));
    return subfolders;
}
