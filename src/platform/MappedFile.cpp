#include "platform/MappedFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace
{

// File systems whose pages can disappear behind a map: network shares and FUSE (which also
// serves exFAT and NTFS drives on some systems).
bool isVolatileFileSystem(int fd)
{
    struct statfs fs {
    };
    if (::fstatfs(fd, &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
        return true;
    default:
        return false;
    }
}

bool readFlag(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char c = 0;
    const bool set = ::read(fd, &c, 1) == 1 && c == '1';
    ::close(fd);
    return set;
}

// Storage that can be unplugged: a block device on a USB or MMC bus, or one that says it is
// removable (a partition's flag sits on its disk, one folder up).
bool isRemovableDevice(dev_t device)
{
    if (major(device) == 0) // anonymous devices: tmpfs, overlay, btrfs subvolumes
        return false;
    const std::string link =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char resolved[PATH_MAX];
    if (!::realpath(link.c_str(), resolved))
        return false;
    const std::string path(resolved);
    if (path.find("/usb") != std::string::npos || path.find("/mmc") != std::string::npos)
        return true;
    return readFlag(path + "/removable") || readFlag(path.substr(0, path.rfind('/')) + "/removable");
}

bool readAll(int fd, uint8_t *out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

MappedFile::MappedFile(MappedFile &&other) noexcept
{
    *this = std::move(other);
}

MappedFile &MappedFile::operator=(MappedFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_open = std::exchange(other.m_open, false);
        m_mapped = std::exchange(other.m_mapped, false);
        m_copy = std::move(other.m_copy);
        other.m_copy.clear();
    }
    return *this;
}

MappedFile::~MappedFile()
{
    close();
}

bool MappedFile::open(const QString &path, Access access)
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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > SIZE_MAX) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    if (size == 0) {
        ::close(fd);
        m_open = true;
        return true;
    }

    const bool map = access == Access::mapped || (access == Access::mappedIfSafe &&
                                                  !isVolatileFileSystem(fd) && !isRemovableDevice(st.st_dev));
    if (map) {
        void *bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        // The mapping keeps its own reference to the file.
        ::close(fd);
        if (bytes == MAP_FAILED)
            return false;
        m_data = static_cast<const uint8_t *>(bytes);
        m_mapped = true;
    } else {
        if (size > kMaxCopiedBytes) {
            ::close(fd);
            return false;
        }
        std::vector<uint8_t> copy(size);
        const bool read = readAll(fd, copy.data(), size);
        ::close(fd);
        if (!read)
            return false;
        m_copy = std::move(copy);
        m_data = m_copy.data();
    }
    m_size = size;
    m_open = true;
    return true;
}

void MappedFile::close()
{
    if (m_mapped && m_data)
        ::munmap(const_cast<uint8_t *>(m_data), m_size);
    m_copy = {};
    m_data = nullptr;
    m_size = 0;
    m_open = false;
    m_mapped = false;
}
