/*
 * Saves plain copies of event folders in two passes. Saver first plans everything, refusing before
 * anything is written: it checks the destination and the event names, makes sure no target exists,
 * opens every file once to prove it readable and adds up the byte total. It then writes the events
 * in order. Each event's files are shared between the calling thread and the helper pool through
 * one atomic index, each file written to a partial file, synced and renamed without replacing
 * anything. m_mutex guards the result and progress, and the atomic m_failed and m_cancelled flags
 * stop every copying thread between chunks.
 */
#include "platform/crypt/DecryptedCopy.h"

#include "platform/FanOut.h"
#include "platform/FileRename.h"
#include "platform/FolderCopy.h"
#include "platform/PartialFiles.h"
#include "platform/Paths.h"
#include "platform/PositionalFile.h"
#include "platform/WriteAll.h"
#include "platform/crypt/CameraFile.h"
#include "platform/crypt/ClipKeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

struct CopiedFile {
    QString source;
    QString name;
    bool camera = false; // read through CameraFile
};

struct CopiedEvent {
    QString source;
    QString target;
    std::vector<CopiedFile> files;
};

// Case-insensitive, so "CLIP.MP4" is read through its key; every other name is copied byte for
// byte.
bool isCameraFileName(const QString &name)
{
    return name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive);
}

// The file's plain bytes, opened for the copy: a camera file through its key, any other file as
// it is. Null with the message naming the file when it cannot be read.
struct OpenedFile {
    std::optional<CameraFile> camera;
    PositionalFile other;
    ByteSource *bytes = nullptr;

    // `error` must not be null. `bytes` may point at the member `other`, so an OpenedFile must
    // stay where it is while `bytes` is used.
    bool open(const CopiedFile &file, const ClipKeyStore &keys, QString *error)
    {
        if (!file.camera) {
            if (!other.open(file.source)) {
                *error = QStringLiteral("“%1” cannot be read.").arg(file.source);
                return false;
            }
            bytes = &other;
            return true;
        }
        camera = CameraFile::open(file.source, keys);
        if (!camera->readable()) {
            *error = QStringLiteral("“%1”: %2").arg(file.source, camera->problem());
            return false;
        }
        bytes = camera->bytes();
        return true;
    }
};

// Starts writing a range of the file to the disk without waiting for it; a hint only (a file
// system without it still gets everything written by the sync that ends the file).
void startWriteback(int fd, uint64_t from, uint64_t bytes)
{
    ::sync_file_range(fd, off64_t(from), off64_t(bytes), SYNC_FILE_RANGE_WRITE);
}

// Retries only on EINTR; returns -1 with errno left set for the caller's message.
int syncData(int fd)
{
    int rc;
    do
        rc = ::fdatasync(fd);
    while (rc != 0 && errno == EINTR);
    return rc;
}

class Saver
{
  public:
    // The pool gets kCopyThreads - 1 = 2 threads; the calling thread is the third writer.
    Saver(const ClipKeyStore &keys, const DecryptedCopy::Options &options) : m_keys(keys), m_options(options)
    {
        m_helpers.setMaxThreadCount(int(kCopyThreads) - 1);
    }

    // The whole plan runs before the destination is made, so a refused plan creates nothing.
    // `written` gains an event only once it is complete, and the first failed event ends the save,
    // leaving the earlier ones.
    DecryptedCopy::Result run(const QStringList &eventFolders, const QString &destination)
    {
        std::vector<CopiedEvent> events;
        if (!plan(eventFolders, destination, events))
            return m_result;
        if (!QDir().mkpath(destination)) {
            m_result.error = QStringLiteral("Could not make the folder “%1”.").arg(destination);
            return m_result;
        }
        for (const CopiedEvent &event : events) {
            if (!writeEvent(event))
                return m_result;
            m_result.written << event.target;
        }
        return m_result;
    }

  private:
    // The first problem met is the one told; the files being written beside it stop.
    bool refuse(const QString &message)
    {
        // Locked because copying threads call it. It always returns false so callers can write
        // `return refuse(...)`.
        std::lock_guard lock(m_mutex);
        if (m_result.error.isEmpty())
            m_result.error = message;
        m_failed = true;
        return false;
    }

    bool cancelled()
    {
        // Latches: once the flag is seen set, the save counts as cancelled even if the flag is
        // cleared later.
        if (m_options.cancel && m_options.cancel->load())
            m_cancelled = true;
        return m_cancelled;
    }

    // Whether the files being written should stop: a cancel, or another file failed.
    bool stopping() { return cancelled() || m_failed; }

