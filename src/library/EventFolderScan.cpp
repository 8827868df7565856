#include "library/EventFolderScan.h"

#include "platform/FanOut.h"
#include "platform/NativeArguments.h"
#include "platform/Paths.h"

#include <QFile>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QThreadPool>

#include <unicode/uchar.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A folder with at least this many sub-folders has them searched by several threads: the walk
// waits on the kernel's directory reads, which run side by side.
constexpr size_t parallelFrom = 64;
constexpr unsigned maxThreads = 4;

class Fd
{
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Reads a folder's entries straight from the kernel in large batches: one call lists thousands
// of entries, with no directory stream to allocate and no stat of the folder. One per thread.
class DirectoryReader
{
  public:
    // Calls `entry(name, length, type)` for each entry of the folder open at `fd` (read from its
    // start: the descriptor must be fresh) until it returns false. False when the folder could
    // not be read to the end that was asked for.
    template <typename F> bool forEach(int fd, F entry)
    {
        for (;;) {
            const ssize_t n = ::getdents64(fd, m_buffer.data(), m_buffer.size());
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            for (ssize_t at = 0; at < n;) {
                const auto *record = reinterpret_cast<const dirent64 *>(m_buffer.data() + at);
                at += record->d_reclen;
                if (!entry(record->d_name, std::strlen(record->d_name), record->d_type))
                    return true;
            }
        }
    }

  private:
    std::vector<char> m_buffer = std::vector<char>(64 * 1024);
};

struct Listing {
    bool holdsClip = false;
    std::vector<std::string> subfolders; // raw names, in listing order
};

const QSet<QString> &clipExtensions()
{
    static const QSet<QString> extensions = {QStringLiteral("mp4"), QStringLiteral("mov"),
                                             QStringLiteral("ts")};
    return extensions;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The clip-file test on a name of ASCII bytes, where each byte is one character and only "0"-"9"
// are numerals; the same answer as isClipFile(), without building text.
bool isAsciiClipName(const char *name, size_t length)
{
    const char *dot = static_cast<const char *>(::memrchr(name, '.', length));
    if (!dot || dot == name)
        return false;
    const size_t stem = size_t(dot - name);
    const size_t extension = length - stem - 1;
    auto extensionIs = [&](const char *candidate) {
        if (std::strlen(candidate) != extension)
            return false;
        for (size_t i = 0; i < extension; ++i)
            if ((dot[1 + i] | 0x20) != candidate[i] || !std::isalnum(static_cast<unsigned char>(dot[1 + i])))
                return false;
        return true;
    };
    if (!extensionIs("mp4") && !extensionIs("mov") && !extensionIs("ts"))
        return false;
    if (stem < 10)
        return false;
    for (size_t i = 0; i < 10; ++i) {
        const bool ok = (i == 4 || i == 7) ? name[i] == '-' : isDigit(name[i]);
        if (!ok)
            return false;
    }
    return true;
}

bool isAscii(const char *name, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name[i]) >= 0x80)
            return false;
    return true;
}

// A name in the bytes the file system holds; empty when no text holds it (not UTF-8).
QString textName(const std::string &raw)
{
    if (isAscii(raw.data(), raw.size()))
        return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    const QByteArray bytes(raw.data(), qsizetype(raw.size()));
    const QString decoded = QFile::decodeName(bytes);
    return QFile::encodeName(decoded) == bytes ? decoded : QString();
}

bool isClipName(const char *name, size_t length)
{
    if (isAscii(name, length))
        return isAsciiClipName(name, length);
    // A name another system wrote (not UTF-8) can still be a folder of events; no clip file of
    // the cars has one.
    const QString text = textName(std::string(name, length));
    return !text.isEmpty() && isClipFile(text, clipExtensions());
}

// Lists the folder open at `fd`. Sub-folders are collected only when asked; a folder whose
// clip file was found is read no further when `stopAtClip` (nothing below it is searched).
Listing listFolder(DirectoryReader &reader, int fd, bool collectSubfolders, bool stopAtClip)
{
    Listing listing;
    reader.forEach(fd, [&](const char *name, size_t length, unsigned char type) {
        if (length == 0 || name[0] == '.')
            return true;
        if (!listing.holdsClip && isClipName(name, length)) {
            listing.holdsClip = true;
            if (stopAtClip)
                return false;
        }
        if (!collectSubfolders)
            return true;
        // The entry's type comes with the listing; only file systems that do not give it
        // (DT_UNKNOWN) cost a stat.
        bool isDirectory = type == DT_DIR;
        if (type == DT_UNKNOWN) {
            struct stat st;
            isDirectory = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDirectory)
            listing.subfolders.emplace_back(name, length);
        return true;
    });
    if (listing.holdsClip && stopAtClip)
        listing.subfolders.clear();
    return listing;
}

