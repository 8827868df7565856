#pragma once

#include <QString>

// Access to folders outside the program's own storage. Linux has no sandbox that needs a grant
// per folder, so opening and closing access does nothing but count: every start must be matched
// by a stop, and tests assert that openCount() returns to zero once the owners are gone.
// Thread-safe.
class FolderAccess
{
  public:
    // Opens access to a folder; always succeeds here. Returns whether access was opened (the
    // caller closes it only then).
    static bool start(const QString &path);
    // Closes an access opened by start().
    static void stop(const QString &path);
    // Accesses opened and not yet closed, over the whole process.
    static int openCount();

    // Opens access for its lifetime and closes it on destruction when it was opened.
    class Guard
    {
      public:
        explicit Guard(const QString &path) : m_path(path), m_started(FolderAccess::start(path)) {}
        ~Guard()
        {
            if (m_started)
                FolderAccess::stop(m_path);
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

        bool started() const { return m_started; }

      private:
        QString m_path;
        bool m_started;
    };
};
