#pragma once

#include <QFile>
#include <QString>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Files that are no regular file, made where a test wants them: a FIFO and a listening local
// socket (the socket's name stays while the returned descriptor is open or not; close it).

inline bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The socket's descriptor, or -1 (a path longer than a socket address takes fails too).
inline int makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What may be planted under the name of a cache entry instead of the entry.
enum class PlantedEntry {
    linkToZero, // a link to /dev/zero: endless, and of size 0
    fifo,       // a pipe nobody writes
    linkToFile, // a link to a regular file (`file`)
    oversized,  // a regular file of `bytes` bytes
};

inline const char *plantedName(PlantedEntry kind)
{
    switch (kind) {
    case PlantedEntry::linkToZero:
        return "a link to /dev/zero";
    case PlantedEntry::fifo:
        return "a pipe";
    case PlantedEntry::linkToFile:
        return "a link to a file";
    case PlantedEntry::oversized:
        return "a file past the cap";
    }
    return "";
}

// Replaces whatever is at `path` with the planted kind.
inline bool plantEntry(const QString &path, PlantedEntry kind, const QString &file = QString(),
                       qint64 bytes = 0)
{
    ::unlink(QFile::encodeName(path).constData());
    switch (kind) {
    case PlantedEntry::linkToZero:
        return QFile::link(QStringLiteral("/dev/zero"), path);
    case PlantedEntry::fifo:
        return makeFifo(path);
    case PlantedEntry::linkToFile:
        return QFile::link(file, path);
    case PlantedEntry::oversized: {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.resize(bytes);
    }
    }
    return false;
}