int openChild(int parentFd, const std::string &rawName)
{
    return ::openat(parentFd, rawName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QString childPath(const QString &folder, const std::string &rawName)
{
    const QString name = textName(rawName);
    if (name.isEmpty()) {
        // A name no text holds: the folder is named through an open descriptor of it, which
        // every reader of the path (Qt, FFmpeg, POSIX calls) follows.
        QByteArray native = nativearguments::toNative(folder);
        if (!native.endsWith('/'))
            native += '/';
        return nativearguments::fromNative(native + QByteArray(rawName.data(), qsizetype(rawName.size())));
    }
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// What one search may still do: the deepest level whose folders are tested (their own
// sub-folders are never listed) and how many more folders it may open, shared by its threads;
// and the pool whose idle threads help with a long list.
struct Budget {
    explicit Budget(QThreadPool &p) : pool(p) {}
    QThreadPool &pool;
    int deepestLevel = 0;
    std::atomic<qint64> foldersLeft{0};

    bool takeFolder() { return foldersLeft.fetch_sub(1, std::memory_order_relaxed) > 0; }
};

void searchRange(DirectoryReader &reader, int parentFd, const QString &parentPath,
                 const std::vector<std::string> &subfolders, size_t begin, size_t end, int level,
                 bool mayFanOut, Budget &budget, QStringList &found);

// Searches the sub-folders of a folder at `level` - 1 that held no clip file. A long list is
// split in contiguous parts searched side by side, each part's finds appended in order, so the
// result is the one a single walk gives. Only the first long list met fans out.
void searchSubfolders(DirectoryReader &reader, int parentFd, const QString &parentPath,
                      const std::vector<std::string> &subfolders, int level, bool mayFanOut, Budget &budget,
                      QStringList &found)
{
    const int threads = std::min(int(maxThreads), std::max(1, QThread::idealThreadCount()));
    if (!mayFanOut || threads < 2 || subfolders.size() < parallelFrom) {
        searchRange(reader, parentFd, parentPath, subfolders, 0, subfolders.size(), level, mayFanOut, budget,
                    found);
        return;
    }
    const size_t parts = size_t(threads);
    std::vector<QStringList> partFound(parts);
    auto bounds = [&](size_t part) { return subfolders.size() * part / parts; };
    // On this thread and the pool's idle ones, each part with a reader of its own.
    fanout::each(threads, budget.pool, [&](int i) {
        const size_t part = size_t(i);
        DirectoryReader own;
        searchRange(own, parentFd, parentPath, subfolders, bounds(part), bounds(part + 1), level, false,
                    budget, partFound[part]);
    });
    for (const QStringList &part : partFound)
        found.append(part);
}

void searchRange(DirectoryReader &reader, int parentFd, const QString &parentPath,
                 const std::vector<std::string> &subfolders, size_t begin, size_t end, int level,
                 bool mayFanOut, Budget &budget, QStringList &found)
{
    if (level > budget.deepestLevel)
        return;
    for (size_t i = begin; i < end; ++i) {
        if (!budget.takeFolder())
            return;
        const Fd fd(openChild(parentFd, subfolders[i]));
        if (fd.get() < 0)
            continue;
        const bool deeper = level < budget.deepestLevel;
        const Listing listing = listFolder(reader, fd.get(), deeper, true);
        if (listing.holdsClip) {
            found.append(childPath(parentPath, subfolders[i]));
            continue;
        }
        if (deeper && !listing.subfolders.empty())
            searchSubfolders(reader, fd.get(), childPath(parentPath, subfolders[i]), listing.subfolders,
                             level + 1, mayFanOut, budget, found);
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

QStringList findEventFolders(const QString &root, const QSet<QString> &excluded, QThreadPool &pool,
                             const EventFolderScanLimits &limits)
{
    QStringList found;
    if (root.isEmpty())
        return found;
    const Fd rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0)
        return found;
    DirectoryReader reader;
    // The root is searched further even when it holds clips.
    const Listing listing = listFolder(reader, rootFd.get(), true, false);
    if (listing.holdsClip)
        found.append(root);
    Budget budget(pool);
    budget.deepestLevel = limits.depth;
    budget.foldersLeft = limits.folders;
    searchSubfolders(reader, rootFd.get(), root, listing.subfolders, 1, true, budget, found);

    if (excluded.isEmpty())
        return found;
    QStringList kept;
    kept.reserve(found.size());
    for (const QString &folder : std::as_const(found)) {
        if (!excluded.contains(paths::standardized(folder)))
            kept.append(folder);
    }
    return kept;
}
QString noEventsFoundText(const QStringList &folders)
{
    const QString where =
        folders.size() == 1
            ? QStringLiteral("No events were found in ") + folders.first() + u'.'
            : QStringLiteral("No events were found in these folders:\n") + folders.join(u'\n');
    return where + QStringLiteral("\n\nAn event is a folder of the camera files a car records (named like "
                                  "2024-05-01_10-00-front.mp4). They are looked for in every folder below "
                                  "the one chosen, at any depth.");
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
    const Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return subfolders;
    DirectoryReader reader;
    for (const std::string &name : listFolder(reader, fd.get(), true, false).subfolders)
        subfolders.append(childPath(folder, name));
    return subfolders;
}
