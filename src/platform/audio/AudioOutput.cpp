#include "platform/audio/AudioOutput.h"

#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/NullAudioSink.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

// The engine as the output thread renders it, until the output object goes: after close()
// returns no render is running and none starts. The render side never waits.
struct AudioOutput::RenderGate {
    explicit RenderGate(AudioEngine &e) : engine(e), rate(e.sampleRate()) {}
    bool render(float *out, int frames)
    {
        busy.fetch_add(1);
        const bool open = !closed.load();
        if (open)
            engine.render(out, frames);
        busy.fetch_sub(1);
        return open;
    }
    void close()
    {
        closed.store(true);
        while (busy.load() != 0)
            std::this_thread::yield(); // at most one block being mixed
    }
    AudioEngine &engine;
    // Read where the gate is made: the output thread may set itself up after the engine went
    // (its owner waits only briefly for the thread), and must not touch it then.
    const int rate;
    std::atomic<int> busy{0};
    std::atomic<bool> closed{false};
};

// The device's pull side: every read renders the engine straight into the device's buffer.
class AudioOutput::Pull : public QIODevice
{
  public:
    explicit Pull(std::shared_ptr<RenderGate> gate) : m_gate(std::move(gate)) {}
    qint64 readData(char *data, qint64 maxlen) override
    {
        const int frames = int(std::min<qint64>(maxlen / qint64(2 * sizeof(float)), 1 << 16));
        if (frames <= 0)
            return 0;
        float *out = reinterpret_cast<float *>(data);
        if (m_gate->render(out, frames)) {
            for (int i = 0; i < frames * 2; ++i)
                out[i] = std::clamp(out[i], -1.0f, 1.0f);
        } else {
            std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
        }
        m_pulled.fetch_add(frames, std::memory_order_relaxed);
        return qint64(frames) * 2 * qint64(sizeof(float));
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    qint64 bytesAvailable() const override { return 1 << 16; }
    bool isSequential() const override { return true; }
    // Frames the device has taken so far.
    int64_t pulled() const { return m_pulled.load(std::memory_order_relaxed); }

  private:
    std::shared_ptr<RenderGate> m_gate;
    std::atomic<int64_t> m_pulled{0};
};

namespace
{
QString outputSinkErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("it cannot be opened");
    case QAudio::IOError:
        return QStringLiteral("it stopped taking sound");
    case QAudio::FatalError:
        return QStringLiteral("the sound system failed");
    default:
        return QStringLiteral("it reported an error");
    }
}

// The default output device through a QAudioSink in pull mode.
class SystemOutputDevice : public AudioOutput::Device
{
  public:
    SystemOutputDevice(const QAudioDevice &device, const QAudioFormat &format)
        : m_sink(std::make_unique<QAudioSink>(device, format))
    {
        QObject::connect(m_sink.get(), &QAudioSink::stateChanged, m_sink.get(), [this](QAudio::State state) {
            // An underrun in pull mode only idles the sink; a stop with an error is the device
            // going away.
            if (m_running && state == QAudio::StoppedState && m_sink->error() != QAudio::NoError &&
                m_sink->error() != QAudio::UnderrunError && failed) {
                m_running = false;
                failed(outputSinkErrorText(m_sink->error()));
            }
        });
    }
    ~SystemOutputDevice() override { stop(); }
    bool start(QIODevice *source, QString *why) override
    {
        m_running = true;
        m_sink->start(source);
        const QAudio::Error e = m_sink->error();
        if (e != QAudio::NoError && e != QAudio::UnderrunError) {
            m_running = false;
            if (why)
                *why = outputSinkErrorText(e);
            return false;
        }
        return true;
    }
    void stop() override
    {
        m_running = false;
        m_sink->stop();
    }

  private:
    std::unique_ptr<QAudioSink> m_sink;
    bool m_running = false;
};
} // namespace

AudioOutput::DeviceFactory AudioOutput::systemDevice()
{
    return [](int sampleRate, QString *why) -> std::unique_ptr<Device> {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            if (why)
                *why = QStringLiteral("no audio output device was found");
            return nullptr;
        }
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) {
            if (why)
                *why = QStringLiteral("%1 cannot play this program's sound format").arg(device.description());
            return nullptr;
        }
        return std::make_unique<SystemOutputDevice>(device, format);
    };
}

