#include "platform/audio/AudioEngine.h"

#include "platform/DetachedThread.h"
#include "platform/audio/AudioFileDecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
enum SlotState { Free = 0, Used = 1, Removing = 2 };

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

class FileReader : public AudioEngine::Reader
{
  public:
    explicit FileReader(std::unique_ptr<AudioFileDecoder> decoder) : m_decoder(std::move(decoder)) {}
    double duration() const override { return m_decoder->duration(); }
    void setOutputRate(int rate) override { m_decoder->setOutputRate(rate); }
    bool seek(double seconds) override { return m_decoder->seek(seconds); }
    int read(float *out, int maxFrames) override { return m_decoder->read(out, maxFrames); }

  private:
    std::unique_ptr<AudioFileDecoder> m_decoder;
};

std::unique_ptr<AudioEngine::Reader> openFile(const QString &path, int rate)
{
    std::unique_ptr<AudioFileDecoder> decoder = AudioFileDecoder::open(path, rate);
    if (!decoder)
        return nullptr;
    return std::make_unique<FileReader>(std::move(decoder));
}

// How long the worker waits between passes while a source plays (the mixer drains its queue
// without telling anyone), and at most while the mixer has not yet taken every command.
constexpr auto kPlayingPoll = std::chrono::milliseconds(3);
constexpr auto kLongestPoll = std::chrono::milliseconds(48);
} // namespace

struct AudioEngine::Slot {
    // GUI side; the request fields are shared with the worker under the engine's mutex.
    std::atomic<int> state{Free};
    uint32_t generation = 0;
    uint32_t guiEpoch = 0;
    QString path;
    bool reopen = false; // the path changed: the worker opens the new file
    uint32_t reqEpoch = 0;
    double reqFile = 0, reqRate = 1, reqEnd = std::numeric_limits<double>::infinity();
    std::shared_ptr<AudioMeterContext> meter;
    AudioMeterContext *meterRaw = nullptr; // read by render after the Add command
    std::atomic<bool> audioReleased{false};

    // Worker side.
    std::unique_ptr<Reader> decoder;
    bool opened = false;
    std::atomic<uint32_t> workerEpoch{0};
    bool eof = true;
    double nextFile = 0, spf = 0, end = 0;
    std::atomic<uint32_t> endEpoch{0}; // the epoch whose decoding reached its end
    // Where workerEpoch's chunks begin in the queue: the chunks before it belong to an earlier
    // seek and are no buffer for this one, however many are still queued.
    std::atomic<uint32_t> epochFirstChunk{0};
    std::atomic<double> duration{0};
    std::atomic<bool> failed{false};

    std::unique_ptr<AudioChunkQueue> queue; // made on the slot's first use, kept for reuse

    // Render side.
    bool active = false, playing = false;
    uint32_t epoch = 0;
    int64_t startFrame = 0, stopFrame = kNever;
    float gainFrom = 1, gainTo = 1;
    int64_t rampStart = 0, rampFrames = 0;
    int readOffset = 0;
    std::atomic<bool> playingPub{false};
    std::atomic<double> positionPub{0};
    std::atomic<float> gainPub{1};

    float gainAt(int64_t f) const
    {
        if (f < rampStart)
            return gainFrom;
        if (rampFrames <= 0 || f >= rampStart + rampFrames)
            return gainTo;
        return gainFrom + (gainTo - gainFrom) * float(double(f - rampStart) / double(rampFrames));
    }
};

struct AudioEngine::Shared {
    Shared(int r, ReaderFactory f) : rate(r), readers(f ? std::move(f) : ReaderFactory(openFile)) {}
    const int rate;
    const ReaderFactory readers;
    std::array<Slot, kMaxSources> sources;

    std::mutex mutex; // GUI <-> worker only; never taken by render
    std::condition_variable wake;
    bool quit = false;    // guarded by mutex
    uint64_t wakeSeq = 0; // guarded by mutex; bumped by every control call that may give work
    // Commands given (by the GUI thread) and taken (by the mixer, with their effect on the
    // queues): while they differ the mixer may still free queue space or release a slot.
    std::atomic<uint64_t> commandsPushed{0};
    std::atomic<uint64_t> commandsSettled{0};
    std::atomic<uint64_t> wakeups{0};
};

