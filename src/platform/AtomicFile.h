#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Replacing a whole file so that it is either the old file or the new one, never something in
// between, and never an empty or cut-short file reported as written.
//
// The bytes go to a temporary file made beside the target (O_CREAT|O_EXCL, so no other file is
// ever written through), every byte of them is checked to have reached it (short writes are
// continued, interrupted ones retried, a full disk or a file-size limit fails), the file's data
// is synced and the file closed with both checked, and only then is it renamed over the target. On any
// failure the temporary file is removed and the target is left exactly as it was.
//
// A cache's entry (Durability::cache) is not synced: it is made again when it is lost, and a
// thousand syncs would cost a first index more than the work they keep. The temporary name and
// the rename still keep a half-written entry from ever being read, and a missing folder is made.
// Whatever else stands under an entry's name (a link, a pipe) is replaced, never followed.
//
// A target that is a symbolic link is followed: the file it names is replaced and the link
// stays. Only a regular file is replaced: a folder, a device, a pipe or a socket at the target
// fails the write (OutputTarget.h) and is left as it is. An existing target's permission bits
// are kept and a new file gets 0666 less the umask, unless a mode is given: the file then has
// exactly that mode from its first byte (a private file).
//
// Blocks on the disk; safe on any thread.
namespace atomicfile
{

enum class Durability {
    synced, // the data reaches the disk before the rename
    cache,  // not synced; the folder is made when missing
};

// True when the new file is in place; otherwise false with the step that failed and the
// system's reason in *reason (when given), such as "could not write the new file: No space left on
// device"; the caller's message names the file.
constexpr mode_t kDefaultMode = 0666;
bool replace(const QString &path, const QByteArray &bytes, QString *reason = nullptr,
             mode_t newFileMode = kDefaultMode, Durability durability = Durability::synced);

} // namespace atomicfile
