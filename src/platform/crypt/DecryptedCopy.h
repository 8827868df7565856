#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

class ClipKeyStore;

// "Save Decrypted Copies…": plain copies of event folders whose camera files the car encrypted.
//
// For each event folder given, a folder of the same name is made in the destination, holding its
// camera files (*.mp4) as plain MP4 files under the same names (encrypted ones decrypted through
// their keys, plain ones copied as they are) and the event's other files (event.json, the
// thumbnail, the sidecar) copied as they are. Only the regular files directly in the event folder
// are copied; links and subfolders are not. The event folders themselves are only read.
//
// Nothing is replaced: an event's folder that already exists in the destination is refused by
// name, and so is a destination that is an event folder or lies inside one. Every problem found
// before writing (a missing or wrong key, a damaged or cut-short file, a file that cannot be
// read) stops the whole save with a message naming the file, before anything is written. Each file
// is written under a hidden partial name beside its own (every byte checked, the data synced)
// and renamed into place without replacing anything. A failure or a cancel while writing removes
// the event folder being written (only what this save made in it); the events finished before it
// stay. An event's files are written a few at a time, each read and written in chunks of
// kChunkBytes whatever its size, its bytes handed to the disk every kWritebackBytes as they are
// written (so the sync that ends a file waits only for the last of them).
//
// Blocks on the disk for as long as the copy takes: run it on a worker (or in a tool). Thread-safe.
class DecryptedCopy
{
  public:
    // A chunk stays in the processor's cache from its read through its decryption to its write:
    // copying megabyte chunks into the page cache ran at a fraction of the speed.
    static constexpr size_t kChunkBytes = size_t(256) << 10;
    static constexpr uint64_t kWritebackBytes = uint64_t(8) << 20;

    struct Options {
        // Set from any thread to stop soon (between chunks).
        const std::atomic<bool> *cancel = nullptr;
        // Called after each chunk with the bytes written so far and the bytes of every file to
        // write, on one of the copying threads at a time; keep it cheap.
        std::function<void(int64_t done, int64_t total)> progress;
    };

    struct Result {
        QString error; // empty unless failed; names the file or folder
        bool cancelled = false;
        QStringList written; // the event folders made, complete, in order
        int files = 0;       // files written
        int64_t bytesWritten = 0;
        bool ok() const { return error.isEmpty() && !cancelled; }
    };

    // Saves the copies into `destination` (made when missing), the keys read from `keys`.
    static Result save(const QStringList &eventFolders, const QString &destination, const ClipKeyStore &keys,
                       const Options &options);
    // The same with the user's key store (ClipKeyStore::shared()).
    static Result save(const QStringList &eventFolders, const QString &destination, const Options &options);
};