// Everything that touches a device, made, used and destroyed on the output thread.
class AudioOutput::Pump : public QObject
{
  public:
    Pump(std::shared_ptr<RenderGate> gate, DeviceFactory factory, Options options,
         std::function<void(bool, QString)> report)
        : m_rate(gate->rate), m_factory(std::move(factory)), m_options(options),
          m_report(std::move(report)), m_pull(gate)
    {
        if (!m_options.clock)
            m_options.clock = [] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            };
        m_pull.open(QIODevice::ReadOnly);
        m_null = new NullAudioSink(
            m_rate, [gate](float *out, int frames) { gate->render(out, frames); }, {}, this);
        m_retry.setInterval(std::max(options.retryMs, 10));
        connect(&m_retry, &QTimer::timeout, this, [this] {
            QString why;
            if (m_wanted && !m_device)
                tryDevice(&why);
        });
        m_watch.setInterval(std::clamp(options.stallMs / 4, 5, 250));
        connect(&m_watch, &QTimer::timeout, this, &Pump::watch);
    }
    ~Pump() override
    {
        m_retry.stop();
        m_watch.stop();
        m_device.reset();
        m_null->stop();
    }

    void start()
    {
        m_wanted = true;
        if (m_device)
            return;
        QString why;
        if (!tryDevice(&why))
            playWithoutDevice(why);
    }
    void stop()
    {
        m_wanted = false;
        m_retry.stop();
        m_watch.stop();
        if (m_device)
            m_device->stop();
        m_device.reset();
        m_null->stop();
    }

  private:
    bool tryDevice(QString *why)
    {
        std::unique_ptr<Device> device = m_factory ? m_factory(m_rate, why) : nullptr;
        if (!device)
            return false;
        // A failure is handled after the device's own signal has returned, never inside it.
        device->failed = [this](const QString &reason) {
            QMetaObject::invokeMethod(this, handover::carry([this, reason] {
                                          lose(QStringLiteral("the audio device stopped (%1)").arg(reason));
                                      }),
                                      Qt::QueuedConnection);
        };
        if (!device->start(&m_pull, why))
            return false;
        m_device = std::move(device);
        m_null->stop();
        m_retry.stop();
        m_lastPulled = m_pull.pulled();
        m_silentSince = m_options.clock();
        m_silentWatches = 0;
        m_watch.start();
        say(true, {});
        return true;
    }
    void lose(const QString &why)
    {
        if (!m_device)
            return;
        m_watch.stop();
        m_device->stop();
        m_device.reset();
        if (m_wanted)
            playWithoutDevice(why);
    }
    void playWithoutDevice(const QString &why)
    {
        // The picture plays on: the null sink keeps the engine's clock and the lanes running.
        m_null->start();
        if (m_wanted)
            m_retry.start();
        say(false, QStringLiteral("Playing without sound: %1. The sound comes back when an output device is "
                                  "available.")
                       .arg(why));
    }
    void watch()
    {
        const double now = m_options.clock();
        const int64_t pulled = m_pull.pulled();
        if (pulled != m_lastPulled) {
            m_lastPulled = pulled;
            m_silentSince = now;
            m_silentWatches = 0;
            return;
        }
        // After this thread was starved of the processor, the watch may run before the device
        // has had its turn: the silence counts only once several watches in a row found nothing.
        ++m_silentWatches;
        if (m_silentWatches >= kSilentWatches && (now - m_silentSince) * 1000.0 >= m_options.stallMs)
            lose(QStringLiteral("the audio device stopped responding"));
    }
    void say(bool device, const QString &message)
    {
        if (m_reported && device == m_saidDevice && message == m_saidMessage)
            return;
        m_reported = true;
        m_saidDevice = device;
        m_saidMessage = message;
        if (m_report)
            m_report(device, message);
    }

    const int m_rate;
    DeviceFactory m_factory;
    Options m_options;
    std::function<void(bool, QString)> m_report;
    Pull m_pull;
    NullAudioSink *m_null = nullptr; // a child
    std::unique_ptr<Device> m_device;
    QTimer m_retry;
    QTimer m_watch;
    bool m_wanted = false;
    static constexpr int kSilentWatches = 3;
    int64_t m_lastPulled = 0;
    double m_silentSince = 0; // on m_options.clock, when m_lastPulled was last seen to change
    int m_silentWatches = 0;  // watches in a row that found nothing pulled
    bool m_reported = false;
    bool m_saidDevice = false;
    QString m_saidMessage;
};

struct AudioOutput::Core {
    std::unique_ptr<Pump> pump;
};

AudioOutput::AudioOutput(AudioEngine &engine, QObject *parent)
    : AudioOutput(engine, systemDevice(), Options{}, parent)
{
}

AudioOutput::AudioOutput(AudioEngine &engine, DeviceFactory factory, Options options, QObject *parent)
    : QObject(parent), m_core(std::make_shared<Core>()), m_gate(std::make_shared<RenderGate>(engine))
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("audio output"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start(QThread::TimeCriticalPriority);
    // Bound here, on the GUI thread: the output thread reports through it and never touches
    // this object.
    auto report = guarded::bind<bool, QString>(
        this, std::function<void(bool, QString)>([this](bool device, QString message) {
            m_usesDevice = device;
            m_message = std::move(message);
            emit statusChanged();
        }));
    post([gate = m_gate, factory = std::move(factory), options, report](Core &core) {
        core.pump = std::make_unique<Pump>(gate, factory, options, report);
    });
}

AudioOutput::~AudioOutput()
{
    m_gate->close(); // from here on nothing renders the engine
    post([](Core &core) {
        core.pump.reset();
        QThread::currentThread()->quit();
    });
    // A healthy device stops in well under a frame. One that hangs in its teardown is left to
    // finish on its own thread, which then deletes itself.
    if (m_thread->wait(QDeadlineTimer(16))) {
        delete m_thread;
        return;
    }
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    if (m_thread->isFinished())
        delete m_thread;
}

void AudioOutput::post(std::function<void(Core &)> work)
{
    QMetaObject::invokeMethod(m_context,
                              handover::carry([core = m_core, work = std::move(work)] { work(*core); }),
                              Qt::QueuedConnection);
}

void AudioOutput::start()
{
    post([](Core &core) {
        if (core.pump)
            core.pump->start();
    });
}

void AudioOutput::stop()
{
    post([](Core &core) {
        if (core.pump)
            core.pump->stop();
    });
}
