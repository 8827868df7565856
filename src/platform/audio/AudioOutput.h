#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AudioEngine;
class QIODevice;
class QThread;

// Connects the engine to an output device (the default one, through a QAudioSink pulling
// float32 stereo), or to the null sink when there is none, when it refuses the format, fails or
// stops pulling. While it plays on the null sink it asks for a device again every few seconds
// and moves back to one when it appears; the engine's clock runs on throughout, so the picture
// and the lanes never wait for a device.
//
// Everything that touches a device (making, starting, stopping, destroying the sink) and the
// engine's `render` run on the output's own thread. The GUI thread only posts to it and never
// waits on a device: construction, start, stop and destruction return at once (the destructor
// waits at most a frame for the thread, then lets a device that hangs wind down on its own).
// After the destructor has returned nothing renders the engine any more; the engine must
// outlive the output object.
//
// Status reaches the GUI thread through statusChanged(); usesDevice() and message() read what
// the output thread last reported.
class AudioOutput : public QObject
{
    Q_OBJECT
  public:
    // A device the output pulls into; made, used and destroyed on the output thread only.
    class Device
    {
      public:
        virtual ~Device() = default;
        // Starts pulling `source`; false, with a short reason, when the device refuses.
        virtual bool start(QIODevice *source, QString *why) = 0;
        virtual void stop() = 0;
        // Set by the output before start: the device calls it (on the output thread) when it
        // stops by itself (lost, unplugged, an error of the sound server).
        std::function<void(const QString &why)> failed;
    };
    // Makes the device to use, on the output thread; null, with a short reason, when there is
    // none.
    using DeviceFactory = std::function<std::unique_ptr<Device>(int sampleRate, QString *why)>;
    // The system's default output through a QAudioSink.
    static DeviceFactory systemDevice();

    // Seconds on a clock that never goes back, any origin; called on the output thread.
    using Clock = std::function<double()>;
    struct Options {
        int retryMs = 3000; // how often a device is asked for while none plays
        int stallMs = 1500; // a device that pulls nothing for this long has failed
        // What the silence is measured on (the steady clock when empty). Tests drive a clock of
        // their own, so a device starved of processor time by a busy machine is not taken for
        // one that stopped.
        Clock clock{};
    };

    explicit AudioOutput(AudioEngine &engine, QObject *parent = nullptr);
    AudioOutput(AudioEngine &engine, DeviceFactory factory, Options options, QObject *parent = nullptr);
    ~AudioOutput() override;

    void start();
    void stop();
    bool usesDevice() const { return m_usesDevice; }
    // Why nothing is heard, for the user; empty while a device plays and before the first report.
    QString message() const { return m_message; }
    // The thread the engine is rendered on.
    QThread *outputThread() const { return m_thread; }

  signals:
    void statusChanged();

  private:
    class Pump;
    class Pull;
    struct Core;
    struct RenderGate;
    void post(std::function<void(Core &)> work);

    QThread *m_thread = nullptr;  // deleted by the destructor, or by itself when it hangs
    QObject *m_context = nullptr; // lives on m_thread; every posted call runs through it
    std::shared_ptr<Core> m_core; // the pump; touched on m_thread only
    std::shared_ptr<RenderGate> m_gate;
    bool m_usesDevice = false;
    QString m_message;
};
