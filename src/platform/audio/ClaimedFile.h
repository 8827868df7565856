#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// A new file under a numbered name that this program created itself, exclusively (O_EXCL), in
// a subfolder of a folder it was given, e.g. "voiceovers/voice_004.m4a" in an event folder.
// A name that exists is never reused or overwritten: the number goes up until a name is free.
// Neither the subfolder nor the file is reached through a symbolic link.
//
// remove() deletes the file only while the name still refers to the very file that was created
// here, so cleaning up after a failure never deletes something else. Move-only; any thread.
class ClaimedFile
{
  public:
    enum class Failure { none, folder, file };

    struct Pattern {
        QString subfolder; // "voiceovers"
        QString prefix;    // "voice_"
        QString suffix;    // ".m4a" or "_norm.m4a"
        int firstNumber = 1;
    };

    // Creates the subfolder when missing (a folder that exists is no failure), then the first
    // free name from firstNumber on (at least three digits). On failure `failure` says which
    // step failed and `error` holds the system's description.
    static std::optional<ClaimedFile> claim(const QString &folder, const Pattern &pattern, Failure *failure,
                                            QString *error);

    ClaimedFile(ClaimedFile &&other) noexcept;
    ClaimedFile &operator=(ClaimedFile &&other) noexcept;
    ClaimedFile(const ClaimedFile &) = delete;
    ClaimedFile &operator=(const ClaimedFile &) = delete;
    ~ClaimedFile(); // closes; never deletes

    QString path() const { return m_path; }
    QString fileName() const { return m_name; }
    int number() const { return m_number; }
    // The open descriptor (write-only); takeFd() hands its ownership over.
    int fd() const { return m_fd; }
    int takeFd();
    // Deletes the created file if the name still refers to it. True when it is gone.
    bool remove();

  private:
    ClaimedFile() = default;
    int m_dirFd = -1;
    int m_fd = -1;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    QString m_path;
    QString m_name;
    int m_number = 0;
};
