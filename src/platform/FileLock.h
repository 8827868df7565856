#pragma once

#include <QString>

// An advisory lock between processes on one file that several programs replace whole (a
// store's JSON document): the lock file "<file>.lock" beside it, held with flock(LOCK_EX). A
// program holds it from the moment it compares the file with the one it last read until its
// rename has replaced the file, so another program's compare and replace never fall in
// between; a tool that reads, decides and writes in one go holds it the whole while. Never
// held across a wait on the user.
//
// The lock belongs to the process: a thread that asks for a lock its process holds already
// gets it at once (a tool holds the lock of a file its writer thread then writes), and the lock
// is let go when the last holder in the process lets go. Threads of one process order their own
// work on a file by other means (one writer per file). A child made by fork() shares the locks
// its parent held at the fork until it execs.
//
// The lock file is removed as the lock is let go; one left by a program that was killed (the
// kernel let go of its lock) is taken over. A lock that cannot be had (its folder is missing or
// read-only, the name is taken by something that is not a regular file) is not held: isHeld()
// is false, error() says why, and the caller goes on without it (its write then fails or works
// as it would have alone).
//
// Blocks while another process holds the lock; any thread. Not copyable; movable.
class FileLock
{
  public:
    // Whether a missing folder of the lock file is made (a program's own settings folder) or
    // leaves the lock unheld (an event folder that went away must not come back).
    enum class Folder { mustExist, create };

    FileLock() = default;
    explicit FileLock(const QString &file, Folder folder = Folder::mustExist);
    ~FileLock();
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool isHeld() const { return !m_lockPath.isEmpty(); }
    // Why the lock is not held (the step and the system's reason); empty while held.
    QString error() const { return m_error; }
    // Lets go now (the destructor does otherwise).
    void release();

    // "<file>.lock".
    static QString lockPathOf(const QString &file);

  private:
    QString m_lockPath; // set while held
    QString m_error;
};