AudioEngine::AudioEngine(int sampleRate, ReaderFactory readers)
    : m_rate(sampleRate > 0 ? sampleRate : 48000),
      m_shared(std::make_shared<Shared>(m_rate, std::move(readers))), m_slots(m_shared->sources)
{
    // The program's exit wait ends the worker of an engine still open, as the destructor does.
    auto stop = [weak = std::weak_ptr<Shared>(m_shared)] {
        if (auto shared = weak.lock())
            quit(*shared);
    };
    detachedthread::start([shared = m_shared] { workerLoop(*shared); }, QStringLiteral("audio engine"),
                          std::move(stop));
}

AudioEngine::~AudioEngine()
{
    // The worker may be inside a slow read: it ends after that step on its own, on the state it
    // shares, and closes its files there.
    quit(*m_shared);
}

void AudioEngine::quit(Shared &shared)
{
    {
        std::lock_guard lock(shared.mutex);
        shared.quit = true;
    }
    shared.wake.notify_all();
}

uint64_t AudioEngine::workerWakeups() const
{
    return m_shared->wakeups.load(std::memory_order_relaxed);
}

void AudioEngine::wakeWorker()
{
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->wakeSeq;
    }
    m_shared->wake.notify_all();
}

AudioEngine::Slot *AudioEngine::slotFor(SourceId id) const
{
    if (id <= 0)
        return nullptr;
    const int index = slotIndex(id);
    if (index >= kMaxSources)
        return nullptr;
    Slot &s = m_slots[index];
    if (s.state.load() != Used || s.generation != uint32_t(id >> 8))
        return nullptr;
    return &s;
}

int64_t AudioEngine::frameAt(double engineSeconds) const
{
    const int64_t now = m_renderedFrames.load(std::memory_order_acquire);
    if (!std::isfinite(engineSeconds) || engineSeconds * m_rate <= double(now))
        return now;
    if (engineSeconds * m_rate >= 9.0e18)
        return kNever;
    return int64_t(std::llround(engineSeconds * m_rate));
}

void AudioEngine::push(const Command &c)
{
    m_shared->commandsPushed.store(++m_commandsPushed, std::memory_order_release);
    // While commands wait in the overflow, newer ones join them there, so the mixer takes every
    // command in the order given.
    if (m_overflowSize.load(std::memory_order_acquire) == 0) {
        const uint32_t w = m_cmdWrite.load(std::memory_order_relaxed);
        if (w - m_cmdRead.load(std::memory_order_acquire) < uint32_t(kCommands)) {
            m_commands[w % kCommands] = c;
            m_cmdWrite.store(w + 1, std::memory_order_release);
            if (c.type != Command::Gain)
                wakeWorker();
            return;
        }
    }
    // A full ring means the output stopped pulling: keep the command rather than wait for it.
    while (m_overflowBusy.exchange(true, std::memory_order_acquire))
        std::this_thread::yield(); // only while the mixer moves the overflow over
    m_overflow.push_back(c);
    m_overflowSize.store(int(m_overflow.size()), std::memory_order_release);
    m_overflowBusy.store(false, std::memory_order_release);
    // A gain changes nothing the worker does; every other command may start, seek or free a source.
    if (c.type != Command::Gain)
        wakeWorker();
}

AudioEngine::SourceId AudioEngine::addSource(const QString &path, std::shared_ptr<AudioMeterContext> meter)
{
    std::unique_lock lock(m_shared->mutex);
    for (int i = 0; i < kMaxSources; ++i) {
        Slot &s = m_slots[i];
        if (s.state.load() != Free)
            continue;
        s.generation = (s.generation + 1) & 0x7fffff;
        if (s.generation == 0)
            s.generation = 1;
        s.guiEpoch = 0;
        s.path = path;
        s.reopen = false;
        s.reqEpoch = 0;
        s.reqFile = 0;
        s.reqRate = 1;
        s.reqEnd = std::numeric_limits<double>::infinity();
        s.meter = std::move(meter);
        s.meterRaw = s.meter.get();
        s.audioReleased = false;
        s.opened = false;
        s.failed = false;
        s.duration = 0;
        s.positionPub = 0;
        s.playingPub = false;
        s.gainPub = 1;
        if (!s.queue)
            s.queue = std::make_unique<AudioChunkQueue>();
        s.state.store(Used);
        lock.unlock();
        push({.type = Command::Add, .slot = i});
        return SourceId((s.generation << 8) | uint32_t(i));
    }
    return -1;
}

