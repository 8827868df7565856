#include "platform/audio/AudioOutput.h"

#include "platform/audio/AudioEngine.h"
#include "platform/audio/NullAudioSink.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>

namespace
{
// The device's pull side: every read renders the engine straight into the device's buffer.
class EnginePull : public QIODevice
{
  public:
    explicit EnginePull(AudioEngine &engine) : m_engine(engine) {}
    qint64 readData(char *data, qint64 maxlen) override
    {
        const int frames = int(std::min<qint64>(maxlen / qint64(2 * sizeof(float)), 1 << 16));
        if (frames <= 0)
            return 0;
        float *out = reinterpret_cast<float *>(data);
        m_engine.render(out, frames);
        for (int i = 0; i < frames * 2; ++i)
            out[i] = std::clamp(out[i], -1.0f, 1.0f);
        return qint64(frames) * 2 * qint64(sizeof(float));
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    qint64 bytesAvailable() const override { return 1 << 16; }
    bool isSequential() const override { return true; }

  private:
    AudioEngine &m_engine;
};
} // namespace

// Everything that touches the device, made, used and destroyed on the output thread.
class AudioOutput::Pump : public QObject
{
  public:
    explicit Pump(AudioEngine &engine) : m_engine(engine)
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        QAudioFormat format;
        format.setSampleRate(engine.sampleRate());
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isNull() && device.isFormatSupported(format)) {
            m_sink = new QAudioSink(device, format, this);
            m_pull = std::make_unique<EnginePull>(engine);
            m_pull->open(QIODevice::ReadOnly);
        } else {
            m_null = new NullAudioSink(engine, {}, this);
        }
    }
    ~Pump() override
    {
        if (m_sink)
            m_sink->stop();
    }
    bool usesDevice() const { return m_sink != nullptr; }
    void start()
    {
        if (m_sink)
            m_sink->start(m_pull.get());
        else
            m_null->start();
    }
    void stop()
    {
        if (m_sink)
            m_sink->stop();
        else
            m_null->stop();
    }

  private:
    AudioEngine &m_engine;
    QAudioSink *m_sink = nullptr;
    std::unique_ptr<QIODevice> m_pull;
    NullAudioSink *m_null = nullptr;
};

AudioOutput::AudioOutput(AudioEngine &engine, QObject *parent)
    : QObject(parent), m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("audio output"));
    m_thread->start(QThread::TimeCriticalPriority);
    // An anchor on the output thread to run the construction there.
    auto *anchor = new QObject;
    anchor->moveToThread(m_thread.get());
    QMetaObject::invokeMethod(
        anchor,
        [this, &engine] {
            m_pump = new Pump(engine);
            m_usesDevice = m_pump->usesDevice();
        },
        Qt::BlockingQueuedConnection);
    anchor->deleteLater(); // runs on its own thread
}

AudioOutput::~AudioOutput()
{
    Pump *pump = m_pump;
    QMetaObject::invokeMethod(
        pump, [pump] { pump->deleteLater(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void AudioOutput::start()
{
    QMetaObject::invokeMethod(
        m_pump, [pump = m_pump] { pump->start(); }, Qt::BlockingQueuedConnection);
}

void AudioOutput::stop()
{
    QMetaObject::invokeMethod(
        m_pump, [pump = m_pump] { pump->stop(); }, Qt::BlockingQueuedConnection);
}
