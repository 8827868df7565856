/*
 * Turns a camera file into a ByteSource of plain bytes, and classifies files that cannot give
 * them. look() reads the header and key section in one read. It marks anything without the
 * container marks plain, parses the encrypted header through PrefixedBytes, which answers from the
 * bytes already read, and finds the key in the ClipKeyStore. wrap() and open() build on look() and
 * check the found key with DecryptingByteSource. stateOf() reaches the same verdict by decrypting
 * only the first cipher block.
 */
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
    // Forwards every call to a source it does not own. wrap() can then always put a plain file's
    // reader in m_decrypted and point m_bytes at it.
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
    // The prefix span is borrowed from look()'s stack buffer, so this object lives only inside
    // look().
    PrefixedBytes(ByteSource &file, std::span<const uint8_t> prefix) : m_file(file), m_prefix(prefix) {}
    uint64_t size() const override { return m_file.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override
    {
        // A read falls back to the file unless it lies wholly inside the prefix. With 100 prefix
        // bytes, offset 90 and 10 bytes are copied, while offset 90 and 20 bytes are read from the
        // file. The subtraction cannot wrap, because the first test handles offsets past the
        // prefix.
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

// isLockedReason() compares against these exact sentences, so changing one changes what counts as
// a missing key.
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
    // At most three names are listed. With five names, the text reads "5 camera files are
    // encrypted by the car, and their keys are not on this computer: a, b, c, …." followed by the
    // unlock hint.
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

CameraFile::Look CameraFile::look(ByteSource &file, const ClipKeyStore &keys, std::optional<ClipFileKey> *key,
                                  std::optional<FirstBlock> *firstBlock)
{
    Look look;
    // The header and the key section in one read, and the data's first cipher block too when
    // asked: a library looks at every camera file it lists.
    constexpr size_t kHeaderBytes = encryptedclip::kKeySectionOffset + encryptedclip::kKeySectionBytes;
    // Sized for the data's first cipher block, which sits right after kDataOffset. Without
    // firstBlock, only the header and key section are read.
    std::array<uint8_t, encryptedclip::kDataOffset + std::tuple_size_v<FirstBlock>> first;
    const size_t wanted = firstBlock ? first.size() : kHeaderBytes;
    // Clipped to the file's size, so a short file is read only as far as it goes.
    const std::span<uint8_t> head(first.data(), size_t(std::min<uint64_t>(file.size(), wanted)));
    // A file too short to sniff, one that fails to read, or one without the container marks is
    // reported plain.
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
    // The store is searched once. The key is handed out through *key, so wrap() needs no second
    // search.
    std::optional<ClipFileKey> found = keys.find(look.header->key);
    look.state = found ? State::unlocked : State::locked;
    if (look.state == State::locked)
        look.problem = lockedText();
    if (key)
        *key = found;
    // Set only when the whole buffer was read, so a file that ends before its first data block
    // leaves *firstBlock empty.
    if (firstBlock && head.size() == first.size()) {
        FirstBlock &block = firstBlock->emplace();
        std::memcpy(block.data(), head.data() + encryptedclip::kDataOffset, block.size());
    }
    return look;
}

CameraFile::Look CameraFile::look(const QString &path, const ClipKeyStore &keys)
{
    PositionalFile file;
    // A file that cannot be opened never reaches look(), so it is unreadable rather than plain.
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
    // A plain file reads through a borrowing wrapper, so m_bytes is non-null exactly for plain and
    // unlocked results.
    if (seen.state == State::plain) {
        opened.m_decrypted = std::make_unique<BorrowedBytes>(file);
        opened.m_bytes = opened.m_decrypted.get();
        return opened;
    }
    // Locked and broken results keep their header and problem, and m_bytes stays null.
    if (seen.state != State::unlocked)
        return opened;
    auto decrypted = std::make_unique<DecryptingByteSource>(file, *seen.header, *key);
    // A key that does not open the file makes it wrongKey. The decrypting source is dropped, so
    // readable() is false.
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
    // Moving the unique_ptr keeps the PositionalFile at the same address, so the readers wrap()
    // built on it stay valid.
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
    std::optional<FirstBlock> start;
    const Look seen = look(file, keys, &key, &start);
    if (seen.state != State::unlocked)
        return seen.state;
    // What DecryptingByteSource::keyOpensFile() decides from the first page: CBC decrypts its
    // first block from that block and the page's IV alone.
    if (!start || seen.header->plainSize < start->size())
        return State::wrongKey;
    // A file with no full first data block, or whose plain size is under one block, counts as
    // wrongKey. Otherwise the block must decrypt and look like the start of an MP4 to count as
    // unlocked.
    return ClipPageCipher::decryptFirstBlock(*key, *start) && encryptedclip::looksLikeMp4Start(*start)
               ? State::unlocked
               : State::wrongKey;
}