void AudioEngine::removeSource(SourceId id)
{
    Slot *s = slotFor(id);
    if (!s)
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        s->state.store(Removing);
    }
    push({.type = Command::Remove, .slot = slotIndex(id)});
}

void AudioEngine::setSourceFile(SourceId id, const QString &path)
{
    Slot *s = slotFor(id);
    if (!s)
        return;
    {
        // The new path and the request that cues it are seen by the worker together, so no
        // chunk of the old file is ever decoded for the new request.
        std::lock_guard lock(m_shared->mutex);
        if (s->path != path) {
            s->path = path;
            s->reopen = true;
            s->failed = false;
            s->duration = 0;
        }
        requestLocked(*s, 0, 1.0, std::numeric_limits<double>::infinity());
    }
    s->playingPub.store(false, std::memory_order_relaxed);
    push({.type = Command::Stop, .slot = slotIndex(id), .epoch = s->guiEpoch, .frame = frameAt(0)});
}

void AudioEngine::request(Slot &s, double fileSeconds, double rate, double endFileSeconds)
{
    std::lock_guard lock(m_shared->mutex);
    requestLocked(s, fileSeconds, rate, endFileSeconds);
    // The worker is woken by the command that follows.
}

void AudioEngine::requestLocked(Slot &s, double fileSeconds, double rate, double endFileSeconds)
{
    s.guiEpoch += 1;
    s.reqEpoch = s.guiEpoch;
    s.reqFile = std::max(0.0, finiteOr(fileSeconds, 0.0));
    s.reqRate = finiteOr(rate, 1.0);
    s.reqEnd = std::isnan(endFileSeconds) ? std::numeric_limits<double>::infinity() : endFileSeconds;
    s.positionPub = s.reqFile;
}

void AudioEngine::play(SourceId id, double fileSeconds, double atEngineSeconds, double rate,
                       double endFileSeconds)
{
    Slot *s = slotFor(id);
    if (!s)
        return;
    request(*s, fileSeconds, rate, endFileSeconds);
    resume(id, atEngineSeconds);
}

void AudioEngine::cue(SourceId id, double fileSeconds, double endFileSeconds)
{
    Slot *s = slotFor(id);
    if (!s)
        return;
    request(*s, fileSeconds, 1.0, endFileSeconds);
    push({.type = Command::Stop, .slot = slotIndex(id), .epoch = s->guiEpoch, .frame = frameAt(0)});
}

void AudioEngine::resume(SourceId id, double atEngineSeconds)
{
    Slot *s = slotFor(id);
    if (!s)
        return;
    push({.type = Command::Start,
          .slot = slotIndex(id),
          .epoch = s->guiEpoch,
          .frame = frameAt(atEngineSeconds)});
}

void AudioEngine::pause(SourceId id, double atEngineSeconds)
{
    Slot *s = slotFor(id);
    if (!s)
        return;
    const Command c{.type = Command::Stop, .slot = slotIndex(id), .frame = frameAt(atEngineSeconds)};
    if (c.frame <= m_renderedFrames.load(std::memory_order_acquire))
        s->playingPub.store(false, std::memory_order_relaxed); // answered at once, not a buffer later
    push(c);
}

void AudioEngine::setGain(SourceId id, double gain, double rampSeconds, double atEngineSeconds)
{
    Slot *s = slotFor(id);
    if (!s)
        return;
    if (!std::isfinite(gain) || gain < 0)
        gain = 0;
    if (!std::isfinite(rampSeconds) || rampSeconds < 0)
        rampSeconds = 0;
    push({.type = Command::Gain,
          .slot = slotIndex(id),
          .frame = frameAt(atEngineSeconds),
          .gain = float(std::min(gain, 16.0)),
          .rampFrames = int64_t(std::llround(std::min(rampSeconds, 3600.0) * m_rate))});
}

