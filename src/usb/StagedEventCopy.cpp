/*
 * Copies one event's files into a destination folder in a fixed order of calls: begin(), then
 * copyFile() for each file, then finish() or discard(). begin() picks the work folder: a new
 * hidden staging folder beside the destination, or the existing event folder adopted as is.
 * copyFile() writes each file to a hidden temporary file and renames it into place without
 * replacing anything. finish() moves the staging folder into place, or merges it into a folder
 * that appeared meanwhile. discard() uses m_staged, m_finished and the recorded created folders
 * and files to undo only what this copy made.
 */
#include "usb/StagedEventCopy.h"
#include "platform/UniqueFd.h"

#include "platform/FileCopy.h"
#include "platform/FileRename.h"
#include "platform/FolderCopy.h"
#include "platform/Paths.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{

// 8 << 20 = 8,388,608 bytes per chunk. Cancellation and the read hook are checked before each
// chunk.
constexpr size_t kChunk = size_t(8) << 20;

QByteArray enc(const QString &path)
{
    return QFile::encodeName(path);
}

using paths::parentOf;

// Uses lstat, so a symbolic link counts as existing in its own right and its target is never
// looked at.
bool lexists(const QString &path, struct stat *out = nullptr)
{
    struct stat st;
    const bool there = ::lstat(enc(path).constData(), &st) == 0;
    if (there && out)
        *out = st;
    return there;
}

QString uniqueSuffix()
{
    // A random 64-bit number written in base 36 (at most 13 characters) keeps the temporary names
    // unlikely to collide.
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

void copyUserAttributes(int from, int to)
{
    // The name list is a run of NUL-terminated names. The extra byte guarantees a final terminator
    // for the string walk below.
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> list(static_cast<size_t>(size) + 1);
    const ssize_t got = ::flistxattr(from, list.data(), list.size());
    std::vector<char> value;
    for (ssize_t at = 0; at < got;) {
        const std::string name = list.data() + at;
        at += static_cast<ssize_t>(name.size()) + 1;
        // Only names starting with "user." are copied. Failures to read or set an attribute are
        // ignored.
        if (name.rfind("user.", 0) != 0)
            continue;
        const ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<size_t>(length));
        const ssize_t read = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (read >= 0)
            ::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(read), 0); // best effort
    }
}

} // namespace

QString StagedEventCopy::errorText(const QString &item, int error)
{
    return QStringLiteral("“%1” couldn’t be copied: %2").arg(item, FileRename::errorText(error));
}

StagedEventCopy::StagedEventCopy(QString finalFolder) : m_final(paths::standardized(finalFolder)) {}

QString StagedEventCopy::begin()
{
    const QString name = paths::lastComponent(m_final);
    if (!FileRename::isValidName(name))
        return errorText(name, EINVAL);

    // Missing folders above the event folder, outermost first.
    QStringList missing;
    // Climbs from the parent until it finds an existing path or reaches "/", prepending so the
    // outermost comes first. Example: for /a/b/c/E with only /a present, missing is [/a/b,
    // /a/b/c].
    for (QString folder = parentOf(m_final); !lexists(folder) && folder != QLatin1String("/");
         folder = parentOf(folder))
        missing.prepend(folder);
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(enc(folder).constData(), 0755) != 0 && errno != EEXIST)
            return errorText(paths::lastComponent(folder), errno);
        // Prepending stores the innermost folder first, so discard() removes children before their
        // parents.
        m_createdFolders.prepend(folder);
    }
    struct stat st;
    if (lexists(parentOf(m_final), &st) && !S_ISDIR(st.st_mode))
        return errorText(paths::lastComponent(parentOf(m_final)), ENOTDIR);

    // An existing real folder is adopted: files go straight into it, and m_staged stays false.
    if (lexists(m_final, &st)) {
        if (!S_ISDIR(st.st_mode))
            return errorText(name, EEXIST); // a file or link under the event's name: never replaced
        m_work = m_final;
        m_staged = false;
        return {};
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name is cut to 200 characters before the prefix and suffix are added. Only EEXIST
        // earns another try, up to 100 of them.
        const QString candidate = parentOf(m_final) + QStringLiteral("/.") + name.left(200) +
                                  QStringLiteral(".copy-") + uniqueSuffix();
        if (::mkdir(enc(candidate).constData(), 0755) == 0) {
            m_work = candidate;
            m_staged = true;
            return {};
        }
        if (errno != EEXIST)
            return errorText(name, errno);
    }
    return errorText(name, EEXIST);
}

