/*
 * Copies a folder tree into a hidden temporary folder beside the target and then renames that
 * folder to the target. The public copyFolder checks the paths, creates the temporary folder and
 * drives a Copier. Copier first measures the bytes of all regular files for progress. It then
 * walks the tree with fstatat and openat relative to each open folder, so symbolic links are never
 * followed. Copier holds the first error, the byte count and the cancel state for the whole walk;
 * any failure stops the walk and the temporary tree is removed.
 */
#include "platform/FolderCopy.h"
#include "platform/UniqueFd.h"

#include "platform/FileCopy.h"
#include "platform/FileRename.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{

// Nesting limit for both walks: measure stops counting below it, and copyFolder fails there with
// ELOOP.
constexpr int maximumDepth = 64;
// 16 << 20 = 16,777,216 bytes: the chunk handed to filecopy and the step between progress reports.
constexpr size_t chunkSize = size_t(16) << 20;

// Deleter for unique_ptr<DIR>; closedir also closes the descriptor that fdopendir took over.
struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// The entries of an open folder (without "." and ".."); the folder's descriptor stays open.
bool listEntries(int dirFd, std::vector<std::string> &names)
{
    // fdopendir takes ownership of its descriptor, so a duplicate is handed over and closedir
    // closes only that duplicate. The duplicate shares its read position with dirFd, which is why
    // rewinddir follows: an earlier listing would otherwise leave it at the end.
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return false;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir.get());
    // readdir returns null both at the end and on error; errno, cleared before each call, tells
    // the two apart at the return.
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    // True only when the loop reached the end of the folder; on false, names may hold a partial
    // list.
    return errno == 0;
}

// One copy run: the caller's Options by reference (they must outlive the run), the Result being
// built and the byte total that progress is reported against.
struct Copier {
    const FolderCopy::Options &options;
    FolderCopy::Result result;
    int64_t total = 0;
    // Starts from Options::useCopyFileRange and is handed to every filecopy::copy call.
    bool copyFileRangeWorks = true; // off after it failed once: read/write for the rest

