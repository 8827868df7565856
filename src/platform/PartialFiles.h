#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// The hidden file an output is written under until it is complete: ".NAME.partial-XXXXXX" in the
// destination's folder (the same file system, so the finished file is renamed into place), six
// letters or digits making it unique. Its writer holds an exclusive lock on it (flock) for as
// long as it writes, so the lock is let go when the writer ends, however it ends.
//
// A writer killed outright (SIGKILL, a power cut) leaves its partial behind. The next output to
// the same destination removes such leftovers: a partial of that destination's name is stale
// when it is a regular file of this user (not a link), no writer holds its lock, and it was last
// changed at least kStaleAfter ago. The lock tells a live writer, in any process, from one that
// is gone; the age covers the moment between a partial's creation and its lock (and a partial
// another program just renamed into place). Files of other names and of other users stay.
//
// Blocks on the file system; any thread.
namespace partialfiles
{

inline constexpr std::chrono::seconds kStaleAfter{60};

struct Created {
    int fd = -1;     // open for writing, locked; -1 on failure
    QByteArray path; // the partial's path (encoded)
    int error = 0;   // errno when it failed
};

// Creates and locks a new partial for `destination` (an absolute path): mode 0666 less the umask.
Created create(const QString &destination);

// Whether `fileName` is a partial's name for the destination named `destinationName` (bytes,
// as the file system holds them).
bool isPartialName(const QByteArray &fileName, const QByteArray &destinationName);

// Removes the stale partials of `destination` (above); answers how many were removed.
int removeStale(const QString &destination,
                std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace partialfiles
