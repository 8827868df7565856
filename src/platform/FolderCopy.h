#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

// Copies a folder tree: folders and regular files only. Symbolic links are never followed (nor
// copied), and other special files (pipes, sockets, devices) are skipped; each counts in
// `skippedItems`. Every copied item keeps its permission bits, its access and modification
// times and its "user." extended attributes (where the target file system takes them). File
// data goes through copy_file_range(2), so the kernel copies without passing the bytes through
// this process; read/write takes over where that call does not work.
//
// The copy is made under a unique hidden temporary name beside the target and renamed to the
// target only when complete, so the target name never holds a partial copy. A failed or
// cancelled copy removes that temporary folder and nothing else.
//
// Thread-safe: a call works on its own paths; run it on a worker thread (it blocks for as long
// as the copy takes).
class FolderCopy
{
  public:
    struct Options {
        // Set from any thread to stop the copy soon (between chunks of a few MiB).
        const std::atomic<bool> *cancel = nullptr;
        // Called on the copying thread with the bytes copied so far and the total bytes of the
        // regular files to copy; keep it cheap.
        std::function<void(int64_t done, int64_t total)> progress;
        // Off: read/write only (to compare the two ways).
        bool useCopyFileRange = true;
    };

    struct Result {
        QString error; // empty unless failed; names the item that failed
        bool cancelled = false;
        int64_t bytesCopied = 0;
        int skippedItems = 0;
        bool ok() const { return error.isEmpty() && !cancelled; }
    };

    // Copies the folder `source` to `target`, which must not exist. Refused when the target is
    // the source or lies inside it, or when the source is not a real folder.
    static Result copyFolder(const QString &source, const QString &target, const Options &options);
    static Result copyFolder(const QString &source, const QString &target);

    // Is `path` the folder `folder` or inside it (by standardized paths and, where both exist,
    // by the real paths behind any links)?
    static bool isSameOrInside(const QString &path, const QString &folder);

    // Removes a tree this program made (links are removed, never followed); true when gone.
    static bool removeTree(const QString &path);
};
