#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The bytes of one whole regular file, mapped when that is safe.
//
// Mapped: the bytes are never copied into the process; the map shares the page cache, and pages
// are brought in only when touched, so mapping a huge (or sparse) file costs nothing until read.
// Readers of large outside files that only need a few regions should prefer PositionalFile.
//
// Safe to map: a mapped page that can no longer be read (a USB drive pulled out, a network
// share gone, the file truncated) kills the process with SIGBUS instead of failing a read. So
// files on network or FUSE file systems and on USB, MMC or removable block devices are read
// into memory instead (up to kMaxCopiedBytes), as the platform's "mapped if safe" reading does;
// a read error there just fails the open.
//
// Opening is safe for outside files: it does not block on FIFOs or devices, follows a symbolic
// link only to a regular file, and refuses everything that fstat() does not report as regular.
// An empty regular file opens fine with size() == 0. Opening blocks until the bytes are in
// memory. Move-only; the bytes are released when the object goes. A const object may be read
// from several threads at once.
class MappedFile
{
  public:
    enum class Access {
        mappedIfSafe, // map unless the file's storage can vanish under the map
        mapped,       // always map
        copied,       // always read into memory
    };

    // Files larger than this are refused when they would have to be read into memory.
    static constexpr uint64_t kMaxCopiedBytes = uint64_t(1) << 30;

    MappedFile() = default;
    MappedFile(MappedFile &&other) noexcept;
    MappedFile &operator=(MappedFile &&other) noexcept;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();

    // Opens the file at path. Returns false (and leaves the object closed) when the file is
    // missing, unreadable, not a regular file, cannot be mapped, or is too large to copy.
    bool open(const QString &path, Access access = Access::mappedIfSafe);
    void close();

    bool isOpen() const { return m_open; }
    // True when the bytes are a map of the file, false when they were read into memory.
    bool isMapped() const { return m_mapped; }
    // The bytes; nullptr when closed or empty.
    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }
    std::span<const uint8_t> bytes() const { return {m_data, m_size}; }

  private:
    const uint8_t *m_data = nullptr;
    size_t m_size = 0;
    bool m_open = false;
    bool m_mapped = false;
    std::vector<uint8_t> m_copy; // owns the bytes when they were read
};
