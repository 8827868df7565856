#pragma once

#include <QString>

namespace paths
{

// The standardized form of a file path: absolute, with "." and ".." segments resolved and
// repeated or trailing slashes removed. Symbolic links are not resolved. This is the key of
// every per-event record.
QString standardized(const QString &path);

// The last path component ("" for "/").
QString lastComponent(const QString &path);

// A child path built by the program: refuses names that are empty, ".", "..", contain "/"
// or NUL, or exceed 255 bytes (returns an empty string then).
QString child(const QString &folder, const QString &name);

// The folder that holds a path, by its text alone ("/" for a top-level path).
QString parentOf(const QString &path);

// Whether the path is a folder itself: a symbolic link is never taken for the folder it points
// to, so the program lists, tags and copies only folders that really are where it found them.
bool isRealFolder(const QString &path);

} // namespace paths
