/*
 * Runs one microphone recording on pool jobs that all hold the same shared state, so the recorder
 * can be destroyed while they run. start() sets the state to starting, and a job opens the
 * backend, creates the writer on the claimed file's descriptor and calls run() with a data
 * callback that writes and an error callback. stop(), the error callback or the destructor moves
 * the state to finishing under the lock and queues the final job. That job, finishRecording(),
 * stops the capture, finishes the writer, removes or measures the file and calls done once. The
 * state machine is idle → starting → recording → finishing → idle.
 */
#include "platform/audio/VoiceRecorder.h"

#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/AudioPcmReader.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

// Everything a recording's workers touch lives here, shared with them, so the recorder itself
// may go while they run.
struct VoiceRecorder::Shared {
    // Shared because pool jobs call open(), run() and stop() on it, and inputDeviceCheck()'s
    // function uses it, after the recorder may be gone.
    std::shared_ptr<AudioCaptureBackend> backend;
    QThreadPool *pool = nullptr; // where every job of the recording runs
    std::mutex lock;             // guards the fields below
    // Whoever moves the state out of recording into finishing, under the lock, is the one that
    // queues the closing job. A second stop() or a late error callback then finds finishing and
    // does nothing.
    enum class State { idle, starting, recording, finishing } state = State::idle;
    // Set by stop() or the destructor while starting. The starting job checks it before creating
    // the writer, after creating it, and once the capture runs.
    bool stopRequested = false;
    std::optional<ClaimedFile> file;
    std::unique_ptr<AudioFileWriter> writer;
    // Only the first failure is kept: the data callback stops writing once this is set, and later
    // reasons are dropped.
    QString failure;                  // the first failure part-way
    // Cleared by the destructor, so a job that finishes later reports to no one.
    std::function<void(Result)> done; // posted to the owner's thread
    uint64_t generation = 0;
};

namespace
{
// Reads the finished file back. It gives 0 when the file cannot be opened as audio.
double readableSeconds(const QString &path)
{
    std::unique_ptr<AudioPcmReader> reader = AudioPcmReader::open(path);
    return reader ? reader->duration() : 0;
}
} // namespace

// The backend may be null. start() then refuses and hasInputDevice() answers false.
VoiceRecorder::VoiceRecorder(std::unique_ptr<AudioCaptureBackend> backend, QThreadPool &pool, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->backend = std::move(backend);
    m_shared->pool = &pool;
}

// In starting, only stopRequested is set; the starting job then cancels and deletes the file, with
// done already cleared. In recording, a job of its own is queued that finishes the writer without
// removing the file and without reporting.
VoiceRecorder::~VoiceRecorder()
{
    {
        // A recording still running is ended by its worker; nobody hears of it.
        std::lock_guard<std::mutex> g(m_shared->lock);
        m_shared->done = nullptr;
        if (m_shared->state == Shared::State::recording || m_shared->state == Shared::State::starting) {
            m_shared->stopRequested = true;
            if (m_shared->state == Shared::State::recording) {
                m_shared->state = Shared::State::finishing;
                auto shared = m_shared;
                shared->pool->start(handover::carry([shared] {
                    shared->backend->stop();
                    std::lock_guard<std::mutex> g2(shared->lock);
                    if (shared->writer)
                        shared->writer->finish();
                    shared->writer.reset();
                    shared->file.reset();
                    shared->state = Shared::State::idle;
                }));
            }
        }
    }
    // The capture's teardown stops its device and waits for its thread: the last share of the
    // state is let go on a worker, this one or the recording's.
    QThreadPool &pool = *m_shared->pool;
    // The pool reference is taken before this move, which empties m_shared. If no other job holds
    // a share, the state is freed on this worker.
    pool.start(handover::carry([shared = std::move(m_shared)]() mutable { shared.reset(); }));
}

bool VoiceRecorder::hasInputDevice() const
{
    return m_shared->backend && m_shared->backend->hasInputDevice();
}

std::function<bool()> VoiceRecorder::inputDeviceCheck() const
{
    // Captures a share of the state, so the function stays usable after the recorder is destroyed.
    return [shared = m_shared] { return shared->backend && shared->backend->hasInputDevice(); };
}

bool VoiceRecorder::isActive() const
{
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->state != Shared::State::idle;
}

