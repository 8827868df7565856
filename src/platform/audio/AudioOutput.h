#pragma once

#include <QObject>

#include <memory>

class AudioEngine;
class QThread;

// Connects the engine to the default output device through a QAudioSink pulling float32 stereo,
// or to the null sink when there is no device or it refuses the format.
//
// The sink (or the null sink's timer) lives on a thread of its own, so the device is fed however
// busy the GUI thread is: the engine's `render` runs there and only there. Construction, start,
// stop and destruction are for the GUI thread; they wait for the output thread to carry them out.
class AudioOutput : public QObject
{
    Q_OBJECT
  public:
    explicit AudioOutput(AudioEngine &engine, QObject *parent = nullptr);
    ~AudioOutput() override;

    void start();
    void stop();
    bool usesDevice() const { return m_usesDevice; }
    // The thread the engine is rendered on.
    QThread *outputThread() const { return m_thread.get(); }

  private:
    class Pump;
    std::unique_ptr<QThread> m_thread;
    Pump *m_pump = nullptr; // lives on m_thread
    bool m_usesDevice = false;
};