    // Everything that can be known before writing: the folders, the names, every file readable.
    bool plan(const QStringList &eventFolders, const QString &destination, std::vector<CopiedEvent> &events)
    {
        // A missing destination passes here; run() makes it.
        const QFileInfo destinationInfo(destination);
        if (destinationInfo.exists() && !destinationInfo.isDir())
            return refuse(QStringLiteral("“%1” is not a folder.").arg(destination));
        QSet<QString> names;
        for (const QString &folder : eventFolders) {
            const QString source = paths::standardized(folder);
            if (!paths::isRealFolder(source))
                return refuse(QStringLiteral("“%1” is not an event folder.").arg(folder));
            if (FolderCopy::isSameOrInside(destination, source))
                return refuse(
                    QStringLiteral("The copies cannot be saved in “%1”: it is inside the event folder “%2”.")
                        .arg(destination, source));
            const QString name = paths::lastComponent(source);
            // Names are compared by last component: "a/Event" and "b/Event" would both map to
            // "destination/Event".
            if (names.contains(name))
                return refuse(
                    QStringLiteral("Two of the event folders are named “%1”; their copies cannot both go "
                                   "into “%2”.")
                        .arg(name, destination));
            names.insert(name);
            CopiedEvent event{source, paths::child(paths::standardized(destination), name), {}};
            struct stat st {
            };
            // lstat, so even a dangling link at the target counts as existing.
            if (::lstat(QFile::encodeName(event.target).constData(), &st) == 0)
                return refuse(QStringLiteral("“%1” already exists; nothing was replaced.").arg(event.target));
            const QFileInfoList files =
                QDir(source).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
            for (const QFileInfo &file : files) {
                if (!file.isFile())
                    continue;
                CopiedFile copied{file.absoluteFilePath(), file.fileName(),
                                  isCameraFileName(file.fileName())};
                // Opened here only to check its key and readability and to learn its plain size;
                // writeFile opens it again. m_total is the progress total.
                OpenedFile opened;
                QString problem;
                if (!opened.open(copied, m_keys, &problem))
                    return refuse(problem + QStringLiteral(" Nothing was saved."));
                m_total += int64_t(opened.bytes->size());
                event.files.push_back(std::move(copied));
            }
            events.push_back(std::move(event));
        }
        return true;
    }

    bool writeEvent(const CopiedEvent &event)
    {
        const QByteArray target = QFile::encodeName(event.target);
        // mkdir rather than mkpath: EEXIST means something appeared since the plan, and it is
        // refused rather than reused.
        if (::mkdir(target.constData(), 0777) != 0)
            return refuse(errno == EEXIST
                              ? QStringLiteral("“%1” already exists; nothing was replaced.").arg(event.target)
                              : QStringLiteral("Could not make the folder “%1”: %2.")
                                    .arg(event.target, FileRename::errorText(errno)));
        // The files are written a few at a time: one file's read, decryption and write take a
        // processor, and its last bytes reach the disk while the others are still copied.
        std::vector<QString> made(event.files.size());
        // Each `next++` hands one index to exactly one thread, so every file is claimed once.
        std::atomic<size_t> next{0};
        auto copyFiles = [&] {
            std::vector<uint8_t> buffer(DecryptedCopy::kChunkBytes);
            for (size_t i = next++; i < event.files.size() && !stopping(); i = next++) {
                const QString path = paths::child(event.target, event.files[i].name);
                // A failing writeFile has already called refuse(), which sets m_failed, so the
                // other threads stop at their next check.
                if (!writeFile(event.files[i], path, buffer))
                    return;
                // Only files renamed into place are recorded, and only those are removed on
                // failure.
                made[i] = path;
            }
        };
        // Helpers beside the caller: one file gives 0 helpers, five files give min(3, 5) - 1 = 2.
        fanout::run(m_helpers, int(std::min(kCopyThreads, event.files.size())) - 1, copyFiles);
        m_result.cancelled = m_cancelled;
        if (!m_failed && !m_cancelled)
            return true;
        // Only what this save made: its files, then its folder (kept if anything else is in it).
        for (const QString &path : made)
            if (!path.isEmpty())
                ::unlink(QFile::encodeName(path).constData());
        ::rmdir(target.constData());
        // A cancel alone leaves `error` empty; only a failure gets the removal note.
        if (m_failed)
            m_result.error += QStringLiteral(" The unfinished copy “%1” was removed.").arg(event.target);
        return false;
    }

