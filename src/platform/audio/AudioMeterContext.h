#pragma once

#include <atomic>
#include <cstdint>

// A small cell the real-time mixer writes the level of a source (or of several sources that share
// it) into and the GUI thread reads. Lock free on both sides; the last writer wins.
class AudioMeterContext
{
  public:
    // The smoothed RMS of the last measured buffer, linear amplitude (1 = full scale).
    float value() const { return m_value.load(std::memory_order_relaxed); }
    // The largest absolute sample of the last measured buffer.
    float peak() const { return m_peak.load(std::memory_order_relaxed); }
    // Engine time (seconds) of the last measurement; 0 = none yet.
    double tick() const { return m_tick.load(std::memory_order_acquire); }

    // Real-time side: one buffer's sum of squares over `count` samples (all channels), its peak,
    // and the engine time of the buffer. Rises fast (0.5), falls slow (0.85); allocation free.
    void measure(double sumSquares, uint64_t count, float peak, double engineSeconds);

  private:
    std::atomic<float> m_value{0.0f};
    std::atomic<float> m_peak{0.0f};
    std::atomic<double> m_tick{0.0};
};
