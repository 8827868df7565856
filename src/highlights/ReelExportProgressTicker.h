#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Advances a reel export's progress fraction from elapsed wall-clock time against an estimate
// while the writer runs: elapsed / estimate, at most 0.95 (never 1.0; the editor writes 1.0 on
// success). Writes once at start, then every 0.25 s until stopped; a stopped ticker writes no
// more. GUI thread; the clock is injectable so tests run on virtual time.
class ReelExportProgressTicker : public QObject
{
    Q_OBJECT

  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ReelExportProgressTicker(std::function<void(double)> write, Clock clock = {}, QObject *parent = nullptr);

    // The estimate for a composition of `durationSeconds`: 1.5 × it, at least 1.0.
    static double estimateFor(double durationSeconds);
    // min(0.95, elapsed / estimate); 0 for negative elapsed time.
    static double fraction(double elapsedSeconds, double estimateSeconds);

    void start(double estimateSeconds);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    // One tick now (the timer calls it; tests may too).
    void tick();

  private:
    std::function<void(double)> m_write;
    Clock m_clock;
    std::chrono::steady_clock::time_point m_start;
    double m_estimate = 1.0;
    bool m_running = false;
    QTimer m_timer;
};