bool VoiceRecorder::start(ClaimedFile file, std::function<void(Result)> done)
{
    auto shared = m_shared;
    {
        std::lock_guard<std::mutex> g(shared->lock);
        if (shared->state != Shared::State::idle || !shared->backend)
            return false;
        // Set before the lock is released, so a second start() at the same time returns false.
        shared->state = Shared::State::starting;
        shared->stopRequested = false;
        shared->failure.clear();
        shared->file.emplace(std::move(file));
        shared->done = guarded::bind<Result>(this, std::move(done));
        ++shared->generation;
    }

    // finish runs finishRecording() on whichever thread calls it. removeFile is true for start
    // failures and cancels, false once the capture ran.
    auto finish = [shared](bool removeFile, Result r) { finishRecording(shared, removeFile, std::move(r)); };

    shared->pool->start(handover::carry([shared, finish] {
        AudioCaptureBackend::Format format;
        QString error;
        const bool opened = shared->backend->open(&format, &error);
        if (!opened) {
            Result r;
            // A backend that gives no reason gets a generic one. The claimed file is deleted
            // because nothing was recorded.
            r.error = error.isEmpty() ? QStringLiteral("Cannot access microphone.") : error;
            finish(true, r);
            return;
        }
        {
            std::lock_guard<std::mutex> g(shared->lock);
            // A stop that came during open() skips creating the writer, and the check below
            // cancels.
            if (!shared->stopRequested) {
                AudioFileWriter::Settings s;
                // The encoder takes only its own rates; a device at another rate is an error
                // here rather than a silently wrong file.
                s.sampleRate = format.sampleRate;
                // The writer gets 1 or 2 channels: a 6-channel device is written as 2, and a
                // reported 0 as 1.
                s.channels = std::clamp(format.channels, 1, 2);
                QString why;
                shared->writer = AudioFileWriter::create(shared->file->takeFd(), s, &why);
                if (!shared->writer)
                    error = why.isEmpty() ? QStringLiteral("Cannot configure audio output.") : why;
            }
        }
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> g(shared->lock);
            // Checked again after the writer was made, because stop() can land between the two
            // locks. A cancel wins over a writer error: r.error is left empty.
            cancelled = shared->stopRequested;
        }
        if (cancelled || !error.isEmpty()) {
            Result r;
            r.cancelled = cancelled;
            r.error = cancelled ? QString() : error;
            finish(true, r);
            return;
        }
        // The state becomes recording only after run() returns, so an error callback that fires
        // before then sees starting and is ignored.
        shared->backend->run(
            [shared](const float *data, int frames) {
                std::lock_guard<std::mutex> g(shared->lock);
                // Runs under the lock on every delivery. After the first write failure nothing
                // more is written, and the reason is reported only when the recording ends.
                if (shared->writer && shared->failure.isEmpty() && !shared->writer->write(data, frames))
                    shared->failure = shared->writer->errorString();
            },
            [shared, finish](const QString &reason) {
                {
                    std::lock_guard<std::mutex> g(shared->lock);
                    // Ignored when stop() or the destructor already began finishing, or when the
                    // capture has not yet been marked recording.
                    if (shared->state != Shared::State::recording)
                        return;
                    shared->state = Shared::State::finishing;
                    if (shared->failure.isEmpty())
                        shared->failure = reason;
                }
                // Not on the capture's own thread: stop() waits for that thread.
                shared->pool->start([finish] {
                    Result r;
                    r.started = true;
                    // started and removeFile false: the part written so far is kept, with the
                    // failure as its error.
                    finish(false, r);
                });
            });
        bool stopNow = false;
        {
            std::lock_guard<std::mutex> g(shared->lock);
            if (shared->state == Shared::State::starting) {
                shared->state = Shared::State::recording;
                // stopRequested is read in the same lock as the move to recording, so a stop()
                // during run() is not lost.
                stopNow = shared->stopRequested;
                if (stopNow)
                    shared->state = Shared::State::finishing;
            }
        }
        if (stopNow) {
            // Stop came while the capture started: nothing of the take is wanted.
            Result r;
            r.cancelled = true;
            finish(true, r);
        }
    }));
    return true;
}

void VoiceRecorder::stop()
{
    auto shared = m_shared;
    std::lock_guard<std::mutex> g(shared->lock);
    // While starting there is nothing to close yet, so the starting job handles the cancel.
    if (shared->state == Shared::State::starting) {
        shared->stopRequested = true; // the starting worker cancels
        return;
    }
    if (shared->state != Shared::State::recording)
        return;
    // Set under the lock before the job is queued, so only one closing job is queued per
    // recording.
    shared->state = Shared::State::finishing;
    shared->pool->start(handover::carry([shared] {
        Result r;
        r.started = true;
        finishRecording(shared, false, r);
    }));
}

void VoiceRecorder::finishRecording(const std::shared_ptr<Shared> &shared, bool removeFile, Result r)
{
    // Called before the lock is taken: stop() waits for the capture thread, and that thread's data
    // callback takes the same lock.
    shared->backend->stop();
    std::function<void(Result)> done;
    std::optional<ClaimedFile> file;
    {
        std::lock_guard<std::mutex> g(shared->lock);
        // A finish() failure is recorded only when nothing failed earlier and the take is not
        // cancelled.
        if (shared->writer && !shared->writer->finish() && shared->failure.isEmpty() && !r.cancelled)
            shared->failure = shared->writer->errorString();
        shared->writer.reset();
        if (!shared->failure.isEmpty())
            r.error = shared->failure;
        // The file and done are moved out under the lock and used after it is released, so file
        // removal, reading back and the report run unlocked.
        file = std::move(shared->file);
        shared->file.reset();
        done = std::move(shared->done);
        shared->done = nullptr;
        shared->state = Shared::State::idle;
    }
    if (file) {
        r.path = file->path();
        r.fileName = file->fileName();
        // Start failures and cancels delete the claimed file. A take that ran is read back for its
        // duration, 0 when it cannot be read.
        if (removeFile)
            file->remove();
        else
            r.duration = readableSeconds(r.path);
    }
    if (done)
        done(r);
}
