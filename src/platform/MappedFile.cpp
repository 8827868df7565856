#include "platform/MappedFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

MappedFile::MappedFile(MappedFile &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_open(std::exchange(other.m_open, false))
{
}

MappedFile &MappedFile::operator=(MappedFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_open = std::exchange(other.m_open, false);
    }
    return *this;
}

MappedFile::~MappedFile()
{
    close();
}

bool MappedFile::open(const QString &path)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return false;
    // O_NONBLOCK keeps a FIFO from stalling the open; it changes nothing for regular files.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size > static_cast<unsigned long long>(SIZE_MAX)) {
        ::close(fd);
        return false;
    }
    if (size == 0) {
        ::close(fd);
        m_open = true;
        return true;
    }
    void *map = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    // The mapping keeps its own reference to the file.
    ::close(fd);
    if (map == MAP_FAILED)
        return false;
    m_data = static_cast<const uint8_t *>(map);
    m_size = static_cast<size_t>(size);
    m_open = true;
    return true;
}

void MappedFile::close()
{
    if (m_data)
        ::munmap(const_cast<uint8_t *>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
    m_open = false;
}
