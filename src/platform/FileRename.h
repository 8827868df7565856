#pragma once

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

    // The system's text for an errno.
    static QString errorText(int error);
};
