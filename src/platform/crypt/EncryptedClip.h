#pragma once

#include "platform/ByteSource.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The cars (software 2026.20 and later) write each camera file as an eCryptfs lower file under the
// file's own name. All numbers are big-endian:
//
//   0..7    the plain file's size
//   8..15   two markers whose XOR is kMarkerXor
//   16..19  version and flags, kVersionFlags
//   20..23  the page size, 4096
//   24..25  header extents, 2
//   4096..  the key section: key id (u32), the car's public key (65 bytes, an uncompressed EC
//           point, 0x04 first), the VIN (17 ASCII characters), a timestamp (u64), the file key
//           wrapped by the car maker's key service (44 bytes)
//   8192..  the data in 4096-byte pages, each AES-128-CBC without padding under the file's own
//           key; page n's IV is MD5(MD5(key) followed by n in decimal, the two zero-padded to 32
//           bytes). The last page is cut to the plain size.
//
// Only the key service can unwrap a file key; once a key is held, everything below reads the plain
// bytes page by page, as asked, with nothing plain ever written to disk.
namespace encryptedclip
{

constexpr uint32_t kMarkerXor = 0x3c81b7f5;
constexpr uint32_t kVersionFlags = 0x03000002;
constexpr uint32_t kPageSize = 4096;
constexpr uint64_t kKeySectionOffset = 4096;
constexpr uint64_t kDataOffset = 8192;
constexpr size_t kPublicKeyBytes = 65;
constexpr size_t kVinBytes = 17;
constexpr size_t kWrappedKeyBytes = 44;
constexpr size_t kFileKeyBytes = 16;
constexpr size_t kKeySectionBytes = 4 + kPublicKeyBytes + kVinBytes + 8 + kWrappedKeyBytes;
// How many bytes of a file tell whether it is this container (the markers and the version).
constexpr size_t kSniffBytes = 20;

// Whether the first bytes of a file are this container's: the markers and the version. A plain
// MP4 never passes (its first box is "ftyp").
bool hasContainerMarks(std::span<const uint8_t> firstBytes);

// A VIN as the cars write it: 17 of 0-9 and A-Z without I, O and Q.
bool isValidVin(const QByteArray &vin);

// Whether a page starts as an MP4 file does: a box of a sane size whose type is one a file begins
// with. A wrong key gives noise, which this tells from the real first page.
bool looksLikeMp4Start(std::span<const uint8_t> page);

} // namespace encryptedclip

// What names one file's key: the car's identity and the wrapped key. Two files with equal names
// share their key.
struct ClipKeyName {
    QByteArray vin;        // 17 ASCII characters
    uint32_t keyId = 0;
    uint64_t timestamp = 0;
    QByteArray wrappedKey; // 44 bytes
    bool operator==(const ClipKeyName &other) const = default;
};

using ClipFileKey = std::array<uint8_t, encryptedclip::kFileKeyBytes>;

// The header of one encrypted camera file, every field checked.
struct EncryptedClipHeader {
    uint64_t plainSize = 0;
    QByteArray publicKey; // 65 bytes
    ClipKeyName key;

    uint64_t pageCount() const { return (plainSize + encryptedclip::kPageSize - 1) / encryptedclip::kPageSize; }
    // The least size the file must have to hold every page.
    uint64_t minimumFileSize() const { return encryptedclip::kDataOffset + pageCount() * encryptedclip::kPageSize; }

    // Reads and checks the header of a file that hasContainerMarks(). Nullopt with the reason in
    // *problem (a short English sentence) when a field is out of bounds: a page size or extent
    // count other than the cars', a plain size the file cannot hold, a VIN or public key that is
    // not one, a file cut short inside its pages.
    static std::optional<EncryptedClipHeader> read(ByteSource &file, QString *problem);
    // The 8192 bytes of a header for this plain size and key name (the sample writer's and the
    // tests').
    QByteArray encode() const;
};

// AES-128-CBC over the pages of one file with its key, through OpenSSL's EVP (AES-NI where the
// processor has it). Not shared between threads.
class ClipPageCipher
{
  public:
    explicit ClipPageCipher(const ClipFileKey &key);
    ~ClipPageCipher();
    ClipPageCipher(const ClipPageCipher &) = delete;
    ClipPageCipher &operator=(const ClipPageCipher &) = delete;

    // The IV of page `index` (counted from the first data page).
    std::array<uint8_t, 16> pageIv(uint64_t index) const;
    // Decrypts (or encrypts) whole pages in place; `bytes` is a multiple of 16 bytes long, at most
    // one page. False only when OpenSSL fails.
    bool decryptPage(uint64_t index, std::span<uint8_t> bytes);
    bool encryptPage(uint64_t index, std::span<uint8_t> bytes);
    // Decrypts consecutive whole pages in place, page `first` at the start of `bytes` (a multiple
    // of the page size long): what decryptPage() gives for each, with the cipher set up once for
    // many pages. False only when OpenSSL fails.
    bool decryptPages(uint64_t first, std::span<uint8_t> bytes);

    // Decrypts the first cipher block of the first page in place under `key`: what decryptPage(0)
    // gives for those 16 bytes, with no cipher set up for the file (OpenSSL contexts set up once
    // are keyed again). A wrong key shows there, so a library tells it for each of thousands of
    // files at little cost. False only when OpenSSL fails. Thread-safe.
    static bool decryptFirstBlock(const ClipFileKey &key, std::span<uint8_t, 16> block);

  private:
    bool run(bool encrypt, uint64_t index, std::span<uint8_t> bytes);
    std::array<uint8_t, 16> m_rootIv{};
    ClipFileKey m_key{};
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The plain bytes of an encrypted file, read from the file's encrypted pages as they are asked for.
// Reads through a byte source of the whole lower file (borrowed or owned); recently decrypted pages
// are kept in a small cache, so a reader that walks boxes or seeks back and forth decrypts each page
// once. Not shared between threads.
class DecryptingByteSource final : public ByteSource
{
  public:
    DecryptingByteSource(std::unique_ptr<ByteSource> lower, EncryptedClipHeader header, const ClipFileKey &key);
    DecryptingByteSource(ByteSource &lower, EncryptedClipHeader header, const ClipFileKey &key);
    ~DecryptingByteSource() override;

    uint64_t size() const override { return m_header.plainSize; }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override;

    // Whether the key opens the file: its first page reads as the start of an MP4 file.
    bool keyOpensFile();
    const EncryptedClipHeader &header() const { return m_header; }

  private:
    static constexpr size_t kCachedPages = 32;
    // Reads pages [first, first + count) into `out` (count * kPageSize bytes), decrypted.
    bool readPages(uint64_t first, uint64_t count, uint8_t *out);
    const uint8_t *cachedPage(uint64_t index);

    std::unique_ptr<ByteSource> m_owned;
    ByteSource *m_lower;
    EncryptedClipHeader m_header;
    ClipPageCipher m_cipher;
    struct CachedPage {
        uint64_t index = UINT64_MAX;
        uint64_t used = 0;
        std::array<uint8_t, encryptedclip::kPageSize> bytes;
    };
    // Grows a page at a time up to kCachedPages: a source opened to look at one page (as the
    // library's look at every file does) allocates one.
    std::vector<std::unique_ptr<CachedPage>> m_cache;
    uint64_t m_tick = 0;
};
