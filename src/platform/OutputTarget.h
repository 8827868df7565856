#pragma once

#include <QString>

#include <optional>

// Where a user-chosen output (an export, a reel, a copy, a settings or keys file) may be
// written: a regular file, which the finished output replaces, or a name that holds nothing yet.
// A folder, a device (such as /dev/full), a pipe or a socket is refused, with a message that
// names it, before any work starts; so is a symbolic link to one of them. Every writer of a
// user-chosen output asks here first (MediaWriter asks again just before its rename,
// atomicfile::replace before it writes), so nothing but a file is ever replaced.
//
// Looks at the file system (stat); any thread.
namespace outputtarget
{

// Nothing when `path` may be written; otherwise what it is: "\"PATH\" is a device, not a file."
// A path that cannot be looked at (a missing folder, no permission) is left to the writer, which
// says why it fails.
std::optional<QString> notAFile(const QString &path);
// The same for an export the user names, with what to do: "… Choose a file name for the export."
std::optional<QString> refusal(const QString &path);
// The same for a file already open for writing, whose name the writer does not know: nothing
// when `fd` is a regular file.
std::optional<QString> refusalOfOpenFile(int fd);

} // namespace outputtarget
