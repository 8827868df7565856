/*
 * A scriptable microphone: FakeCapture implements AudioCaptureBackend, but all its state lives in
 * a Control the test shares with it, so the test steers it from outside. open() reports that it is
 * opening, then waits while holdOpen is set, and either fails with openError or gives 48 kHz mono.
 * run() stores the callbacks that deliver() feeds, and stop() clears them. waitFor() polls a
 * condition while processing events.
 */
#pragma once

#include "platform/audio/AudioCaptureBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// A microphone on demand: the test decides when it opens, what it delivers and when it breaks.
class FakeCapture : public AudioCaptureBackend
{
  public:
    struct Control {
        std::mutex lock;
        std::condition_variable changed;
        bool device = true;
        bool holdOpen = false; // open() waits until released
        bool opening = false;
        QString openError;
        Frames frames;
        Failed failed;
        bool stopped = false;
        std::atomic<int> deviceQueriesOnGuiThread{0}; // asking the sound system can block
    };
    explicit FakeCapture(std::shared_ptr<Control> c) : m_c(std::move(c)) {}
    bool hasInputDevice() const override
    {
        // The count only rises when an application exists and the caller is on its thread.
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            ++m_c->deviceQueriesOnGuiThread;
        return m_c->device;
    }
    bool open(Format *format, QString *error) override
    {
        std::unique_lock<std::mutex> g(m_c->lock);
        m_c->opening = true;
        m_c->changed.notify_all();
        // The test must clear holdOpen and notify changed; the predicate is rechecked, so a
        // spurious wakeup keeps open() held.
        m_c->changed.wait(g, [&] { return !m_c->holdOpen; });
        m_c->opening = false;
        if (!m_c->openError.isEmpty()) {
            *error = m_c->openError;
            return false;
        }
        format->sampleRate = 48000;
        format->channels = 1;
        return true;
    }
    void run(Frames frames, Failed failed) override
    {
        std::lock_guard<std::mutex> g(m_c->lock);
        m_c->frames = std::move(frames);
        m_c->failed = std::move(failed);
        m_c->changed.notify_all();
    }
    void stop() override
    {
        std::lock_guard<std::mutex> g(m_c->lock);
        m_c->frames = nullptr;
        m_c->failed = nullptr;
        m_c->stopped = true;
    }

  private:
    std::shared_ptr<Control> m_c;
};

// Delivers seconds of a tone through the fake's running capture.
inline void deliver(FakeCapture::Control &c, double seconds)
{
    // 4800 samples at 48000 Hz are 0.1 s, hence seconds * 10 blocks: 1.5 s gives 15 blocks, each
    // starting again at phase zero.
    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
    for (int k = 0; k < int(seconds * 10); ++k) {
        FakeCapture::Frames f;
        {
            std::lock_guard<std::mutex> g(c.lock);
            // Copied under the lock and called outside it; after stop() the copy is empty and the
            // remaining blocks are skipped.
            f = c.frames;
        }
        if (f)
            f(tone.data(), int(tone.size()));
    }
}

template <typename Pred> bool waitFor(Pred pred)
{
    QElapsedTimer t;
    t.start();
    // False once more than 60 s have passed.
    while (!pred()) {
        if (t.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}
