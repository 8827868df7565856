#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

// Random access to the bytes of one file (or of a buffer standing in for one), for readers that
// need only a few small regions of a large file and must survive the file changing under them.
//
// size() is fixed when the source is made. readAt() fills `out` completely or fails: a read that
// comes back short within size() means the file was cut short meanwhile, and the caller treats
// everything read from the source as stale. Not shared between threads.
class ByteSource
{
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // False when offset + out.size() lies beyond size() or the bytes cannot be read.
    virtual bool readAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

// A source over bytes already in memory (tests, fuzzing, small documents). Borrows the bytes.
class MemoryByteSource final : public ByteSource
{
  public:
    explicit MemoryByteSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    uint64_t size() const override { return m_bytes.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override
    {
        if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset)
            return false;
        if (!out.empty())
            std::memcpy(out.data(), m_bytes.data() + offset, out.size());
        return true;
    }

  private:
    std::span<const uint8_t> m_bytes;
};
