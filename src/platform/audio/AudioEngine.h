#pragma once

#include "platform/audio/AudioChunkQueue.h"
#include "platform/audio/AudioMeterContext.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// The program's one audio mixer: float32 stereo at a fixed rate, pulled by an output (a device
// sink, or the null sink that pulls on a timer when the machine has no output device).
//
// Sources are audio files. A worker thread opens and decodes them (FFmpeg + libswresample) into
// lock-free chunk queues; the real-time `render` sums the playing sources with their gain ramps
// and feeds each source's meter cell, taking no lock and allocating nothing. Every start, stop and
// gain change is given at an engine time (seconds of output pulled so far), so sources started for
// the same moment stay in step with each other and with a clock derived from `engineTime`.
//
// Control calls are for one thread (the GUI thread); `render` for the output's thread. No control
// call waits for the output: commands the mixer has not taken yet (an output that stalls or has
// stopped) are kept in order and handed over when it pulls again.
//
// The worker sleeps while no source plays and every command has been taken by the mixer; a
// control call wakes it. The destructor returns at once: it tells the worker to end, and the
// worker finishes the step it is in (a slow disk read) on the state it shares with the engine,
// closes its files and ends on its own (a detached thread the program waits for at exit).
class AudioEngine
{
  public:
    using SourceId = int;
    // What the worker decodes a source with: interleaved float32 stereo at an output rate, as
    // AudioFileDecoder does. Used on the worker thread only.
    class Reader
    {
      public:
        virtual ~Reader() = default;
        virtual double duration() const = 0;
        virtual void setOutputRate(int rate) = 0;
        virtual bool seek(double seconds) = 0;
        // Frames read, 0 at the end, -1 on an error.
        virtual int read(float *out, int maxFrames) = 0;
    };
    // Opens a source's file for output at `rate`; null when it cannot be read. Called on the
    // worker thread. The default opens the file with AudioFileDecoder.
    using ReaderFactory = std::function<std::unique_ptr<Reader>(const QString &path, int rate)>;

    // Sources that can exist at once. A slot's decode buffer is allocated on its first use, so
    // the limit costs nothing until that many sources are open.
    static constexpr int kMaxSources = 256;
    static constexpr double kMinRate = 0.5;
    static constexpr double kMaxRate = 2.0;

    explicit AudioEngine(int sampleRate = 48000, ReaderFactory readers = {});
    ~AudioEngine();
    AudioEngine(const AudioEngine &) = delete;
    AudioEngine &operator=(const AudioEngine &) = delete;

    int sampleRate() const { return m_rate; }
    // Seconds of audio the output has pulled: the engine's clock.
    double engineTime() const { return double(m_renderedFrames.load(std::memory_order_acquire)) / m_rate; }

    // A new, paused source on the file (opened by the worker; an unreadable file stays silent).
    // The meter, when given, is fed with the source's level after its gain. -1 when all slots
    // are taken (a removed source's slot is free again once the mixer and the worker let go).
    SourceId addSource(const QString &path, std::shared_ptr<AudioMeterContext> meter = nullptr);
    void removeSource(SourceId id);
    // Gives an existing source another file (reopened by the worker unless it is the same
    // path), paused and cued at its start: a source is reused rather than removed and added.
    void setSourceFile(SourceId id, const QString &path);
    // Commands kept for a mixer that has not pulled them yet.
    int pendingCommands() const { return m_overflowSize.load(std::memory_order_relaxed); }

    // Seeks to fileSeconds and plays from engine time `atEngineSeconds` (a time already past
    // starts at once) at `rate` (varispeed; a rate outside 0.5-2, zero or negative plays
    // nothing). The source stops by itself at `endFileSeconds`.
    void play(SourceId id, double fileSeconds, double atEngineSeconds, double rate = 1.0,
              double endFileSeconds = std::numeric_limits<double>::infinity());
    // Seeks to fileSeconds and stays paused, decoding ahead so a later `resume` starts at once.
    void cue(SourceId id, double fileSeconds,
             double endFileSeconds = std::numeric_limits<double>::infinity());
    // Plays on from where the source stands (after a cue or a pause), without a seek.
    void resume(SourceId id, double atEngineSeconds);
    // Stops at engine time `atEngineSeconds` (now when past) and keeps the position.
    void pause(SourceId id, double atEngineSeconds = 0);
    // Moves the gain linearly to `gain` over `rampSeconds`, starting at `atEngineSeconds` (now when
    // past). A gain that is not finite or negative counts as 0.
    void setGain(SourceId id, double gain, double rampSeconds = 0.0, double atEngineSeconds = 0);

    // What the mixer last reported, for the GUI thread.
    bool isPlaying(SourceId id) const;
    double position(SourceId id) const; // file seconds last heard (or cued)
    double gain(SourceId id) const;
    double fileDuration(SourceId id) const; // 0 until the worker has opened it
    bool failed(SourceId id) const;         // the file could not be opened or decoded
    uint64_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    // How often the worker has woken from a sleep (a wait that ended by a wake or a timeout).
    uint64_t workerWakeups() const;

    // True when the source has `seconds` decoded ahead for its latest seek (or reached its end,
    // or failed). Chunks of an earlier seek are dropped by `render`, so a caller that waits on this
    // while nothing pulls calls render(nullptr, 0) in between.
    bool isBuffered(SourceId id, double seconds) const;

    // Real time: mixes `frames` stereo frames into out (overwritten) and advances the clock.
    void render(float *out, int frames);

  private:
    struct Slot;
    struct Shared;
    struct Command {
        enum Type : uint8_t { None, Add, Start, Stop, Gain, Remove } type = None;
        int slot = 0;
        uint32_t epoch = 0;
        int64_t frame = 0;
        float gain = 0;
        int64_t rampFrames = 0;
    };
    static constexpr int kCommands = 1024;

    static int slotIndex(SourceId id) { return id & 0xff; }
    Slot *slotFor(SourceId id) const;
    int64_t frameAt(double engineSeconds) const;
    void request(Slot &s, double fileSeconds, double rate, double endFileSeconds);
    static void requestLocked(Slot &s, double fileSeconds, double rate, double endFileSeconds);
    // Queues a command for the mixer and, unless it only changes a gain, wakes the worker.
    void push(const Command &c);
    void wakeWorker();
    void applyCommands();
    void applyCommand(const Command &c, int64_t now);
    static void workerLoop(Shared &shared);
    static void quit(Shared &shared); // tells the worker to end; any thread
    static bool fillSlot(Shared &shared, Slot &s);

    const int m_rate;
    // Everything the worker touches: the slots, the lock and the counters it sleeps by. The
    // worker holds a share, so it may outlive the engine.
    std::shared_ptr<Shared> m_shared;
    std::array<Slot, kMaxSources> &m_slots; // m_shared's sources
    std::array<Command, kCommands> m_commands;
    std::atomic<uint32_t> m_cmdWrite{0};
    std::atomic<uint32_t> m_cmdRead{0};
    // Commands that found the ring full, in order, newer than everything in the ring. Guarded by
    // m_overflowBusy: the GUI thread waits on it only while the mixer moves them over (the mixer
    // never waits: it tries and leaves them for its next block). Capacity is kept, so the mixer
    // never frees memory.
    std::vector<Command> m_overflow;
    std::atomic<bool> m_overflowBusy{false};
    std::atomic<int> m_overflowSize{0};
    std::atomic<int64_t> m_renderedFrames{0};
    std::atomic<uint64_t> m_underruns{0};
    uint64_t m_commandsPushed = 0;  // GUI thread
    uint64_t m_commandsApplied = 0; // render
};
