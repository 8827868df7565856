#include "platform/OrderedFileWriter.h"

#include "platform/AppPools.h"
#include "platform/AtomicFile.h"
#include "platform/ThreadPriority.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// The reason of the write under way on this writer thread, set by whatever failed.
thread_local QString t_failureReason;
// The bytes of the write under way while its `prepare` runs, and what the step put in their place.
thread_local const QByteArray *t_bytesToWrite = nullptr;
thread_local std::optional<QByteArray> t_replacement;

struct WriterFileEntry {
    // The next write of the file, with every job coalesced into it.
    std::optional<OrderedFileWriter::Job> waiting;
    std::vector<std::function<void(bool)>> waitingDones;
    std::vector<std::function<void(const QString &)>> waitingFaileds;
    uint64_t waitingSeq = 0;
    // The write under way.
    bool inFlight = false;
    QByteArray inFlightBytes;
    OrderedFileWriter::Encode inFlightEncode; // set while the bytes under way are being made
    uint64_t inFlightSeq = 0;
    // The last write that ended.
    uint64_t doneSeq = 0;
    bool lastOk = true;
    QString lastReason; // why the last write failed
};

} // namespace

struct OrderedFileWriter::State {
    WriteFunction write;

    mutable std::mutex mutex;
    // Guarded by mutex: everything below up to the thread.
    std::condition_variable workAvailable;
    std::condition_variable writeEnded;
    // An entry lives while the file has a write waiting or under way, or its last write failed;
    // std::map keeps references stable while the worker writes without the lock.
    std::map<QString, WriterFileEntry> files;
    std::deque<QString> order; // files with a waiting write, by the arrival of that write
    uint64_t nextSeq = 0;
    int inFlight = 0;
    uint64_t writes = 0;
    bool stopping = false;
    bool started = false;

    // A thread of its own by design: it lives as long as the writer, which orders every write on it.
    std::thread thread; // started with the first job; joined by the destructor

    uint64_t enqueue(Job job)
    {
        std::unique_lock lock(mutex);
        const uint64_t seq = ++nextSeq;
        WriterFileEntry &entry = files[job.path];
        if (entry.waiting) {
            entry.waiting->bytes = std::move(job.bytes);
            entry.waiting->encode = std::move(job.encode);
            if (!entry.waiting->prepare)
                entry.waiting->prepare = std::move(job.prepare);
            if (!entry.waiting->lock)
                entry.waiting->lock = job.lock;
        } else {
            entry.waiting =
                Job{job.path, std::move(job.bytes), std::move(job.prepare), {}, {}, std::move(job.encode),
                    job.lock};
            order.push_back(job.path);
        }
        if (job.done)
            entry.waitingDones.push_back(std::move(job.done));
        if (job.failed)
            entry.waitingFaileds.push_back(std::move(job.failed));
        entry.waitingSeq = seq;
        if (!started) {
            started = true;
            thread = std::thread([this] {
                // Background work, as the worker pool's: a record of megabytes encoded and
                // written leaves the processor to the GUI thread first.
                threadpriority::lowerCurrentThread(AppPools::kNiceness);
                run();
            });
        }
        workAvailable.notify_one();
        return seq;
    }

    // Waits until the file's writes up to `seq` have ended; whether the last of them worked.
    bool waitFor(const QString &path, uint64_t seq)
    {
        std::unique_lock lock(mutex);
        writeEnded.wait(lock, [&] {
            const auto it = files.find(path);
            return it == files.end() || it->second.doneSeq >= seq;
        });
        const auto it = files.find(path);
        return it == files.end() || it->second.lastOk;
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            workAvailable.wait(lock, [&] { return !order.empty() || stopping; });
            if (order.empty())
                return; // stopping, and nothing left to write
            const QString path = order.front();
            order.pop_front();
            WriterFileEntry &entry = files[path];
            Job job = std::move(*entry.waiting);
            entry.waiting.reset();
            std::vector<std::function<void(bool)>> dones = std::move(entry.waitingDones);
            entry.waitingDones.clear();
            std::vector<std::function<void(const QString &)>> faileds = std::move(entry.waitingFaileds);
            entry.waitingFaileds.clear();
            entry.inFlight = true;
            entry.inFlightBytes = job.bytes;
            entry.inFlightEncode = job.encode;
            entry.inFlightSeq = entry.waitingSeq;
            ++inFlight;

            lock.unlock();
            t_failureReason.clear();
            std::optional<QByteArray> bytes = job.bytes;
            if (job.encode) {
                bytes = job.encode();
                if (!bytes)
                    t_failureReason = QStringLiteral("the record could not be encoded");
                lock.lock();
                entry.inFlightBytes = bytes.value_or(QByteArray());
                Encode made = std::move(entry.inFlightEncode);
                entry.inFlightEncode = {};
                lock.unlock();
            }
            // Held from the compare in `prepare` until the rename has replaced the file.
            std::optional<FileLock> held;
            if (bytes && job.lock)
                held.emplace(path, *job.lock);
            bool prepared = bytes.has_value();
            if (bytes && job.prepare) {
                t_bytesToWrite = &*bytes;
                t_replacement.reset();
                prepared = job.prepare();
                t_bytesToWrite = nullptr;
                if (t_replacement) {
                    bytes = std::move(t_replacement);
                    t_replacement.reset();
                    lock.lock();
                    entry.inFlightBytes = *bytes;
                    lock.unlock();
                }
            }
            const bool ok = prepared && write(path, *bytes);
            held.reset();
            // The write's callbacks run before anyone waiting for it is woken: a flush that
            // returns has seen them.
            const QString reason = ok ? QString()
                                   : t_failureReason.isEmpty()
                                       ? QStringLiteral("the file could not be written")
                                       : t_failureReason;
            if (!ok) {
                for (const auto &failed : faileds)
                    failed(reason);
            }
            for (const auto &done : dones)
                done(ok);
            lock.lock();

            ++writes;
            --inFlight;
            entry.inFlight = false;
            QByteArray written = std::move(entry.inFlightBytes);
            entry.inFlightBytes.clear();
            entry.doneSeq = entry.inFlightSeq;
            entry.lastOk = ok;
            entry.lastReason = reason;
            if (ok && !entry.waiting)
                files.erase(path);
            writeEnded.notify_all();
            // What the write held (megabytes of bytes, the record its encoder shares, whatever
            // its callbacks captured) is let go without the lock: the thread that saves waits
            // for the lock, and this thread runs below it, so a slow release under the lock
            // would hold that thread up for as long as others keep this one off the processor.
            lock.unlock();
            written = QByteArray();
            bytes.reset();
            job = Job{};
            dones.clear();
            faileds.clear();
            lock.lock();
        }
    }
};

