#pragma once

#include <QObject>

#include <memory>

class AudioEngine;
class QAudioSink;
class NullAudioSink;
class QIODevice;

// Connects the engine to the default output device through a QAudioSink pulling float32 stereo,
// or to the null sink when there is no device or it refuses the format.
class AudioOutput : public QObject
{
    Q_OBJECT
  public:
    explicit AudioOutput(AudioEngine &engine, QObject *parent = nullptr);
    ~AudioOutput() override;

    void start();
    void stop();
    bool usesDevice() const { return m_sink != nullptr; }

  private:
    AudioEngine &m_engine;
    QAudioSink *m_sink = nullptr;
    std::unique_ptr<QIODevice> m_pull;
    NullAudioSink *m_null = nullptr;
};
