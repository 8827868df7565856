#pragma once

#include "platform/crypt/CameraFile.h"

#include <QString>
#include <QStringList>

#include <vector>

class ClipKeyStore;
class QThreadPool;

// What the camera files of one event folder say about the cars' encryption (software 2026.20 and
// later): how many camera files there are, how many the car encrypted, and which of those cannot
// be played here and why (no key on this computer, a key that does not open the file, a header
// that cannot be read). A plain value, copied freely between threads.
struct EventEncryption {
    // One camera file as looked at.
    struct File {
        QString path;
        CameraFile::State state = CameraFile::State::plain;
    };

    int cameraFiles = 0;
    int encrypted = 0;  // locked, wrong key, broken and unlocked together
    int locked = 0;     // no key on this computer
    int wrongKey = 0;   // the key held does not open the file
    int broken = 0;     // the header or pages cannot be read
    int unreadable = 0; // cannot be opened at all (gone, not a regular file)
    QStringList lockedFiles;
    QStringList wrongKeyFiles;
    QStringList brokenFiles;

    // Files the car encrypted that no key held here opens: the event needs "Unlock…".
    bool needsKeys() const { return locked + wrongKey > 0; }
    // Files of the event that open: plain files and encrypted ones whose key opens them.
    int playable() const { return cameraFiles - locked - wrongKey - broken - unreadable; }

    friend bool operator==(const EventEncryption &, const EventEncryption &) = default;

    // The summary of files looked at (a pure function).
    static EventEncryption summarize(const std::vector<File> &files);

    // Looks at every camera file of the event folder (CameraSources::resolve): the header of each,
    // and for a file whose key is held, whether the key opens its first page. Reads a few pages
    // per file at most and blocks on the disk: a worker's job. The files are looked at on the
    // calling thread and, given a pool, on up to `helpers` (none when below 1) idle threads of it at once
    // (fanout::run), each taking the next file left; the summary is the same however many there
    // are. Thread-safe.
    static EventEncryption examine(const QString &eventFolder, const ClipKeyStore &keys,
                                   QThreadPool *pool = nullptr, int helpers = 0);
};