bool AudioEngine::isPlaying(SourceId id) const
{
    const Slot *s = slotFor(id);
    return s && s->playingPub.load(std::memory_order_relaxed);
}

double AudioEngine::position(SourceId id) const
{
    const Slot *s = slotFor(id);
    return s ? s->positionPub.load(std::memory_order_relaxed) : 0.0;
}

double AudioEngine::gain(SourceId id) const
{
    const Slot *s = slotFor(id);
    return s ? double(s->gainPub.load(std::memory_order_relaxed)) : 0.0;
}

double AudioEngine::fileDuration(SourceId id) const
{
    const Slot *s = slotFor(id);
    return s ? s->duration.load() : 0.0;
}

bool AudioEngine::failed(SourceId id) const
{
    const Slot *s = slotFor(id);
    return s && s->failed.load();
}

bool AudioEngine::isBuffered(SourceId id, double seconds) const
{
    const Slot *s = slotFor(id);
    if (!s)
        return false;
    uint32_t epoch;
    {
        std::lock_guard lock(m_shared->mutex);
        epoch = s->reqEpoch;
    }
    if (s->failed.load())
        return true;
    if (s->workerEpoch.load() != epoch)
        return false;
    if (s->endEpoch.load() == epoch)
        return true;
    const int chunksWanted =
        std::min(AudioChunkQueue::kChunks, int(std::ceil(seconds * m_rate / AudioChunkQueue::kChunkFrames)));
    return s->queue->sizeFrom(s->epochFirstChunk.load()) >= std::max(1, chunksWanted);
}

void AudioEngine::applyCommands()
{
    const int64_t now = m_renderedFrames.load(std::memory_order_relaxed);
    // The overflow is taken only when it is free at once; the ring is read after, so everything
    // in it is older than what the overflow holds.
    const bool overflow = m_overflowSize.load(std::memory_order_acquire) > 0 &&
                          !m_overflowBusy.exchange(true, std::memory_order_acquire);
    uint32_t r = m_cmdRead.load(std::memory_order_relaxed);
    const uint32_t w = m_cmdWrite.load(std::memory_order_acquire);
    for (; r != w; ++r, ++m_commandsApplied)
        applyCommand(m_commands[r % kCommands], now);
    m_cmdRead.store(r, std::memory_order_release);
    if (overflow) {
        for (const Command &c : m_overflow)
            applyCommand(c, now);
        m_commandsApplied += m_overflow.size();
        m_overflow.clear(); // keeps its capacity: nothing is freed here
        m_overflowSize.store(0, std::memory_order_release);
        m_overflowBusy.store(false, std::memory_order_release);
    }
}

void AudioEngine::applyCommand(const Command &c, int64_t now)
{
    Slot &s = m_slots[c.slot];
    switch (c.type) {
    case Command::Add:
        s.active = true;
        s.playing = false;
        s.epoch = 0;
        s.startFrame = 0;
        s.stopFrame = kNever;
        s.gainFrom = s.gainTo = 1;
        s.rampStart = s.rampFrames = 0;
        s.readOffset = 0;
        break;
    case Command::Start:
        if (c.epoch != s.epoch) {
            s.epoch = c.epoch;
            s.readOffset = 0;
        }
        s.playing = true;
        s.startFrame = c.frame;
        s.stopFrame = kNever;
        break;
    case Command::Stop:
        if (c.epoch != 0 && c.epoch != s.epoch) {
            s.epoch = c.epoch;
            s.readOffset = 0;
        }
        if (c.frame <= now)
            s.playing = false;
        else
            s.stopFrame = c.frame;
        break;
    case Command::Gain:
        // The new ramp starts from where the current one stands at its start.
        s.gainFrom = s.gainAt(std::max(c.frame, now));
        s.gainTo = c.gain;
        s.rampStart = std::max(c.frame, now);
        s.rampFrames = c.rampFrames;
        break;
    case Command::Remove:
        s.active = false;
        s.playing = false;
        s.playingPub.store(false, std::memory_order_relaxed);
        s.audioReleased.store(true, std::memory_order_release);
        break;
    case Command::None:
        break;
    }
}