StagedEventCopy::FileResult StagedEventCopy::copyFile(const QString &source, const QString &fileName,
                                                      const Options &options)
{
    FileResult result;
    const auto fail = [&](int error) {
        result.error = errorText(fileName, error);
        return result;
    };
    // An empty work folder means begin() was not called or it failed.
    if (m_work.isEmpty())
        return fail(ENOENT);
    const QString dest = paths::child(m_work, fileName);
    if (dest.isEmpty())
        return fail(EINVAL);
    if (lexists(dest)) {
        result.skipped = true; // never overwritten
        return result;
    }
    // O_NOFOLLOW makes a link fail with ELOOP. O_NONBLOCK keeps a FIFO or device from stalling the
    // open; it is cleared once the source proves to be a regular file.
    UniqueFd from(::open(enc(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!from.valid() && errno == ELOOP) {
        result.skipped = true; // became a symbolic link since it was planned: never followed
        return result;
    }
    if (!from.valid())
        return fail(errno);
    struct stat st;
    if (::fstat(from.get(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode)) {
        result.skipped = true; // replaced by something that is no file since it was planned
        return result;
    }
    ::fcntl(from.get(), F_SETFL, ::fcntl(from.get(), F_GETFL) & ~O_NONBLOCK);

    QString temporary;
    int toFd = -1;
    for (int attempt = 0; attempt < 100 && toFd < 0; ++attempt) {
        temporary =
            m_work + QStringLiteral("/.") + fileName.left(200) + QStringLiteral(".part-") + uniqueSuffix();
        // O_EXCL with mode 0600 makes a brand-new private file. A name that already exists is
        // retried with a new suffix.
        toFd = ::open(enc(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (toFd < 0 && errno != EEXIST)
            return fail(errno);
    }
    if (toFd < 0)
        return fail(EEXIST);
    // Closes and unlinks the temporary file. An error of 0 stands for cancellation, which reports
    // cancelled with no error text.
    const auto abandon = [&](int error) {
        if (toFd >= 0)
            ::close(toFd);
        toFd = -1;
        ::unlink(enc(temporary).constData());
        if (error)
            return fail(error);
        result.cancelled = true;
        return result;
    };

    bool useRange = true;
    bool cancelled = false;
    int64_t done = 0;
    filecopy::Options copy;
    copy.chunk = kChunk;
    copy.beforeChunk = [&](int64_t offset) {
        cancelled = options.cancel && options.cancel->load(std::memory_order_relaxed);
        if (cancelled)
            return ECANCELED;
        return options.readHook ? options.readHook(source, offset) : 0;
    };
    copy.copied = [&](int64_t bytes) {
        done += bytes;
        if (options.progress)
            options.progress(done);
    };
    if (const int error = filecopy::copy(from.get(), toFd, useRange, copy))
        return abandon(cancelled ? 0 : error);
    copyUserAttributes(from.get(), toFd);
    ::fchmod(toFd, st.st_mode & 0777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(toFd, times);
    // A failing close can report a late write error, so the file is abandoned instead of renamed.
    const int closed = ::close(toFd);
    toFd = -1;
    if (closed != 0)
        return abandon(errno);
    const int renamed = FileRename::renameNoReplace(temporary, dest);
    // Another writer created the destination first: that file stays, and this copy's temporary
    // file is dropped.
    if (renamed == EEXIST) {
        ::unlink(enc(temporary).constData());
        result.skipped = true; // appeared meanwhile: the other copy stays
        return result;
    }
    if (renamed != 0)
        return abandon(renamed);
    // Only files added to a folder that was already there are recorded. Staged files leave
    // together with the staging folder.
    if (!m_staged)
        m_createdFiles.append(dest);
    result.bytes = done;
    return result;
}

QString StagedEventCopy::finish()
{
    // With no staging folder, or when already finished, there is nothing to move. Marking the copy
    // finished stops discard() from removing its files.
    if (!m_staged || m_finished) {
        m_finished = true;
        return {};
    }
    const int renamed = FileRename::renameNoReplace(m_work, m_final);
    if (renamed == 0) {
        m_finished = true;
        return {};
    }
    struct stat st;
    // A merge happens only when the rename failed with EEXIST and a real directory now holds the
    // name. Any other failure is returned as error text.
    if (renamed != EEXIST || !lexists(m_final, &st) || !S_ISDIR(st.st_mode))
        return errorText(paths::lastComponent(m_final), renamed);
    // Another copy made the folder meanwhile: add what it lacks, keep what it has.
    DIR *dir = ::opendir(enc(m_work).constData());
    if (!dir)
        return errorText(paths::lastComponent(m_final), errno);
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        // Hidden entries are skipped, leftover ".part-" temporary files included.
        if (raw != "." && raw != ".." && !raw.startsWith('.'))
            names.append(QFile::decodeName(raw));
    }
    ::closedir(dir);
    // Each rename refuses to replace. Names the other folder already has stay behind and go with
    // the staging tree.
    for (const QString &name : std::as_const(names))
        FileRename::renameNoReplace(m_work + QLatin1Char('/') + name, m_final + QLatin1Char('/') + name);
    FolderCopy::removeTree(m_work);
    m_finished = true;
    return {};
}

void StagedEventCopy::discard()
{
    // Once finish() has succeeded, the copied files are kept and only empty created folders can
    // go.
    if (!m_finished) {
        if (m_staged && !m_work.isEmpty())
            FolderCopy::removeTree(m_work);
        for (const QString &file : std::as_const(m_createdFiles))
            ::unlink(enc(file).constData());
    }
    m_createdFiles.clear();
    // Only empty folders go: another event may have landed in a folder this copy made.
    for (const QString &folder : std::as_const(m_createdFolders))
        ::rmdir(enc(folder).constData());
    m_createdFolders.clear();
}
