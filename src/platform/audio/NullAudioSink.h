#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

class AudioEngine;

// Pulls the engine in real time without an output device (machines without sound, CI): on every
// timer tick it renders as many frames as the clock says are due and throws them away, so the
// engine's clock and every source advance as they would on a device. The clock is injectable
// (seconds, any origin); tests drive it and call pump() themselves.
class NullAudioSink : public QObject
{
    Q_OBJECT
  public:
    using Clock = std::function<double()>;
    // Mixes `frames` stereo frames into out (null with 0 frames: only take pending commands).
    using Render = std::function<void(float *out, int frames)>;
    NullAudioSink(AudioEngine &engine, Clock clock = {}, QObject *parent = nullptr);
    // Pulls through `render` at `sampleRate` (the output's way to the engine).
    NullAudioSink(int sampleRate, Render render, Clock clock = {}, QObject *parent = nullptr);

    void start(int intervalMs = 10);
    void stop();
    // Renders what is due by the clock. The output of the last block stays in lastBlock().
    void pump();
    const std::vector<float> &lastBlock() const { return m_block; }

  private:
    int m_rate;
    Render m_render;
    Clock m_clock;
    QTimer m_timer;
    double m_origin = -1;
    long long m_pulled = 0;
    std::vector<float> m_block;
};
