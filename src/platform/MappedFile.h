#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

// A read-only memory map of one whole regular file. The bytes are never copied into the
// process: the map shares the page cache. The page tables are filled at open in one pass
// (MAP_POPULATE) rather than one fault per touched page group, which is much cheaper for a
// reader that walks the whole file, as the telemetry decoder does (camera frames lie a few
// pages apart, so readahead brings in every page anyway). Opening therefore blocks until the
// file is in the page cache.
//
// Opening is safe for outside files: it does not block on FIFOs or devices, follows a symbolic
// link only to a regular file, and refuses everything that fstat() does not report as regular.
// An empty regular file opens fine with size() == 0.
//
// The file must not shrink while it is mapped (as with any mapping, touching pages past a new
// end raises SIGBUS); camera files are only ever read. Move-only; the map is released when the
// object goes. A const object may be read from several threads at once.
class MappedFile
{
  public:
    MappedFile() = default;
    MappedFile(MappedFile &&other) noexcept;
    MappedFile &operator=(MappedFile &&other) noexcept;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();

    // Maps the file at path. Returns false (and leaves the object closed) when the file is
    // missing, unreadable, not a regular file, or cannot be mapped.
    bool open(const QString &path);
    void close();

    bool isOpen() const { return m_open; }
    // The mapped bytes; nullptr when closed or empty.
    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }
    std::span<const uint8_t> bytes() const { return {m_data, m_size}; }

  private:
    const uint8_t *m_data = nullptr;
    size_t m_size = 0;
    bool m_open = false;
};
