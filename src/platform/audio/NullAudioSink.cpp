/*
 * Drives a render callback from a QTimer, taking the frames due from the clock time elapsed since
 * the first pump after start(). Due frames are rendered into one reused stereo buffer, in chunks
 * of at most 8192.
 */
#include "platform/audio/NullAudioSink.h"

#include "platform/audio/AudioEngine.h"

#include <chrono>
#include <cmath>

NullAudioSink::NullAudioSink(AudioEngine &engine, Clock clock, QObject *parent)
    : NullAudioSink(
          engine.sampleRate(), [&engine](float *out, int frames) { engine.render(out, frames); },
          std::move(clock), parent)
{
}

NullAudioSink::NullAudioSink(int sampleRate, Render render, Clock clock, QObject *parent)
    : QObject(parent), m_rate(sampleRate > 0 ? sampleRate : 48000), m_render(std::move(render)),
      m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    m_block.reserve(8192 * 2);
    connect(&m_timer, &QTimer::timeout, this, &NullAudioSink::pump);
}

void NullAudioSink::start(int intervalMs)
{
    // A negative origin makes the next pump restart the count.
    m_origin = -1;
    m_timer.start(intervalMs > 0 ? intervalMs : 10);
}

void NullAudioSink::stop()
{
    m_timer.stop();
}

void NullAudioSink::pump()
{
    const double now = m_clock();
    if (!std::isfinite(now))
        return;
    if (m_origin < 0) {
        m_origin = now;
        m_pulled = 0;
    }
    // Example: at 48000 Hz, 0.0105 s after the origin with 500 frames pulled, 504 - 500 = 4 frames
    // are due; the 1e-6 absorbs rounding just below a whole frame.
    const long long due = (long long)std::floor((now - m_origin) * m_rate + 1e-6) - m_pulled;
    // A stalled process catches up by at most one second rather than rendering a backlog.
    long long left = due > m_rate ? m_rate : due;
    // Skipped frames count as pulled, so later ticks do not render them.
    if (due > left)
        m_pulled += due - left;
    if (left <= 0) {
        // The call with zero frames still lets the renderer take pending commands.
        m_render(nullptr, 0);
        return;
    }
    while (left > 0) {
        const int n = int(left > 8192 ? 8192 : left);
        m_block.resize(size_t(n) * 2);
        m_render(m_block.data(), n);
        left -= n;
        m_pulled += n;
    }
}
