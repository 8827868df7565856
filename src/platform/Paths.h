#pragma once

#include <QString>

namespace paths {

// The standardized form of a file path: absolute, with "." and ".." segments resolved and
// repeated or trailing slashes removed. Symbolic links are not resolved. This is the key of
// every per-event record.
QString standardized(const QString &path);

// The last path component ("" for "/").
QString lastComponent(const QString &path);

// A child path built by the program: refuses names that are empty, ".", "..", contain "/"
// or NUL, or exceed 255 bytes (returns an empty string then).
QString child(const QString &folder, const QString &name);

} // namespace paths
