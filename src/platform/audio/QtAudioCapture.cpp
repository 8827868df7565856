// The microphone through QAudioSource. The source lives on a thread of its own with an event
// loop (Qt delivers the captured bytes there), so neither the GUI thread nor the recorder's
// worker has to spin one.
#include "platform/audio/AudioCaptureBackend.h"

#include "platform/TsanHandOver.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

#include <mutex>
#include <vector>

namespace
{

// Receives what the source writes and hands it on as float frames.
class CaptureSink : public QIODevice
{
  public:
    // Set by open() before capture starts; it describes the bytes that writeData receives.
    QAudioFormat format;
    // While this is null, incoming bytes are accepted and dropped.
    AudioCaptureBackend::Frames frames;
    std::vector<float> converted;

  protected:
    // Write-only device: reads always fail.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        // normalizedSampleValue turns both Float and Int16 samples into floats in the range -1..1.
        const int bytesPerSample = format.bytesPerSample();
        const int ch = std::max(format.channelCount(), 1);
        if (bytesPerSample <= 0 || !frames)
            return len;
        // Example: 4096 bytes of stereo Int16 are 2048 samples, or 1024 frames.
        const qint64 samples = len / bytesPerSample;
        converted.resize(size_t(samples));
        for (qint64 i = 0; i < samples; ++i)
            converted[size_t(i)] = format.normalizedSampleValue(data + i * bytesPerSample);
        frames(converted.data(), int(samples / ch));
        return len;
    }
};

class QtAudioCapture : public AudioCaptureBackend
{
  public:
    // The thread starts first so that the context object and the sink can be moved onto it; work
    // handed to m_context then runs on that thread.
    QtAudioCapture()
    {
        m_thread.setObjectName(QStringLiteral("AudioCapture"));
        m_thread.start();
        m_context.moveToThread(&m_thread);
        m_sink.moveToThread(&m_thread);
    }
    ~QtAudioCapture() override
    {
        // stop() has to run while the thread still runs, because it hands its work to that thread;
        // only then does the thread quit and get joined.
        stop();
        m_thread.quit();
        m_thread.wait();
    }

    bool hasInputDevice() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    bool open(Format *format, QString *error) override
    {
        bool ok = false;
        handover::callBlocking(&m_context, [&] {
            const QAudioDevice device = QMediaDevices::defaultAudioInput();
            if (device.isNull()) {
                *error = QStringLiteral("No microphone found.");
                return;
            }
            // Tries float samples in the device's preferred layout, falls back to 16-bit integers,
            // and refuses the device when neither is supported.
            QAudioFormat f = device.preferredFormat();
            f.setSampleFormat(QAudioFormat::Float);
            if (!device.isFormatSupported(f))
                f.setSampleFormat(QAudioFormat::Int16);
            if (!device.isFormatSupported(f) || f.channelCount() < 1) {
                *error = QStringLiteral("Cannot access microphone.");
                return;
            }
            m_source = std::make_unique<QAudioSource>(device, f);
            m_sink.format = f;
            format->sampleRate = f.sampleRate();
            // Callers are told of at most two channels; run() drops the rest.
            format->channels = std::min(f.channelCount(), 2);
            ok = true;
        });
        return ok;
    }

    void run(Frames frames, Failed failed) override
    {
        handover::callBlocking(&m_context, [this, frames = std::move(frames), failed = std::move(failed)] {
            if (!m_source)
                return;
            // Reset on every run, so each capture reports at most one failure.
            m_reported = false;
            const int ch = m_sink.format.channelCount();
            // Keep at most two channels: the first two of each frame.
            m_sink.frames = [frames, ch, buf = std::vector<float>()](const float *in, int n) mutable {
                // Mono and stereo pass through unchanged; wider input is copied into a two-channel
                // buffer that is reused across calls.
                if (ch <= 2) {
                    frames(in, n);
                    return;
                }
                buf.resize(size_t(n) * 2);
                for (int i = 0; i < n; ++i) {
                    buf[size_t(i) * 2] = in[size_t(i) * size_t(ch)];
                    buf[size_t(i) * 2 + 1] = in[size_t(i) * size_t(ch) + 1];
                }
                frames(buf.data(), n);
            };
            m_sink.open(QIODevice::WriteOnly);
            // Any state change while an error is set reports once; OpenError gets its own message.
            QObject::connect(m_source.get(), &QAudioSource::stateChanged, &m_context,
                             [this, failed](QAudio::State) {
                                 const QAudio::Error e = m_source ? m_source->error() : QAudio::NoError;
                                 if (e != QAudio::NoError && !m_reported) {
                                     m_reported = true;
                                     failed(e == QAudio::OpenError
                                                ? QStringLiteral("the microphone could not be opened")
                                                : QStringLiteral("the microphone stopped delivering sound"));
                                 }
                             });
            // Started on the same thread that created the source and connected it.
            m_source->start(&m_sink);
        });
    }

    void stop() override
    {
        // Without a running thread there is nothing to hand the work to.
        if (!m_thread.isRunning())
            return;
        handover::callBlocking(&m_context, [this] {
            if (m_source) {
                // Disconnecting first keeps the state change caused by stop() from reaching the
                // failure handler.
                m_source->disconnect();
                m_source->stop();
                m_source.reset();
            }
            // With frames cleared, any late write drops its bytes.
            m_sink.frames = nullptr;
            m_sink.close();
        });
    }

  private:
    QThread m_thread;
    QObject m_context;                      // lives on m_thread
    std::unique_ptr<QAudioSource> m_source; // touched only on m_thread
    CaptureSink m_sink;                     // touched only on m_thread
    bool m_reported = false;
};

} // namespace

std::unique_ptr<AudioCaptureBackend> makeQtAudioCapture()
{
    return std::make_unique<QtAudioCapture>();
}
