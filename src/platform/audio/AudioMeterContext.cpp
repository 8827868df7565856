#include "platform/audio/AudioMeterContext.h"

#include <cmath>

void AudioMeterContext::measure(double sumSquares, uint64_t count, float peak, double engineSeconds)
{
    if (count < 1 || !std::isfinite(sumSquares))
        return;
    const float rms = float(std::sqrt(sumSquares / double(count)));
    const float v = m_value.load(std::memory_order_relaxed);
    const float next = v < rms ? 0.5f * v + 0.5f * rms : 0.85f * v + 0.15f * rms;
    m_value.store(next, std::memory_order_relaxed);
    m_peak.store(peak, std::memory_order_relaxed);
    // A tick of exactly 0 means "never measured"; the first buffer of the engine is at 0.
    m_tick.store(engineSeconds > 0 ? engineSeconds : 1e-9, std::memory_order_release);
}
