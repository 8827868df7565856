#include "platform/audio/AudioEngine.h"
#include "platform/DetachedThread.h"
#include "platform/audio/AudioFileDecoder.h"
#include "platform/audio/AudioMeterContext.h"
#include "platform/audio/NullAudioSink.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace audio_engine_test
{

namespace
{
QString writeWav(const QString &path, int rate, int channels, int frames,
                 const std::function<int16_t(int)> &value)
{
    EXPECT_TRUE(writeTestWav(path, rate, channels, frames, value));
    return path;
}

int16_t ramp(int i)
{
    return int16_t((i % 4096) * 8 - 16384);
}
float rampValue(int i)
{
    return float(ramp(i)) / 32768.0f;
}

struct Bed {
    QTemporaryDir dir;
    AudioEngine engine{48000};
    std::vector<float> out;

    QString file(const QString &name) const { return dir.filePath(name); }
    void waitBuffered(AudioEngine::SourceId id, double seconds = 0.3)
    {
        for (int i = 0; i < 60000 && !engine.isBuffered(id, seconds); ++i) {
            engine.render(nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(engine.isBuffered(id, seconds));
    }
    // Renders `frames` in blocks small enough that the worker keeps up (as a device would).
    void render(int frames, AudioEngine::SourceId waitFor = -1)
    {
        out.assign(size_t(frames) * 2, 0.0f);
        for (int done = 0; done < frames;) {
            const int n = std::min(1024, frames - done);
            if (waitFor > 0)
                waitBuffered(waitFor, 0.05);
            engine.render(out.data() + size_t(done) * 2, n);
            done += n;
        }
    }
    // Pulls as a device does, a block every 10 ms, for `ms` milliseconds.
    void pullFor(int ms)
    {
        out.assign(480 * 2, 0.0f);
        for (int t = 0; t < ms; t += 10) {
            engine.render(out.data(), 480);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

// A source whose reads hang until the test lets them go (a disk that stopped answering).
struct ReadGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;     // a read is waiting at the gate
    bool open = false;       // reads pass
    bool readerGone = false; // the reader was destroyed
    std::thread::id goneOn;

    void setOpen()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, pred);
    }
};

class GatedReader : public AudioEngine::Reader
{
  public:
    explicit GatedReader(std::shared_ptr<ReadGate> gate) : m_gate(std::move(gate)) {}
    ~GatedReader() override
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->readerGone = true;
        m_gate->goneOn = std::this_thread::get_id();
        m_gate->changed.notify_all();
    }
    double duration() const override { return 10; }
    void setOutputRate(int) override {}
    bool seek(double) override { return true; }
    int read(float *out, int maxFrames) override
    {
        std::unique_lock lock(m_gate->mutex);
        m_gate->inside = true;
        m_gate->changed.notify_all();
        m_gate->changed.wait(lock, [this] { return m_gate->open; });
        m_gate->inside = false;
        std::fill(out, out + size_t(maxFrames) * 2, 0.25f);
        return maxFrames;
    }

  private:
    std::shared_ptr<ReadGate> m_gate;
};
} // namespace

TEST(AudioFileDecoder, SeekLandsOnTheExactSample)
{
    QTemporaryDir dir;
    const QString path = writeWav(dir.filePath("ramp.wav"), 48000, 1, 48000, ramp);
    auto d = AudioFileDecoder::open(path, 48000);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->duration(), 1.0, 1e-6);
    for (double at : {0.0, 0.25, 0.5, 0.731}) {
        ASSERT_TRUE(d->seek(at));
        float buf[16];
        ASSERT_EQ(d->read(buf, 8), 8);
        const int first = int(std::llround(at * 48000));
        for (int k = 0; k < 8; ++k) {
            EXPECT_FLOAT_EQ(buf[k * 2], rampValue(first + k)) << at;
            EXPECT_FLOAT_EQ(buf[k * 2 + 1], rampValue(first + k)) << "mono goes to both channels";
        }
    }
}

TEST(AudioFileDecoder, ResamplesToTheOutputRateAndRefusesOutsideInput)
{
    QTemporaryDir dir;
    const QString path = writeWav(dir.filePath("tone.wav"), 44100, 2, 44100, [](int i) {
        return int16_t(std::lround(8000 * std::sin(2 * M_PI * 440.0 * i / 44100.0)));
    });
    auto d = AudioFileDecoder::open(path, 48000);
    ASSERT_TRUE(d);
    std::vector<float> buf(60000 * 2);
    int total = 0;
    for (int n; (n = d->read(buf.data() + size_t(total) * 2, 60000 - total)) > 0;)
        total += n;
    EXPECT_NEAR(total, 48000, 48); // one second at the mixer's rate
    // A text file and a directory are never decoded.
    QFile text(dir.filePath("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio at all");
    text.close();
    QString error;
    EXPECT_FALSE(AudioFileDecoder::open(text.fileName(), 48000, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(AudioFileDecoder::open(dir.path(), 48000));
}

TEST(AudioEngine, StartsAtTheGivenEngineTimeFromTheGivenFilePosition)
{
    Bed bed;
    const auto id = bed.engine.addSource(writeWav(bed.file("r.wav"), 48000, 1, 96000, ramp));
    ASSERT_GT(id, 0);
    bed.engine.play(id, 0.5, 0.1);
    bed.waitBuffered(id);
    bed.render(9600, id);
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ(bed.out[i * 2], 0.0f) << "silent before its start, frame " << i;
    for (int i = 4800; i < 9600; ++i)
        ASSERT_FLOAT_EQ(bed.out[i * 2], rampValue(24000 + i - 4800)) << i;
    EXPECT_NEAR(bed.engine.position(id), 0.6, 1.0 / 48000);
    EXPECT_TRUE(bed.engine.isPlaying(id));

    // A seek while playing lands on its sample at the next engine time asked for.
    bed.engine.play(id, 1.25, 0.25);
    bed.waitBuffered(id);
    bed.render(9600, id); // engine 0.2 .. 0.4
    for (int i = 0; i < 2400; ++i)
        ASSERT_EQ(bed.out[i * 2], 0.0f) << i;
    for (int i = 2400; i < 9600; ++i)
        ASSERT_FLOAT_EQ(bed.out[i * 2], rampValue(60000 + i - 2400)) << i;
    EXPECT_EQ(bed.engine.underruns(), 0u);
}

TEST(AudioEngine, GainRampsLinearlyFromWhereItStands)
{
    Bed bed;
    const auto id =
        bed.engine.addSource(writeWav(bed.file("dc.wav"), 48000, 1, 48000, [](int) { return 16384; }));
    bed.engine.setGain(id, 0.0);
    bed.engine.play(id, 0.0, 0.0);
    bed.engine.setGain(id, 1.0, 0.01, 0.05); // ramp over 480 frames from frame 2400
    bed.waitBuffered(id);
    bed.render(4800, id);
    struct Case {
        int frame;
        float expected;
    } cases[] = {{0, 0.0f},      {2399, 0.0f},  {2400, 0.0f},
                 {2520, 0.125f}, {2640, 0.25f}, {2879, 0.5f * 479 / 480},
                 {2880, 0.5f},   {4000, 0.5f}};
    for (const Case &c : cases)
        EXPECT_NEAR(bed.out[c.frame * 2], c.expected, 1e-6) << c.frame;
    EXPECT_DOUBLE_EQ(bed.engine.gain(id), 1.0);
    // A ramp down that is interrupted halfway continues from the value it reached.
    bed.engine.setGain(id, 0.0, 0.01);
    bed.render(240, id);
    bed.engine.setGain(id, 1.0, 0.01);
    bed.render(4, id);
    EXPECT_NEAR(bed.out[0], 0.25f, 1e-3);
    // Gains that are not numbers are silence, never a crash or a blast.
    for (double bad : {std::nan(""), -HUGE_VAL, HUGE_VAL, -2.0}) {
        bed.engine.setGain(id, bad);
        bed.render(16, id);
        EXPECT_EQ(bed.out[0], 0.0f) << bad;
    }
}

TEST(AudioEngine, SumsSourcesAndMetersEachAfterItsGain)
{
    Bed bed;
    auto meterA = std::make_shared<AudioMeterContext>();
    const auto a =
        bed.engine.addSource(writeWav(bed.file("a.wav"), 48000, 1, 48000, [](int) { return 8192; }), meterA);
    const auto b =
        bed.engine.addSource(writeWav(bed.file("b.wav"), 48000, 2, 48000, [](int) { return 16384; }));
    bed.engine.setGain(a, 2.0);
    bed.engine.play(a, 0, 0);
    bed.engine.play(b, 0, 0);
    bed.waitBuffered(a);
    bed.waitBuffered(b);
    EXPECT_EQ(meterA->tick(), 0.0) << "nothing measured yet";
    bed.render(1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_FLOAT_EQ(bed.out[i * 2 + 1], 0.5f + 0.5f);
    // Constant 0.5 after the gain: the RMS rises half-way per buffer, the peak is exact.
    EXPECT_FLOAT_EQ(meterA->value(), 0.25f);
    EXPECT_FLOAT_EQ(meterA->peak(), 0.5f);
    EXPECT_GT(meterA->tick(), 0.0);
    bed.render(1024);
    EXPECT_FLOAT_EQ(meterA->value(), 0.375f);
    // Falling is slower: 0.85 of the old value plus 0.15 of the new.
    bed.engine.setGain(a, 0.0);
    bed.render(1024);
    EXPECT_FLOAT_EQ(meterA->value(), 0.85f * 0.375f);
}

TEST(AudioEngine, PauseResumeAndTheFilesEnd)
{
    Bed bed;
    const auto id = bed.engine.addSource(writeWav(bed.file("r.wav"), 48000, 1, 24000, ramp));
    bed.engine.cue(id, 0.1);
    bed.waitBuffered(id);
    bed.render(480);
    EXPECT_FALSE(bed.engine.isPlaying(id));
    EXPECT_EQ(bed.out[0], 0.0f);
    bed.engine.resume(id, 0); // in place, no seek
    bed.render(480, id);
    EXPECT_FLOAT_EQ(bed.out[0], rampValue(4800));
    bed.engine.pause(id, bed.engine.engineTime() + 0.005);
    bed.render(480, id);
    EXPECT_FLOAT_EQ(bed.out[239 * 2], rampValue(4800 + 480 + 239));
    EXPECT_EQ(bed.out[240 * 2], 0.0f);
    EXPECT_FALSE(bed.engine.isPlaying(id));
    // An end position stops it on that sample; the file's own end stops it too.
    bed.engine.play(id, 0.2, 0, 1.0, 0.21);
    bed.waitBuffered(id);
    bed.render(960, id);
    EXPECT_FLOAT_EQ(bed.out[479 * 2], rampValue(9600 + 479));
    EXPECT_EQ(bed.out[480 * 2], 0.0f);
    EXPECT_FALSE(bed.engine.isPlaying(id));
    bed.engine.play(id, 0.49, 0);
    bed.waitBuffered(id);
    bed.render(960, id);
    EXPECT_EQ(bed.out[480 * 2], 0.0f);
    EXPECT_FALSE(bed.engine.isPlaying(id));
    EXPECT_EQ(bed.engine.underruns(), 0u);
}

TEST(AudioEngine, ChunksOfAnEarlierSeekAreNoBuffer)
{
    Bed bed;
    // One chunk shorter than the queue: the whole file fits with room for one chunk more.
    const int frames = (AudioChunkQueue::kChunks - 1) * AudioChunkQueue::kChunkFrames;
    const auto id = bed.engine.addSource(writeWav(bed.file("r.wav"), 48000, 1, frames, ramp));
    bed.engine.cue(id, 0);
    bed.waitBuffered(id);
    // A seek with no render in between: the earlier seek's chunks stay queued and the new one
    // gets a single chunk in.
    bed.engine.play(id, 0.1, 0);
    for (int i = 0; i < 60000 && !bed.engine.isBuffered(id, 0.01); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(bed.engine.isBuffered(id, 0.01));
    EXPECT_FALSE(bed.engine.isBuffered(id, 0.3)) << "one chunk of the new seek is not 0.3 s";
    bed.waitBuffered(id);
    bed.render(4800, id);
    EXPECT_FLOAT_EQ(bed.out[0], rampValue(4800));
    EXPECT_FLOAT_EQ(bed.out[4799 * 2], rampValue(4800 + 4799));
    EXPECT_EQ(bed.engine.underruns(), 0u);
}

TEST(AudioEngine, VarispeedWithinItsRangeSilentOutside)
{
    Bed bed;
    const auto id = bed.engine.addSource(writeWav(bed.file("r.wav"), 48000, 1, 96000, ramp));
    bed.engine.play(id, 0, 0, 2.0);
    bed.waitBuffered(id);
    bed.render(4800, id);
    EXPECT_NEAR(bed.engine.position(id), 0.2, 0.002) << "0.1 s of output covers 0.2 s of file";
    for (double rate : {3.0, 0.25, 0.0, -1.0}) {
        bed.engine.play(id, 0.5, 0, rate);
        bed.waitBuffered(id);
        bed.render(480);
        EXPECT_EQ(bed.out[100], 0.0f) << rate;
        EXPECT_FALSE(bed.engine.isPlaying(id)) << rate;
    }
    // Times that are not numbers count as "from the start" and "now".
    bed.engine.play(id, std::nan(""), std::nan(""), std::nan(""));
    bed.waitBuffered(id);
    bed.render(8, id);
    EXPECT_FLOAT_EQ(bed.out[0], rampValue(0));
}

TEST(AudioEngine, UnreadableSourcesStaySilentAndSlotsAreReused)
{
    Bed bed;
    const auto missing = bed.engine.addSource(bed.file("missing.wav"));
    bed.engine.play(missing, 0, 0);
    bed.waitBuffered(missing);
    EXPECT_TRUE(bed.engine.failed(missing));
    bed.render(480);
    EXPECT_EQ(bed.out[0], 0.0f);
    bed.engine.removeSource(missing);
    bed.render(16);
    EXPECT_FALSE(bed.engine.isPlaying(missing));
    // Every slot can be taken, freed and taken again.
    const QString path = writeWav(bed.file("dc.wav"), 48000, 1, 4800, [](int) { return 100; });
    std::vector<AudioEngine::SourceId> ids;
    // A removed source's slot comes back once the mixer and the decoder have let go of it, which
    // takes a render and a turn of the decoding thread; keep rendering until every slot is taken.
    for (int i = 0; i < 60000 && ids.size() < size_t(AudioEngine::kMaxSources); ++i) {
        for (AudioEngine::SourceId id;
             ids.size() < size_t(AudioEngine::kMaxSources) && (id = bed.engine.addSource(path)) > 0;)
            ids.push_back(id);
        if (ids.size() < size_t(AudioEngine::kMaxSources)) {
            bed.engine.render(nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(ids.size(), size_t(AudioEngine::kMaxSources));
    for (auto id : ids)
        bed.engine.removeSource(id);
    AudioEngine::SourceId again = -1;
    for (int i = 0; i < 60000 && again < 0; ++i) {
        bed.engine.render(nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        again = bed.engine.addSource(path);
    }
    ASSERT_GT(again, 0);
    EXPECT_FALSE(bed.engine.isPlaying(ids.front())) << "an old id does not reach the new source";
    bed.engine.play(again, 0, 0);
    bed.waitBuffered(again);
    bed.render(8, again);
    EXPECT_FLOAT_EQ(bed.out[0], 100.0f / 32768.0f);
}

// An output that stops pulling never holds up the control calls: what the mixer has not taken
// waits, in order, for its next block, and nothing is lost.
TEST(AudioEngine, TheProgramsExitWaitEndsTheWorkerOfAnEngineStillOpen)
{
    ASSERT_TRUE(detachedthread::waitForAll(std::chrono::seconds(30)))
        << "a thread of an earlier test still runs";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AudioEngine engine(48000);
    // A source that plays keeps the worker decoding; the program ends with the engine open.
    const auto id = engine.addSource(writeWav(dir.filePath("tone.wav"), 48000, 2, 48000 * 5, ramp));
    engine.play(id, 0, 0.0);
    ASSERT_EQ(detachedthread::running(), 1);
    detachedthread::requestStopAll();
    EXPECT_TRUE(detachedthread::waitForAll(std::chrono::seconds(30))) << "the worker was not asked to end";
}

TEST(AudioEngine, CommandsNeverWaitForTheMixerAndKeepTheirOrder)
{
    Bed bed;
    const auto id =
        bed.engine.addSource(writeWav(bed.file("dc.wav"), 48000, 1, 48000, [](int) { return 100; }));
    // Nothing pulls: more commands than the mixer's ring holds.
    for (int i = 0; i < 1100; ++i)
        bed.engine.setGain(id, i / 100.0);
    bed.engine.pause(id);
    bed.engine.play(id, 0, 0);
    EXPECT_GT(bed.engine.pendingCommands(), 0);
    bed.waitBuffered(id);
    bed.render(8, id);
    EXPECT_EQ(bed.engine.pendingCommands(), 0);
    EXPECT_TRUE(bed.engine.isPlaying(id)) << "the last command (play) was the last applied";
    EXPECT_FLOAT_EQ(bed.engine.gain(id), 10.99f);
    EXPECT_NEAR(bed.out[0], 10.99f * 100.0f / 32768.0f, 1e-6);
}

// A source is given another file instead of being removed and added: it stops, and plays the new
// file from its start; a source whose file could not be read comes back with a readable one.
TEST(AudioEngine, ASourceTakesAnotherFile)
{
    Bed bed;
    const QString a = writeWav(bed.file("a.wav"), 48000, 1, 48000, [](int) { return 100; });
    const QString b =
        writeWav(bed.file("b.wav"), 48000, 1, 24000, [](int i) { return int16_t(200 + i % 7); });
    const auto id = bed.engine.addSource(bed.file("missing.wav"));
    bed.engine.play(id, 0, 0);
    bed.waitBuffered(id);
    EXPECT_TRUE(bed.engine.failed(id));
    bed.engine.setSourceFile(id, a);
    EXPECT_FALSE(bed.engine.failed(id));
    bed.engine.play(id, 0.5, 0);
    bed.waitBuffered(id);
    bed.render(8, id);
    EXPECT_FLOAT_EQ(bed.out[0], 100.0f / 32768.0f);
    EXPECT_NEAR(bed.engine.fileDuration(id), 1.0, 1e-6);

    bed.engine.setSourceFile(id, b);
    EXPECT_FALSE(bed.engine.isPlaying(id));
    bed.render(8);
    EXPECT_EQ(bed.out[0], 0.0f) << "paused by the change";
    bed.engine.play(id, 0.25, 0);
    bed.waitBuffered(id);
    bed.render(8, id);
    EXPECT_FLOAT_EQ(bed.out[0], float(200 + 12000 % 7) / 32768.0f);
    EXPECT_NEAR(bed.engine.fileDuration(id), 0.5, 1e-6);
    // The same file again: cued at its start without reopening it.
    bed.engine.setSourceFile(id, b);
    bed.engine.resume(id, 0);
    bed.waitBuffered(id);
    bed.render(8, id);
    EXPECT_FLOAT_EQ(bed.out[0], 200.0f / 32768.0f);
}

// Closing a viewer lets its engine go while the worker may be stuck in a read of a slow disk:
// the destructor returns at once, and the read that finishes later touches nothing that is gone
// and closes its file on the worker.
TEST(AudioEngine, LettingGoDoesNotWaitForAWorkerInsideASlowRead)
{
    auto gate = std::make_shared<ReadGate>();
    auto engine = std::make_unique<AudioEngine>(
        48000, [gate](const QString &, int) { return std::make_unique<GatedReader>(gate); });
    const auto id = engine->addSource(QStringLiteral("slow.m4a"));
    engine->play(id, 0, 0);
    ASSERT_TRUE(gate->waitFor([&] { return gate->inside; }, std::chrono::seconds(60)));

    // The gate stays shut while the engine goes. A destructor that waited for the worker would
    // wait until the watchdog opens it after a minute (so the test ends either way), and the
    // check below would find it open.
    std::mutex watchMutex;
    std::condition_variable watchDone;
    bool destroyed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(watchMutex);
        if (!watchDone.wait_for(lock, std::chrono::seconds(60), [&] { return destroyed; }))
            gate->setOpen();
    });
    engine.reset();
    {
        std::lock_guard lock(watchMutex);
        destroyed = true;
    }
    watchDone.notify_all();
    watchdog.join();
    {
        std::lock_guard lock(gate->mutex);
        EXPECT_TRUE(gate->inside && !gate->open) << "the destructor waited for the read";
        EXPECT_FALSE(gate->readerGone);
    }

    // The read finishes into the worker's own buffers; the reader is closed on the worker.
    gate->setOpen();
    ASSERT_TRUE(gate->waitFor([&] { return gate->readerGone; }, std::chrono::seconds(60)));
    EXPECT_NE(gate->goneOn, std::this_thread::get_id());
}

// Paused, the worker sleeps: an output that keeps pulling silence wakes it no more, and a
// control call does.
TEST(AudioEngine, TheWorkerSleepsWhileNothingPlays)
{
    Bed bed;
    const auto id = bed.engine.addSource(writeWav(bed.file("r.wav"), 48000, 1, 96000, ramp));
    bed.engine.cue(id, 0.1);
    bed.waitBuffered(id);
    bed.pullFor(100); // the mixer takes what was given
    const uint64_t paused = bed.engine.workerWakeups();
    bed.pullFor(500);
    EXPECT_EQ(bed.engine.workerWakeups(), paused) << "woken while nothing played";

    // Playing, it keeps the queue filled; paused again, it goes back to sleep.
    bed.engine.resume(id, 0);
    bed.render(24000, id);
    EXPECT_FLOAT_EQ(bed.out[0], rampValue(4800));
    EXPECT_GT(bed.engine.workerWakeups(), paused);
    EXPECT_EQ(bed.engine.underruns(), 0u);
    bed.engine.pause(id);
    bed.pullFor(100);
    const uint64_t again = bed.engine.workerWakeups();
    bed.pullFor(300);
    EXPECT_EQ(bed.engine.workerWakeups(), again);
    // A seek wakes it: the new position is decoded while paused.
    bed.engine.cue(id, 1.5);
    bed.waitBuffered(id);
    bed.engine.resume(id, 0);
    bed.render(8, id);
    EXPECT_FLOAT_EQ(bed.out[0], rampValue(72000));
}

TEST(NullAudioSink, PullsInRealTimeByItsClock)
{
    Bed bed;
    double now = 100.0;
    NullAudioSink sink(bed.engine, [&] { return now; });
    const auto id = bed.engine.addSource(writeWav(bed.file("r.wav"), 48000, 1, 96000, ramp));
    sink.pump(); // the first pump sets the origin
    EXPECT_DOUBLE_EQ(bed.engine.engineTime(), 0.0);
    bed.engine.play(id, 0.0, 0.05);
    bed.waitBuffered(id);
    for (int step = 0; step < 20; ++step) {
        now += 0.005;
        sink.pump();
        bed.waitBuffered(id, 0.05);
    }
    EXPECT_NEAR(bed.engine.engineTime(), 0.1, 1.0 / 48000);
    EXPECT_NEAR(bed.engine.position(id), 0.05, 1.0 / 48000) << "started at 0.05 s of engine time";
    // A stall catches up at most one second.
    now += 30;
    sink.pump();
    EXPECT_NEAR(bed.engine.engineTime(), 1.1, 1.0 / 48000);
    now = std::nan("");
    sink.pump();
    EXPECT_NEAR(bed.engine.engineTime(), 1.1, 1.0 / 48000);
}

} // namespace audio_engine_test
