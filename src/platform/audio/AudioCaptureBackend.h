#pragma once

#include <QString>

#include <functional>
#include <memory>

// A microphone: opening the default input and delivering its sound as interleaved float32 frames.
// The recorder drives it from a worker thread; QtAudioCapture is the real one, tests use fakes.
class AudioCaptureBackend
{
  public:
    struct Format {
        int sampleRate = 48000;
        int channels = 1;
    };
    using Frames = std::function<void(const float *interleaved, int frames)>; // any thread
    using Failed = std::function<void(const QString &reason)>;                // any thread

    virtual ~AudioCaptureBackend() = default;

    // Cheap; any thread. Whether a default input device exists.
    virtual bool hasInputDevice() const = 0;
    // Opens the default input (may block for a while). Worker thread. False with a reason.
    virtual bool open(Format *format, QString *error) = 0;
    // Starts delivering to the callbacks until stop(); failed() at most once.
    virtual void run(Frames frames, Failed failed) = 0;
    // After it returns no callback runs any more. Safe to call twice and before run().
    virtual void stop() = 0;
};

// The default input device through QAudioSource, on a thread of its own.
std::unique_ptr<AudioCaptureBackend> makeQtAudioCapture();