OrderedFileWriter::OrderedFileWriter(WriteFunction write) : m_state(std::make_unique<State>())
{
    m_state->write = write ? std::move(write) : WriteFunction(&OrderedFileWriter::writeAtomically);
}

OrderedFileWriter::~OrderedFileWriter()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->workAvailable.notify_one();
    }
    if (m_state->thread.joinable())
        m_state->thread.join();
}

const std::shared_ptr<OrderedFileWriter> &OrderedFileWriter::shared()
{
    static const std::shared_ptr<OrderedFileWriter> instance = std::make_shared<OrderedFileWriter>();
    return instance;
}

void OrderedFileWriter::submit(Job job)
{
    m_state->enqueue(std::move(job));
}

bool OrderedFileWriter::writeNow(Job job)
{
    const QString path = job.path;
    const uint64_t seq = m_state->enqueue(std::move(job));
    return m_state->waitFor(path, seq);
}

std::optional<QByteArray> OrderedFileWriter::pendingBytes(const QString &path) const
{
    Encode encode;
    {
        std::lock_guard lock(m_state->mutex);
        const auto it = m_state->files.find(path);
        if (it == m_state->files.end())
            return std::nullopt;
        const WriterFileEntry &entry = it->second;
        if (entry.waiting && !entry.waiting->encode)
            return entry.waiting->bytes;
        if (entry.waiting)
            encode = entry.waiting->encode;
        else if (entry.inFlight && !entry.inFlightEncode)
            return entry.inFlightBytes;
        else if (entry.inFlight)
            encode = entry.inFlightEncode;
        else
            return std::nullopt;
    }
    // Made here, outside the lock: the writer goes on meanwhile.
    return encode();
}

bool OrderedFileWriter::flush(const QString &path)
{
    uint64_t seq = 0;
    {
        std::lock_guard lock(m_state->mutex);
        const auto it = m_state->files.find(path);
        if (it == m_state->files.end())
            return true;
        const WriterFileEntry &entry = it->second;
        seq = entry.waiting ? entry.waitingSeq : entry.inFlight ? entry.inFlightSeq : entry.doneSeq;
    }
    return m_state->waitFor(path, seq);
}

bool OrderedFileWriter::flushAll()
{
    std::unique_lock lock(m_state->mutex);
    m_state->writeEnded.wait(lock, [&] { return m_state->order.empty() && m_state->inFlight == 0; });
    for (const auto &[path, entry] : m_state->files)
        if (!entry.lastOk)
            return false;
    return true;
}

std::vector<OrderedFileWriter::FailedWrite> OrderedFileWriter::failedWrites() const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<FailedWrite> failed;
    for (const auto &[path, entry] : m_state->files)
        if (!entry.lastOk && entry.doneSeq > 0)
            failed.push_back({path, entry.lastReason});
    return failed;
}

uint64_t OrderedFileWriter::writeCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->writes;
}

void OrderedFileWriter::setFailureReason(const QString &reason)
{
    t_failureReason = reason;
}

const QByteArray &OrderedFileWriter::bytesToWrite()
{
    static const QByteArray none;
    return t_bytesToWrite ? *t_bytesToWrite : none;
}

void OrderedFileWriter::replaceBytes(QByteArray bytes)
{
    t_replacement = std::move(bytes);
}

bool OrderedFileWriter::writeAtomically(const QString &path, const QByteArray &bytes)
{
    QString reason;
    if (atomicfile::replace(path, bytes, &reason))
        return true;
    setFailureReason(reason);
    return false;
}
