#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QIODevice>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace audio_output_test
{

// The output feeds the engine from a thread of its own: the engine's clock moves on while the
// GUI thread is busy and runs no event loop (on machines without a device, the null sink's timer
// runs there too).
TEST(AudioOutput, RendersOnItsOwnThreadWhileTheGuiThreadIsBusy)
{
    AudioEngine engine;
    {
        AudioOutput output(engine);
        ASSERT_NE(output.outputThread(), nullptr);
        EXPECT_NE(output.outputThread(), QThread::currentThread());
        output.start();
        const double before = engine.engineTime();
        // Busy: no events are processed here for a while.
        for (int i = 0; i < 6000 && engine.engineTime() - before < 0.05; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(engine.engineTime() - before, 0.05); // the wait above ends once it got there
        output.stop();
    }
    // Destroyed: nothing renders any more.
    const double after = engine.engineTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(engine.engineTime(), after);
}

namespace
{
// A device the test controls: it pulls 5 ms every 5 ms while it is to pull, and can vanish, go
// quiet, or hang in its start and stop.
struct DeviceControl {
    std::atomic<bool> available{true};
    std::atomic<bool> pulling{true};
    std::atomic<bool> quiet{false}; // set once the device has seen `pulling` off: it reads no more
    std::atomic<bool> vanish{false};
    std::atomic<bool> hang{false}; // start and stop wait for `release`
    std::atomic<bool> release{false};
    std::atomic<bool> insideStart{false};
    std::atomic<int> alive{0};
};

class FakeDevice : public AudioOutput::Device
{
  public:
    explicit FakeDevice(std::shared_ptr<DeviceControl> c) : m_c(std::move(c))
    {
        ++m_c->alive;
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    ~FakeDevice() override { --m_c->alive; }
    bool start(QIODevice *source, QString *) override
    {
        m_source = source;
        if (m_c->hang) {
            m_c->insideStart = true;
            for (int i = 0; i < 60000 && !m_c->release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_c->insideStart = false;
        }
        m_timer.start();
        return true;
    }
    void stop() override
    {
        m_timer.stop();
        for (int i = 0; i < 60000 && m_c->hang && !m_c->release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

  private:
    void tick()
    {
        if (m_c->vanish.exchange(false)) {
            m_timer.stop();
            if (failed)
                failed(QStringLiteral("unplugged"));
            return;
        }
        if (!m_c->pulling) {
            m_c->quiet = true;
            return;
        }
        std::vector<char> buffer(240 * 2 * sizeof(float));
        m_source->read(buffer.data(), qint64(buffer.size()));
    }
    std::shared_ptr<DeviceControl> m_c;
    QIODevice *m_source = nullptr;
    QTimer m_timer;
};

AudioOutput::DeviceFactory fakeDevices(std::shared_ptr<DeviceControl> c)
{
    return [c](int, QString *why) -> std::unique_ptr<AudioOutput::Device> {
        if (!c->available) {
            *why = QStringLiteral("no device here");
            return nullptr;
        }
        return std::make_unique<FakeDevice>(c);
    };
}

template <typename Pred> bool eventually(Pred pred)
{
    for (int i = 0; i < 30000 && !pred(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

bool clockMoves(const AudioEngine &engine)
{
    const double from = engine.engineTime();
    return eventually([&] { return engine.engineTime() > from + 0.05; });
}
} // namespace

// A device that vanishes, or stops pulling without a word, leaves the engine on the null sink:
// its clock (and with it the picture's audio lanes) runs on, a message says why, and the sound
// comes back by itself when a device does.
TEST(AudioOutput, ALostDeviceFallsBackToTheNullSinkAndComesBack)
{
    AudioEngine engine;
    auto c = std::make_shared<DeviceControl>();
    // The silence is measured on the test's clock, which stands still until the device has gone
    // quiet: a device that pulls is never taken for a lost one, however busy the machine.
    auto now = std::make_shared<std::atomic<double>>(100.0);
    AudioOutput::Options options{50, 600000, [now] { return now->load(); }};
    AudioOutput output(engine, fakeDevices(c), options);
    output.start();
    ASSERT_TRUE(eventually([&] { return output.usesDevice(); }));
    EXPECT_TRUE(output.message().isEmpty());
    EXPECT_TRUE(clockMoves(engine));

    c->available = false;
    c->vanish = true;
    ASSERT_TRUE(eventually([&] { return !output.usesDevice(); }));
    EXPECT_TRUE(output.message().contains(QLatin1String("unplugged"))) << output.message().toStdString();
    EXPECT_TRUE(clockMoves(engine)) << "the null sink keeps the clock";
    EXPECT_EQ(c->alive, 0);

    c->available = true;
    ASSERT_TRUE(eventually([&] { return output.usesDevice(); }));
    EXPECT_TRUE(output.message().isEmpty());
    EXPECT_TRUE(clockMoves(engine));

    c->pulling = false;   // a device that goes quiet
    c->available = false; // and no other to move to: the null sink takes over
    ASSERT_TRUE(eventually([&] { return bool(c->quiet); }));
    const double quietFrom = now->load();
    // Ten minutes of silence on the test's clock, taken in steps while the watch looks.
    ASSERT_TRUE(eventually([&] {
        now->store(now->load() + 5.0);
        return !output.usesDevice();
    }));
    EXPECT_GE(now->load() - quietFrom, 600.0) << "the device was given up before its time";
    EXPECT_TRUE(output.message().contains(QLatin1String("stopped responding")))
        << output.message().toStdString();
    EXPECT_TRUE(clockMoves(engine));
}

// Making, starting, stopping and dropping the output never wait on the device: a device that
// hangs in its start and its stop holds up none of them.
TEST(AudioOutput, TheGuiThreadNeverWaitsForTheDevice)
{
    AudioEngine engine;
    auto c = std::make_shared<DeviceControl>();
    c->hang = true;
    {
        AudioOutput output(engine, fakeDevices(c), {50, 200});
        output.start();
        ASSERT_TRUE(eventually([&] { return bool(c->insideStart); }));
        output.stop();
        output.start();
    }
    EXPECT_TRUE(c->insideStart) << "the output went while its device still hung in start";
    const double after = engine.engineTime();
    c->release = true;
    // The output thread finishes with the device on its own and frees it.
    EXPECT_TRUE(eventually([&] { return c->alive == 0; }));
    EXPECT_EQ(engine.engineTime(), after) << "nothing renders the engine once the output is gone";
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace audio_output_test
