#include "platform/crypt/CameraFile.h"

#include "platform/PositionalFile.h"
#include "platform/crypt/ClipKeyStore.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

// A source that reads through another one it borrows (wrap()'s plain case).
class BorrowedBytes final : public ByteSource
{
  public:
    explicit BorrowedBytes(ByteSource &file) : m_file(file) {}
    uint64_t size() const override { return m_file.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override { return m_file.readAt(offset, out); }

  private:
    ByteSource &m_file;
};

// A file whose first bytes were read already: reads inside them are answered from the copy, the
// rest from the file.
class PrefixedBytes final : public ByteSource
{
  public:
    PrefixedBytes(ByteSource &file, std::span<const uint8_t> prefix) : m_file(file), m_prefix(prefix) {}
    uint64_t size() const override { return m_file.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override
    {
        if (offset > m_prefix.size() || out.size() > m_prefix.size() - offset)
            return m_file.readAt(offset, out);
        if (!out.empty())
            std::memcpy(out.data(), m_prefix.data() + offset, out.size());
        return true;
    }

  private:
    ByteSource &m_file;
    std::span<const uint8_t> m_prefix;
};

} // namespace

CameraFile::CameraFile(CameraFile &&) noexcept = default;
CameraFile &CameraFile::operator=(CameraFile &&) noexcept = default;
CameraFile::~CameraFile() = default;

QString CameraFile::lockedText()
{
    return QStringLiteral("Encrypted by the car; its key is not on this computer.");
}

QString CameraFile::wrongKeyText()
{
    return QStringLiteral("Encrypted by the car; the key held for it does not open it.");
}

QString CameraFile::lockedFilesText(const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    QString list = names.mid(0, 3).join(QStringLiteral(", "));
    if (names.size() > 3)
        list += QStringLiteral(", …");
    return QStringLiteral("%1 camera file%2 encrypted by the car, and %3 not on this computer: %4. Unlock them "
                          "with \"Unlock Encrypted Clips…\" first.")
        .arg(names.size())
        .arg(names.size() == 1 ? QStringLiteral(" is") : QStringLiteral("s are"),
             names.size() == 1 ? QStringLiteral("its key is") : QStringLiteral("their keys are"), list);
}

CameraFile::Look CameraFile::look(ByteSource &file, const ClipKeyStore &keys)
{
    return look(file, keys, nullptr);
}

CameraFile::Look CameraFile::look(ByteSource &file, const ClipKeyStore &keys, std::optional<ClipFileKey> *key)
{
    Look look;
    // The header and the key section in one read: a library looks at every camera file it lists.
    std::array<uint8_t, encryptedclip::kKeySectionOffset + encryptedclip::kKeySectionBytes> first;
    const std::span<uint8_t> head(first.data(), size_t(std::min<uint64_t>(file.size(), first.size())));
    if (head.size() < encryptedclip::kSniffBytes || !file.readAt(0, head) ||
        !encryptedclip::hasContainerMarks(head)) {
        // Anything that is not the container is the readers' to judge, as before.
        look.state = State::plain;
        return look;
    }
    QString problem;
    PrefixedBytes read(file, head);
    look.header = EncryptedClipHeader::read(read, &problem);
    if (!look.header) {
        look.state = State::broken;
        look.problem = problem;
        return look;
    }
    std::optional<ClipFileKey> found = keys.find(look.header->key);
    look.state = found ? State::unlocked : State::locked;
    if (look.state == State::locked)
        look.problem = lockedText();
    if (key)
        *key = found;
    return look;
}

CameraFile::Look CameraFile::look(const QString &path, const ClipKeyStore &keys)
{
    PositionalFile file;
    if (!file.open(path)) {
        Look look;
        look.state = State::unreadable;
        look.problem = QStringLiteral("The file cannot be read.");
        return look;
    }
    return look(file, keys);
}

CameraFile::Look CameraFile::look(const QString &path)
{
    return look(path, ClipKeyStore::shared());
}

CameraFile CameraFile::wrap(ByteSource &file, const ClipKeyStore &keys)
{
    CameraFile opened;
    std::optional<ClipFileKey> key;
    Look seen = look(file, keys, &key);
    opened.m_state = seen.state;
    opened.m_header = seen.header;
    opened.m_problem = seen.problem;
    if (seen.state == State::plain) {
        opened.m_decrypted = std::make_unique<BorrowedBytes>(file);
        opened.m_bytes = opened.m_decrypted.get();
        return opened;
    }
    if (seen.state != State::unlocked)
        return opened;
    auto decrypted = std::make_unique<DecryptingByteSource>(file, *seen.header, *key);
    if (!decrypted->keyOpensFile()) {
        opened.m_state = State::wrongKey;
        opened.m_problem = wrongKeyText();
        return opened;
    }
    opened.m_decrypted = std::move(decrypted);
    opened.m_bytes = opened.m_decrypted.get();
    return opened;
}

CameraFile CameraFile::open(const QString &path, const ClipKeyStore &keys)
{
    auto file = std::make_unique<PositionalFile>();
    if (!file->open(path)) {
        CameraFile opened;
        opened.m_state = State::unreadable;
        opened.m_problem = QStringLiteral("The file cannot be read.");
        return opened;
    }
    CameraFile opened = wrap(*file, keys);
    opened.m_file = std::move(file);
    return opened;
}

CameraFile CameraFile::open(const QString &path)
{
    return open(path, ClipKeyStore::shared());
}

CameraFile::State CameraFile::stateOf(const QString &path, const ClipKeyStore &keys)
{
    PositionalFile file;
    if (!file.open(path))
        return State::unreadable;
    std::optional<ClipFileKey> key;
    const Look seen = look(file, keys, &key);
    if (seen.state != State::unlocked)
        return seen.state;
    // What DecryptingByteSource::keyOpensFile() decides from the first page: CBC decrypts its
    // first block from that block and the page's IV alone.
    std::array<uint8_t, 16> start{};
    if (seen.header->plainSize < start.size() || !file.readAt(encryptedclip::kDataOffset, start))
        return State::wrongKey;
    ClipPageCipher cipher(*key);
    return cipher.decryptPage(0, start) && encryptedclip::looksLikeMp4Start(start) ? State::unlocked
                                                                                   : State::wrongKey;
}