void AudioEngine::render(float *out, int frames)
{
    if (frames < 0)
        frames = 0;
    if (out && frames > 0)
        std::fill(out, out + size_t(frames) * 2, 0.0f);
    applyCommands();
    const int64_t now = m_renderedFrames.load(std::memory_order_relaxed);
    bool starved = false;
    for (Slot &s : m_slots) {
        if (!s.active)
            continue;
        AudioChunkQueue &queue = *s.queue;
        AudioChunkQueue::Chunk *chunk = queue.front();
        while (chunk && chunk->epoch != s.epoch) {
            queue.pop();
            s.readOffset = 0;
            chunk = queue.front();
        }
        if (!s.playing || !out) {
            s.gainPub.store(s.gainAt(now + frames), std::memory_order_relaxed);
            s.playingPub.store(s.playing, std::memory_order_relaxed);
            continue;
        }
        double sum = 0;
        uint64_t count = 0;
        float peak = 0;
        for (int i = 0; i < frames; ++i) {
            const int64_t f = now + i;
            if (f >= s.stopFrame) {
                s.playing = false;
                break;
            }
            if (f < s.startFrame)
                continue;
            if (!chunk) {
                if (s.endEpoch.load(std::memory_order_acquire) == s.epoch)
                    s.playing = false; // the source played to its end
                else
                    starved = true;
                break;
            }
            const float g = s.gainAt(f);
            const float l = chunk->samples[s.readOffset * 2] * g;
            const float r = chunk->samples[s.readOffset * 2 + 1] * g;
            out[i * 2] += l;
            out[i * 2 + 1] += r;
            sum += double(l) * l + double(r) * r;
            count += 2;
            peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
            s.positionPub.store(chunk->fileSeconds + (s.readOffset + 1) * chunk->secondsPerFrame,
                                std::memory_order_relaxed);
            if (++s.readOffset >= chunk->frames) {
                queue.pop();
                s.readOffset = 0;
                chunk = queue.front();
                while (chunk && chunk->epoch != s.epoch) {
                    queue.pop();
                    chunk = queue.front();
                }
            }
        }
        if (s.meterRaw && count > 0)
            s.meterRaw->measure(sum, count, peak, double(now + frames) / m_rate);
        s.gainPub.store(s.gainAt(now + frames), std::memory_order_relaxed);
        s.playingPub.store(s.playing, std::memory_order_relaxed);
    }
    if (starved)
        m_underruns.fetch_add(1, std::memory_order_relaxed);
    m_renderedFrames.store(now + frames, std::memory_order_release);
    // After the slots: the commands taken in this block have freed what they free.
    m_shared->commandsSettled.store(m_commandsApplied, std::memory_order_release);
}

