#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The video files of an event folder that its still pictures come from, and the diagnostic
// lines the picture makers print. Pure functions apart from the folder listing; thread-safe.

// One diagnostic line (without line feed). The library prints them on standard output;
// developer tools send them elsewhere.
using LogLine = std::function<void(const QString &line)>;
// Writes the line and a line feed to standard output in one call, so lines of concurrent
// workers do not interleave.
void printLogLine(const QString &line);
// Passes each distinct line on to `log` the first time it comes and drops its repeats; the copies
// of the sink share one memory of the lines passed (they are kept, a line each). Thread-safe.
// For a maker that is asked again and again for the same picture.
LogLine eachLineOnce(LogLine log);

// The names of the folder's direct entries that are not hidden (not starting with "."), in
// no particular order; nullopt when the folder cannot be listed.
std::optional<QStringList> listVisibleEntries(const QString &folder);

// The entries whose extension, lower-cased, is "mp4".
QStringList mp4Files(const QStringList &names);

// The front-camera MP4 files (name, lower-cased, contains "front") in the program's plain name
// order; when there are none, every MP4 file in that order. Empty when there is no MP4 file.
QStringList frontCameraCandidates(const QStringList &names);
