#pragma once

#include "platform/ByteSource.h"
#include "platform/crypt/EncryptedClip.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class ClipKeyStore;

// One camera file opened for reading its plain bytes, whether the car wrote it plain or encrypted.
// Every reader of camera files (the probe, the players, the telemetry loader, the MP4 readers, the
// exports) opens through here, so an encrypted file whose key is held reads exactly as a plain one,
// and one without its key is told apart from a damaged file.
//
// Opening is safe for outside files: no blocking on FIFOs or devices, regular files only.
class CameraFile
{
  public:
    enum class State {
        plain,     // an ordinary file: bytes() is the file
        unlocked,  // encrypted, key held: bytes() is the plain file, decrypted as read
        locked,    // encrypted, no key on this computer
        wrongKey,  // encrypted, and the key held does not open it
        broken,    // encrypted, but its header or pages cannot be read (problem says why)
        unreadable // missing, not a regular file, or not readable (problem says why)
    };

    // What the first pages say about a file, without a key or a decryption: the scan's look.
    struct Look {
        State state = State::unreadable; // plain, locked, unlocked, broken or unreadable
        std::optional<EncryptedClipHeader> header;
        QString problem;
        bool encrypted() const { return header.has_value() || state == State::broken; }
    };
    static Look look(const QString &path, const ClipKeyStore &keys);
    static Look look(const QString &path);
    // The same on a source the caller opened (the size is the file's).
    static Look look(ByteSource &file, const ClipKeyStore &keys);

    // Opens a file; bytes() is null unless the state is plain or unlocked.
    static CameraFile open(const QString &path, const ClipKeyStore &keys);
    static CameraFile open(const QString &path);
    // Wraps a source the caller opened (borrowed; it must outlive the result): the plain file
    // itself, or its decryption.
    static CameraFile wrap(ByteSource &file, const ClipKeyStore &keys);
    // The state open() finds, with the least reading and no reader set up: the header, and for a
    // file whose key is held, the first block of its first page decrypted (a wrong key shows
    // there). The library's look at every camera file it lists.
    static State stateOf(const QString &path, const ClipKeyStore &keys);

    CameraFile(CameraFile &&) noexcept;
    CameraFile &operator=(CameraFile &&) noexcept;
    ~CameraFile();

    State state() const { return m_state; }
    bool readable() const { return m_bytes != nullptr; }
    bool encrypted() const { return m_header.has_value() || m_state == State::broken; }
    const std::optional<EncryptedClipHeader> &header() const { return m_header; }
    ByteSource *bytes() const { return m_bytes; }
    // Why the file cannot be read, in a sentence a user can act on; empty when readable.
    QString problem() const { return m_problem; }

    // The sentences of the states a reader reports.
    static QString lockedText();
    static QString wrongKeyText();
    // What an export or a reel says of the files (by name) it does not start without.
    static QString lockedFilesText(const QStringList &names);
    // Whether a reader's failure was a key not held (or not opening its file), not damage.
    static bool isLockedReason(const QString &reason) { return reason == lockedText() || reason == wrongKeyText(); }

  private:
    CameraFile() = default;
    // The first cipher block of the data, encrypted.
    using FirstBlock = std::array<uint8_t, 16>;
    // look(), and the key of a file whose key is held in *key (one lookup in the store). With
    // `firstBlock`, the one read of the header goes on through the data's first cipher block, which
    // is set there when the file holds it.
    static Look look(ByteSource &file, const ClipKeyStore &keys, std::optional<ClipFileKey> *key,
                     std::optional<FirstBlock> *firstBlock = nullptr);
    State m_state = State::unreadable;
    std::optional<EncryptedClipHeader> m_header;
    QString m_problem;
    std::unique_ptr<ByteSource> m_file;      // the file opened here
    std::unique_ptr<ByteSource> m_decrypted; // its decryption
    ByteSource *m_bytes = nullptr;
};
