#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// A single-producer single-consumer queue of fixed audio chunks, allocated once. The decode
// worker fills chunks, the real-time mixer reads them; each chunk carries the seek epoch it was
// decoded for and the file time of its first frame, so the mixer drops chunks left over from an
// earlier seek without a lock and knows exactly where in the file it plays.
class AudioChunkQueue
{
  public:
    static constexpr int kChunkFrames = 512;
    static constexpr int kChunks = 32; // ~340 ms at 48 kHz

    struct Chunk {
        float samples[kChunkFrames * 2];
        int frames = 0;
        uint32_t epoch = 0;
        double fileSeconds = 0; // file time of the first frame
        double secondsPerFrame = 0;
    };

    // Producer.
    Chunk *beginWrite()
    {
        const uint32_t w = m_write.load(std::memory_order_relaxed);
        if (w - m_read.load(std::memory_order_acquire) >= kChunks)
            return nullptr;
        return &m_chunks[w % kChunks];
    }
    void commitWrite()
    {
        m_write.store(m_write.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Consumer.
    Chunk *front()
    {
        const uint32_t r = m_read.load(std::memory_order_relaxed);
        if (r == m_write.load(std::memory_order_acquire))
            return nullptr;
        return &m_chunks[r % kChunks];
    }
    void pop() { m_read.store(m_read.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    int size() const
    {
        return int(m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
    }
    // Producer: the running count of chunks written, to mark where a seek's chunks begin.
    uint32_t written() const { return m_write.load(std::memory_order_relaxed); }
    // Chunks still queued from the producer's mark `from` on; chunks written before it (an earlier
    // seek's, which the consumer drops) never count. Safe from any thread.
    int sizeFrom(uint32_t from) const
    {
        const uint32_t r = m_read.load(std::memory_order_acquire);
        const uint32_t w = m_write.load(std::memory_order_acquire);
        const uint32_t first = int32_t(r - from) > 0 ? r : from;
        return int32_t(w - first) > 0 ? int(w - first) : 0;
    }
    // Only when neither side runs (the source slot is being recycled).
    void reset()
    {
        m_read.store(0);
        m_write.store(0);
    }

  private:
    std::array<Chunk, kChunks> m_chunks;
    std::atomic<uint32_t> m_write{0};
    std::atomic<uint32_t> m_read{0};
};