    // Writes one file through `buffer`; safe beside the others being written.
    bool writeFile(const CopiedFile &file, const QString &target, std::vector<uint8_t> &buffer)
    {
        OpenedFile opened;
        QString problem;
        if (!opened.open(file, m_keys, &problem))
            return refuse(problem);
        const partialfiles::Created partial = partialfiles::create(target);
        if (partial.fd < 0)
            return refuse(QStringLiteral("Could not write “%1”: %2.")
                              .arg(target, FileRename::errorText(partial.error)));
        int fd = partial.fd;
        bool renamed = false;
        // Runs on every early return. It closes the descriptor unless it was already closed (fd
        // set to -1) and unlinks the partial file unless it was renamed. It holds references, so
        // later changes to fd and renamed take effect.
        struct Cleanup {
            int &fd;
            const QByteArray &path;
            const bool &renamed;
            ~Cleanup()
            {
                if (fd >= 0)
                    ::close(fd);
                if (!renamed)
                    ::unlink(path.constData());
            }
        } cleanup{fd, partial.path, renamed};

        const uint64_t size = opened.bytes->size();
        uint64_t handedOver = 0; // the bytes whose writeback was started
        // stopping() is checked before each chunk, so a cancel or another thread's failure takes
        // effect between chunks.
        for (uint64_t at = 0; at < size;) {
            if (stopping())
                return false;
            // With a 600 KiB file and 256 KiB buffer the chunks are 256, 256 and 88 KiB.
            const size_t n = size_t(std::min<uint64_t>(buffer.size(), size - at));
            const std::span<uint8_t> chunk(buffer.data(), n);
            if (!opened.bytes->readAt(at, chunk))
                return refuse(
                    QStringLiteral("“%1” could not be read to its end: it is cut short or changed while "
                                   "being copied.")
                        .arg(file.source));
            if (!writeall::toFd(fd, chunk.data(), chunk.size()))
                return refuse(
                    QStringLiteral("Could not write “%1”: %2.").arg(target, FileRename::errorText(errno)));
            at += n;
            // Writeback starts for each 8 MiB (32 chunks of 256 KiB) as it accumulates, covering
            // [handedOver, at). A tail under 8 MiB is left to syncData().
            if (at - handedOver >= DecryptedCopy::kWritebackBytes) {
                startWriteback(fd, handedOver, at - handedOver);
                handedOver = at;
            }
            // Under the lock, so the progress callback runs on one thread at a time and sees a
            // total that only grows.
            std::lock_guard lock(m_mutex);
            m_result.bytesWritten += int64_t(n);
            if (m_options.progress)
                m_options.progress(m_result.bytesWritten, m_total);
        }
        if (syncData(fd) != 0)
            return refuse(
                QStringLiteral("Could not write “%1”: %2.").arg(target, FileRename::errorText(errno)));
        // fd is set to -1 before the result is checked, so Cleanup never closes it a second time;
        // a close error still fails the file.
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            return refuse(
                QStringLiteral("Could not write “%1”: %2.").arg(target, FileRename::errorText(errno)));
        // Returns an errno value; EEXIST means the target appeared while the file was written.
        const int error = FileRename::renameNoReplace(QFile::decodeName(partial.path), target);
        if (error != 0)
            return refuse(
                error == EEXIST
                    ? QStringLiteral("“%1” already exists; nothing was replaced.").arg(target)
                    : QStringLiteral("Could not write “%1”: %2.").arg(target, FileRename::errorText(error)));
        renamed = true;
        // A file is counted only after it is renamed into place.
        std::lock_guard lock(m_mutex);
        ++m_result.files;
        return true;
    }

    static constexpr size_t kCopyThreads = 3;

    QThreadPool m_helpers; // the threads that write files beside the calling one, for this save
    const ClipKeyStore &m_keys;
    const DecryptedCopy::Options &m_options;
    std::mutex m_mutex; // guards m_result while files are written
    DecryptedCopy::Result m_result;
    // Atomic because every copying thread reads them without taking m_mutex.
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_cancelled{false};
    // Written only during plan(), before any copying thread starts.
    int64_t m_total = 0;
};

} // namespace

DecryptedCopy::Result DecryptedCopy::save(const QStringList &eventFolders, const QString &destination,
                                          const ClipKeyStore &keys, const Options &options)
{
    // A fresh Saver per call, so concurrent saves share no state.
    return Saver(keys, options).run(eventFolders, destination);
}

DecryptedCopy::Result DecryptedCopy::save(const QStringList &eventFolders, const QString &destination,
                                          const Options &options)
{
    return save(eventFolders, destination, ClipKeyStore::shared(), options);
}
