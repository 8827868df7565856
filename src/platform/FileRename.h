#pragma once

#include <QDateTime>
#include <QString>

// Renaming files and folders without ever replacing what is already there.
// Thread-safe; every function works on the paths given and touches nothing else.
class FileRename
{
  public:
    // Can `name` be the name of a file or folder in a folder? Refuses the empty name, "." and
    // "..", names holding "/" or NUL, and names over 255 bytes in UTF-8.
    static bool isValidName(const QString &name);

    // Renames `from` to `to` in one step and never replaces an existing item, an empty folder
    // included. Returns 0 on success, else the errno (EEXIST when something is at `to`).
    // File systems that cannot refuse atomically get a check-then-rename, which can only lose a
    // race against another program creating `to` at the same instant.
    static int renameNoReplace(const QString &from, const QString &to);

    // A damaged file kept for the user: its name with ".unreadable-<yyyyMMdd-HHmmss>" (UTC)
    // appended, and "-2", "-3"… after that when an earlier copy took the name in the same second.
    static QString asideName(const QString &path, const QDateTime &utc, int attempt = 1);
    // Moves the file at `path` aside under the first asideName() for now that nothing holds
    // (renameNoReplace: an earlier copy is never replaced). Returns 0 and the new path in
    // *asidePath, else the errno (ENOENT when nothing is at `path`).
    static int moveAside(const QString &path, QString *asidePath = nullptr);

    // The system's text for an errno.
    static QString errorText(int error);
};
