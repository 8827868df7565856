#pragma once

#include "platform/FileLock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Writes whole files off the caller's thread, one file after another on one thread of its own,
// so a store that must save "at once" keeps its new value in memory and hands the bytes here
// instead of waiting on a slow disk.
//
// Per file, writes land in the order they were submitted. A write submitted while an earlier
// one of the same file still waits replaces that one's bytes (a burst of edits costs one
// write); a write already under way is never interrupted, the newer bytes follow it. Files are
// served in the order their first waiting write arrived.
//
// Reads: pendingBytes() answers the bytes a file is about to receive (waiting or being written),
// so a reader that finds them never sees an older file on disk; bytes not made yet are made for
// it on the reader's thread.
//
// Failures: a job's `done` learns the outcome of the write that carried its bytes (a coalesced
// job learns that of the write that replaced it). flush() and writeNow() return it. A file whose
// last write failed stays failed (flush() says so) until a later write of it succeeds.
//
// Thread-safe: every member may be called from any thread. `prepare` and the write function run
// on the writer's thread; `done` runs there too, after the write, outside the writer's lock, so a
// receiver on another thread is reached through a binding made on its own thread
// (guarded::bind). writeNow() and the flushes wait on the writer's thread, so they must not be
// called from a `prepare` or a `done`. The destructor writes whatever still waits, then joins
// its thread.
class OrderedFileWriter
{
  public:
    // Replaces the file at `path` by `bytes` whole; true when the new file is in place.
    using WriteFunction = std::function<bool(const QString &path, const QByteArray &bytes)>;

    // Makes a file's bytes; nullopt when they cannot be made (the write then fails). Runs on the
    // writer's thread, or on a reader's in pendingBytes(); must be safe on any thread.
    using Encode = std::function<std::optional<QByteArray>()>;

    struct Job {
        QString path;
        QByteArray bytes;
        // Runs just before the write (on the writer's thread); false fails the write without
        // writing. It may read the bytes about to be written (bytesToWrite) and put others in
        // their place (replaceBytes): a file another program changed meanwhile is merged here,
        // where the check and the write follow each other on one thread. A job coalesced into a
        // waiting one keeps that one's step when it has one, so a one-time step (moving a damaged
        // file aside) is not lost in a burst.
        std::function<bool()> prepare{};
        std::function<void(bool written)> done{};
        // Runs (like `done`, before it) when the write that carried these bytes failed, with the
        // system's reason.
        std::function<void(const QString &reason)> failed{};
        // When set, the bytes are made by it instead, at the write (a large record is encoded off
        // the thread that saves it; of a burst only the newest is ever encoded).
        Encode encode{};
        // When set, the file's lock between processes (FileLock, with this rule for its folder)
        // is held from before `prepare` until the write has replaced the file, so another
        // program's compare and replace of the file cannot fall between this job's. A burst
        // keeps it when any of its jobs set it.
        std::optional<FileLock::Folder> lock{};
    };

    // `write` defaults to writeAtomically; benchmarks and tests pass a slow or failing one.
    explicit OrderedFileWriter(WriteFunction write = {});
    ~OrderedFileWriter();
    OrderedFileWriter(const OrderedFileWriter &) = delete;
    OrderedFileWriter &operator=(const OrderedFileWriter &) = delete;

    // The process-wide writer the application's stores share, so every file has one writer.
    static const std::shared_ptr<OrderedFileWriter> &shared();

    // Queues the job; returns at once.
    void submit(Job job);
    // Queues the job and waits until the write that carries its bytes has ended; its outcome.
    bool writeNow(Job job);

    // The bytes waiting for or being written to `path` (the newest), else nullopt.
    std::optional<QByteArray> pendingBytes(const QString &path) const;
    // Waits until everything submitted for `path` so far is written. False when the file's last
    // write failed.
    bool flush(const QString &path);
    // Waits until everything submitted so far is written. False when the last write of any file
    // failed.
    bool flushAll();

    // A file whose last write failed (a later write of it that works mends it), and why.
    struct FailedWrite {
        QString path;
        QString reason;
    };
    // The files whose last ended write failed, in path order (a tool reports them before it exits).
    std::vector<FailedWrite> failedWrites() const;

    // Total writes performed (a coalesced burst counts once), for tests and benchmarks.
    uint64_t writeCount() const;

    // The default write: a temporary file beside the target, every byte of it checked to have
    // reached the disk, that replaces the target only then (atomicfile::replace); on failure the
    // old file stays as it was and the system's reason goes to setFailureReason.
    static bool writeAtomically(const QString &path, const QByteArray &bytes);
    // A write function (or a `prepare`) that fails says why here, on the writer's thread; the
    // reason goes to the failed jobs' `failed`. Without one the reason is a general text.
    static void setFailureReason(const QString &reason);
    // Inside a `prepare`: the bytes the write is about to put in the file, and a way to write
    // others instead (readers of pendingBytes() see those from then on).
    static const QByteArray &bytesToWrite();
    static void replaceBytes(QByteArray bytes);

  private:
    struct State;
    std::unique_ptr<State> m_state;
};
