/*
 * Wraps a read-only descriptor on a regular file, with the size fstat gave at open, and serves
 * byte ranges from it with pread. open closes any earlier file first and keeps the descriptor only
 * once fstat confirms a regular file. The moves hand the descriptor over and leave the source at
 * -1 and size 0, so only one object closes it.
 */
#include "platform/PositionalFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

PositionalFile::PositionalFile(PositionalFile &&other) noexcept
{
    *this = std::move(other);
}

PositionalFile &PositionalFile::operator=(PositionalFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

PositionalFile::~PositionalFile()
{
    close();
}

bool PositionalFile::open(const QString &path)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0'))
        return false;
    // O_NONBLOCK keeps a FIFO planted under the name from stalling the open; the type check on
    // the opened descriptor then refuses it.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
}

void PositionalFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

bool PositionalFile::readAt(uint64_t offset, std::span<uint8_t> out)
{
    return m_fd >= 0 && readAt(m_fd, m_size, offset, out);
}

bool PositionalFile::readAt(int fd, uint64_t size, uint64_t offset, std::span<uint8_t> out)
{
    // These checks avoid overflow. Offset 10 with size 8 fails the first test. With size 100, a
    // 95-byte buffer fails because 95 > 100 - 10 = 90. The last test keeps the off_t offset that
    // pread takes from turning negative.
    if (offset > size || out.size() > size - offset ||
        offset + out.size() > uint64_t(std::numeric_limits<off_t>::max()))
        return false;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early, as when it shrank after open. The read then fails
        // rather than looping forever.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