bool AudioEngine::fillSlot(Shared &shared, Slot &s)
{
    QString path;
    uint32_t epoch;
    double file, rate, end;
    bool reopen = false;
    // A free slot has nothing to do (taking it is announced by a wake); its lock is not taken.
    if (s.state.load() == Free)
        return false;
    std::unique_ptr<Reader> released; // closed outside the lock: closing reads the disk
    {
        std::lock_guard lock(shared.mutex);
        const int state = s.state.load();
        if (state == Removing && s.audioReleased.load(std::memory_order_acquire)) {
            released = std::move(s.decoder);
            s.queue->reset();
            s.meter.reset();
            s.meterRaw = nullptr;
            s.workerEpoch = 0;
            s.endEpoch = 0;
            s.epochFirstChunk = 0;
            s.eof = true;
            s.state.store(Free);
            return false;
        }
        if (state != Used)
            return false;
        path = s.path;
        reopen = s.reopen;
        s.reopen = false;
        epoch = s.reqEpoch;
        file = s.reqFile;
        rate = s.reqRate;
        end = s.reqEnd;
    }
    if (reopen) {
        s.decoder.reset();
        s.opened = false;
        s.failed = false;
        s.duration = 0;
        s.workerEpoch = 0; // the request is taken afresh on the new file
    }
    if (!s.opened) {
        s.opened = true;
        s.decoder = shared.readers(path, shared.rate);
        if (!s.decoder)
            s.failed = true;
        else
            s.duration = s.decoder->duration();
    }
    if (!s.decoder) {
        s.workerEpoch = epoch;
        s.endEpoch = epoch;
        return false;
    }
    if (s.workerEpoch.load() != epoch) {
        s.eof = false;
        if (!(rate >= kMinRate && rate <= kMaxRate)) {
            s.eof = true; // varispeed only within its range; silent outside it and in reverse
        } else {
            const int outRate = std::max(1, int(std::lround(shared.rate / rate)));
            s.decoder->setOutputRate(outRate);
            s.decoder->seek(file);
            s.nextFile = file;
            s.spf = 1.0 / outRate;
            s.end = end;
        }
        // Published before the epoch, so whoever sees the new epoch also sees where its chunks begin.
        s.epochFirstChunk = s.queue->written();
        s.workerEpoch = epoch;
        if (s.eof) {
            s.endEpoch = epoch;
            return true;
        }
    }
    if (s.eof)
        return false;
    AudioChunkQueue::Chunk *chunk = s.queue->beginWrite();
    if (!chunk)
        return false;
    int limit = AudioChunkQueue::kChunkFrames;
    if (std::isfinite(s.end)) {
        const double remaining = std::ceil((s.end - s.nextFile) / s.spf - 1e-6);
        if (remaining <= 0)
            limit = 0;
        else if (remaining < limit)
            limit = int(remaining);
    }
    const int n = limit > 0 ? s.decoder->read(chunk->samples, limit) : 0;
    if (n <= 0) {
        // A read error part-way ends the source like its end would; it never plays garbage.
        s.eof = true;
        s.endEpoch = epoch;
        return true;
    }
    chunk->frames = n;
    chunk->epoch = epoch;
    chunk->fileSeconds = s.nextFile;
    chunk->secondsPerFrame = s.spf;
    s.queue->commitWrite();
    s.nextFile += n * s.spf;
    return true;
}

void AudioEngine::workerLoop(Shared &shared)
{
    int idlePolls = 0;
    while (true) {
        uint64_t seen;
        {
            std::lock_guard lock(shared.mutex);
            if (shared.quit)
                break;
            seen = shared.wakeSeq;
        }
        // Read before the pass: when the mixer had taken every command given so far (and done
        // what they do to the queues), this pass sees all the work there is until the next call.
        const uint64_t settled = shared.commandsSettled.load(std::memory_order_acquire);
        const bool allTaken = settled == shared.commandsPushed.load(std::memory_order_acquire);
        bool any = false;
        for (Slot &s : shared.sources)
            any = fillSlot(shared, s) || any;
        if (any) {
            idlePolls = 0;
            continue;
        }
        bool playing = false;
        for (const Slot &s : shared.sources)
            if (s.state.load(std::memory_order_relaxed) == Used &&
                s.playingPub.load(std::memory_order_relaxed)) {
                playing = true;
                break;
            }
        std::unique_lock lock(shared.mutex);
        const auto woken = [&] { return shared.quit || shared.wakeSeq != seen; };
        if (playing) {
            // The mixer drains the queues without a word: look again soon.
            idlePolls = 0;
            shared.wake.wait_for(lock, kPlayingPoll, woken);
        } else if (!allTaken) {
            // Commands the mixer has not taken yet (it pulls every few milliseconds; an output
            // that stopped pulling is asked less and less often).
            shared.wake.wait_for(lock, std::min(kPlayingPoll * (1 << idlePolls), kLongestPoll), woken);
            idlePolls = std::min(idlePolls + 1, 5);
        } else {
            // Nothing plays and nothing is waiting for the mixer: sleep until a control call.
            idlePolls = 0;
            shared.wake.wait(lock, woken);
        }
        shared.wakeups.fetch_add(1, std::memory_order_relaxed);
    }
    // The files are closed here, off the thread that let the engine go.
    for (Slot &s : shared.sources)
        s.decoder.reset();
}
