#pragma once

#include "platform/ByteSource.h"

#include <QString>

// A regular file read with pread() at given offsets, never mapped: a file that another program
// truncates while we read it gives a failed read, where a map would kill the process (SIGBUS).
// Memory use is whatever the caller's buffers hold, whatever the file's size.
//
// Opening is safe for outside files: it does not block on FIFOs or devices, follows a symbolic
// link only to a regular file, and refuses everything fstat() does not report as regular. The
// size is the one fstat() gave at open. Move-only; closes on destruction.
class PositionalFile final : public ByteSource
{
  public:
    PositionalFile() = default;
    PositionalFile(PositionalFile &&other) noexcept;
    PositionalFile &operator=(PositionalFile &&other) noexcept;
    PositionalFile(const PositionalFile &) = delete;
    PositionalFile &operator=(const PositionalFile &) = delete;
    ~PositionalFile() override;

    // False (and closed) when the file is missing, unreadable or not a regular file.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    uint64_t size() const override { return m_size; }
    // Retries interrupted and partial reads; fails when the file ends before the range does.
    bool readAt(uint64_t offset, std::span<uint8_t> out) override;

    // The same read on a descriptor the caller owns, whose size it learnt itself.
    static bool readAt(int fd, uint64_t size, uint64_t offset, std::span<uint8_t> out);

  private:
    int m_fd = -1;
    uint64_t m_size = 0;
};