    // Polls the caller's flag; once seen, result.cancelled stays true even if the flag is cleared
    // again.
    bool cancelled()
    {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed))
            result.cancelled = true;
        return result.cancelled;
    }

    // Keeps only the first error, so the innermost failing item is named rather than each folder
    // above it. Always returns false, so callers can write "return fail(...)".
    bool fail(const std::string &item, int error)
    {
        if (result.error.isEmpty())
            result.error =
                QStringLiteral("%1: %2").arg(QFile::decodeName(item.c_str()), FileRename::errorText(error));
        return false;
    }

    void report()
    {
        if (options.progress)
            options.progress(result.bytesCopied, total);
    }

    // Sums the sizes of the regular files below an open folder.
    int64_t measure(int dirFd, int depth)
    {
        // Deeper folders add nothing, in line with copyFolder refusing them.
        if (depth > maximumDepth)
            return 0;
        std::vector<std::string> names;
        // Unreadable folders and entries that cannot be stat'ed add nothing; the total only feeds
        // progress.
        if (!listEntries(dirFd, names))
            return 0;
        int64_t sum = 0;
        for (const std::string &name : names) {
            struct stat st;
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(st.st_mode)) {
                sum += st.st_size;
            } else if (S_ISDIR(st.st_mode)) {
                // O_NOFOLLOW, together with AT_SYMLINK_NOFOLLOW above, keeps a link to a folder
                // from being measured.
                UniqueFd child(
                    ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (child.valid())
                    sum += measure(child.get(), depth + 1);
            }
        }
        return sum;
    }

    // Copies the "user." attributes; a target that takes none (ENOTSUP) is no failure.
    bool copyAttributes(int from, int to, const std::string &item)
    {
        // The first call only asks for the size of the name list; ENOTSUP or ENODATA on the source
        // means there is nothing to copy.
        ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP || errno == ENODATA ? true : fail(item, errno);
        // The list is a run of zero-terminated names; the extra zeroed byte keeps the last name
        // terminated within the buffer.
        std::vector<char> list(static_cast<size_t>(size) + 1);
        size = ::flistxattr(from, list.data(), list.size());
        if (size < 0)
            return fail(item, errno);
        std::vector<char> value;
        // Steps name by name, each step skipping the name and its terminating zero.
        for (ssize_t at = 0; at < size;) {
            const std::string name = list.data() + at;
            at += static_cast<ssize_t>(name.size()) + 1;
            // Only names starting with "user." are copied.
            if (name.rfind("user.", 0) != 0)
                continue;
            // A size query and then a read, as for the list; a name whose read fails is skipped.
            ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
            if (length < 0)
                continue; // gone meanwhile
            value.resize(static_cast<size_t>(length));
            length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
            if (length < 0)
                continue;
            if (::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(length), 0) != 0) {
                // An ENOTSUP or EPERM from the target ends the loop with success, and the
                // remaining names are not copied.
                if (errno == ENOTSUP || errno == EPERM)
                    return true; // the target keeps no user attributes
                return fail(item, errno);
            }
        }
        return true;
    }

    // Sets attributes, then the mode, then the times. The times go last so that nothing written
    // afterwards through `to` changes them. For folders this runs after all their entries were
    // created, since each new entry changes the folder's modification time.
    bool finishItem(int from, int to, const struct stat &st, const std::string &item)
    {
        if (!copyAttributes(from, to, item))
            return false;
        // Keeps the permission and sticky bits and drops set-user-ID and set-group-ID.
        if (::fchmod(to, st.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0)
            return fail(item, errno);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(to, times) != 0)
            return fail(item, errno);
        return true;
    }

    // Progress is reported after about every chunkSize bytes and once more when each file ends.
    bool copyData(int from, int to, const std::string &item)
    {
        filecopy::Options copy;
        copy.chunk = chunkSize;
        // Returning ECANCELED from beforeChunk makes filecopy::copy stop between chunks.
        copy.beforeChunk = [this](int64_t) { return cancelled() ? ECANCELED : 0; };
        int64_t sinceReport = 0;
        copy.copied = [&](int64_t bytes) {
            result.bytesCopied += bytes;
            sinceReport += bytes;
            if (sinceReport >= static_cast<int64_t>(chunkSize)) {
                sinceReport = 0;
                report();
            }
        };
        const int error = filecopy::copy(from, to, copyFileRangeWorks, copy);
        // Cancellation is checked before the error, so a cancelled copy is not recorded as a
        // failure of this file.
        if (result.cancelled)
            return false;
        if (error != 0)
            return fail(item, error);
        report();
        return true;
    }

    bool copyFile(int fromDir, int toDir, const std::string &name, const std::string &item)
    {
        // O_NOFOLLOW: a name that became a link since it was listed fails to open instead of being
        // followed.
        UniqueFd from(::openat(fromDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!from.valid())
            return fail(item, errno);
        struct stat st;
        // The type is checked again on the opened descriptor, since the entry may have changed
        // after fstatat.
        if (::fstat(from.get(), &st) != 0)
            return fail(item, errno);
        if (!S_ISREG(st.st_mode)) {
            ++result.skippedItems; // replaced by something else since it was listed
            return true;
        }
        // O_EXCL fails on any existing name. Mode 0600 keeps the new file private until finishItem
        // sets its real mode.
        UniqueFd to(
            ::openat(toDir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to.valid())
            return fail(item, errno);
        if (!copyData(from.get(), to.get(), item))
            return false;
        return finishItem(from.get(), to.get(), st, item);
    }

    // Copies the contents of one open folder into another, then the folder's own attributes.
    bool copyFolder(int fromDir, int toDir, const std::string &item, int depth)
    {
        if (depth > maximumDepth)
            return fail(item, ELOOP);
        std::vector<std::string> names;
        // EIO is reported when listEntries left errno at zero.
        if (!listEntries(fromDir, names))
            return fail(item, errno ? errno : EIO);
        for (const std::string &name : names) {
            if (cancelled())
                return false;
            // The item path used in error messages, starting at the source folder's name, e.g.
            // "Photos/2020/a.jpg".
            const std::string child = item + "/" + name;
            struct stat st;
            if (::fstatat(fromDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // removed since it was listed
                return fail(child, errno);
            }
            if (S_ISREG(st.st_mode)) {
                if (!copyFile(fromDir, toDir, name, child))
                    return false;
            } else if (S_ISDIR(st.st_mode)) {
                UniqueFd from(
                    ::openat(fromDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!from.valid())
                    return fail(child, errno);
                // Created as 0700 while it is filled; finishItem in the recursive call sets its
                // real mode.
                if (::mkdirat(toDir, name.c_str(), 0700) != 0)
                    return fail(child, errno);
                // Opened by name right after mkdirat, with O_NOFOLLOW, so a link put in its place
                // is not followed.
                UniqueFd to(::openat(toDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!to.valid())
                    return fail(child, errno);
                if (!copyFolder(from.get(), to.get(), child, depth + 1))
                    return false;
            } else {
                // Links, pipes, sockets and devices are counted, not copied.
                ++result.skippedItems;
            }
        }
        // The folder's own stat is taken only after its contents are copied, and then applied.
        struct stat st;
        if (::fstat(fromDir, &st) != 0)
            return fail(item, errno);
        return finishItem(fromDir, toDir, st, item);
    }
};

// "/a/b" gives "/a"; "/a" and a path without any slash both give "/".
QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString realOrStandardized(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? paths::standardized(path) : real;
}

bool inside(const QString &path, const QString &folder)
{
    // Whole-component prefix test: "/a/b" is inside "/a" but "/ab" is not; every path is inside
    // "/".
    return path == folder || folder == QLatin1String("/") || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool FolderCopy::isSameOrInside(const QString &path, const QString &folder)
{
    if (inside(paths::standardized(path), paths::standardized(folder)))
        return true;
    // The target itself may not exist yet: compare its nearest existing ancestor's real path.
    QString existing = paths::standardized(path);
    QString rest;
    // Moves missing trailing components into rest. For "/x/new/sub" where only "/x" exists, rest
    // becomes "/new/sub" and existing becomes "/x".
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest = QLatin1Char('/') + paths::lastComponent(existing) + rest;
        existing = parentPath(existing);
    }
    const QString real = realOrStandardized(existing);
    // The real path of the existing ancestor plus the missing part is compared with the folder's
    // real path, so a target reached through a link into the source is also caught.
    return inside(paths::standardized(real + rest), realOrStandardized(folder));
}

bool FolderCopy::removeTree(const QString &path)
{
    std::error_code error;
    // remove_all deletes links themselves rather than what they point to.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    // isSymLink is checked because exists() follows links and reports false for a dangling link
    // left behind.
    return !error && !QFileInfo(path).exists() && !QFileInfo(path).isSymLink();
}

FolderCopy::Result FolderCopy::copyFolder(const QString &source, const QString &target)
{
    return copyFolder(source, target, Options{});
}

FolderCopy::Result FolderCopy::copyFolder(const QString &source, const QString &target,
                                          const Options &options)
{
    // Every refusal below returns before anything is created on disk.
    Result refused;
    const QString from = paths::standardized(source);
    const QString to = paths::standardized(target);
    const QString name = paths::lastComponent(to);
    if (isSameOrInside(to, from)) {
        refused.error = QStringLiteral("“%1” cannot be copied into itself.").arg(paths::lastComponent(from));
        return refused;
    }
    // O_DIRECTORY with O_NOFOLLOW: the source must be a folder itself, not a link to one.
    UniqueFd fromDir(
        ::open(QFile::encodeName(from).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fromDir.valid()) {
        refused.error = QStringLiteral("%1: %2").arg(from, FileRename::errorText(errno));
        return refused;
    }
    struct stat st;
    // lstat, so even a dangling link at the target name counts as existing.
    if (::lstat(QFile::encodeName(to).constData(), &st) == 0) {
        refused.error = QStringLiteral("%1: %2").arg(to, FileRename::errorText(EEXIST));
        return refused;
    }

    // The hidden working name: unique, beside the target, on the target's volume.
    const QString parent = parentPath(to);
    QString temporary;
    // Each candidate is parent + "/." + at most 200 characters of the target name + ".copy-" + a
    // random number in base 36. EEXIST tries again, up to 100 times; any other mkdir error ends
    // the copy.
    for (int attempt = 0; attempt < 100 && temporary.isEmpty(); ++attempt) {
        const QString candidate = parent + QStringLiteral("/.") + name.left(200) + QStringLiteral(".copy-") +
                                  QString::number(QRandomGenerator::global()->generate(), 36);
        if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0)
            temporary = candidate;
        else if (errno != EEXIST) {
            refused.error = QStringLiteral("%1: %2").arg(parent, FileRename::errorText(errno));
            return refused;
        }
    }
    if (temporary.isEmpty()) {
        refused.error = QStringLiteral("%1: %2").arg(parent, FileRename::errorText(EEXIST));
        return refused;
    }

    Copier copier{options, {}, 0, options.useCopyFileRange};
    UniqueFd toDir(
        ::open(QFile::encodeName(temporary).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool done = toDir.valid();
    if (!done)
        copier.fail(QFile::encodeName(temporary).toStdString(), errno);
    if (done) {
        // Measured before copying, so the first report gives 0 of the full total.
        copier.total = copier.measure(fromDir.get(), 0);
        copier.report();
        done = copier.copyFolder(fromDir.get(), toDir.get(),
                                 QFile::encodeName(paths::lastComponent(from)).toStdString(), 0);
    }
    // cancelled() is polled once more, so a cancel that arrives after the last chunk still
    // prevents the rename.
    if (done && !copier.cancelled()) {
        // The temporary folder is renamed to the target only after a complete copy that was not
        // cancelled.
        const int error = FileRename::renameNoReplace(temporary, to);
        if (error != 0) {
            copier.fail(QFile::encodeName(to).toStdString(), error);
            done = false;
        }
    }
    // After any failure or cancel, the temporary tree is removed.
    if (!done || copier.result.cancelled)
        removeTree(temporary);
    return copier.result;
}
