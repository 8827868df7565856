#include "platform/crypt/EncryptedClip.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace
{

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t be64(const uint8_t *p)
{
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

void putBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void putBe64(uint8_t *p, uint64_t v)
{
    putBe32(p, uint32_t(v >> 32));
    putBe32(p + 4, uint32_t(v));
}

void setProblem(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
}

// MD5 and AES-128-CBC fetched once for the process: EVP_md5() and EVP_aes_128_cbc() are looked up
// by name each time a digest or a cipher is set up with them, which cost more than the digest of a
// page's IV itself. Null when OpenSSL has none to give.
const EVP_MD *fetchedMd5()
{
    static EVP_MD *const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md5;
}

const EVP_CIPHER *aes128Cbc()
{
    static EVP_CIPHER *const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    return fetched ? fetched : EVP_aes_128_cbc();
}

std::array<uint8_t, 16> md5(std::span<const uint8_t> bytes)
{
    std::array<uint8_t, 16> digest{};
    unsigned int length = 0;
    const EVP_MD *method = fetchedMd5() ? fetchedMd5() : EVP_md5();
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, method, nullptr);
    return digest;
}

// MD5 through a digest context kept by the caller (no context set up per digest); the one-shot
// md5() when there is none or OpenSSL fails.
std::array<uint8_t, 16> md5With(EVP_MD_CTX *context, std::span<const uint8_t> bytes)
{
    std::array<uint8_t, 16> digest{};
    unsigned int length = 0;
    const EVP_MD *method = fetchedMd5();
    if (method && context && EVP_DigestInit_ex2(context, method, nullptr) == 1 &&
        EVP_DigestUpdate(context, bytes.data(), bytes.size()) == 1 &&
        EVP_DigestFinal_ex(context, digest.data(), &length) == 1)
        return digest;
    return md5(bytes);
}

// The IV of page `index` of a file whose root IV (the MD5 of its key) is `rootIv`: the MD5 of the
// root IV and the page's number in decimal, the two zero-padded to 32 bytes.
std::array<uint8_t, 16> clipPageIvOf(EVP_MD_CTX *context, const std::array<uint8_t, 16> &rootIv, uint64_t index)
{
    std::array<uint8_t, 32> input{};
    std::memcpy(input.data(), rootIv.data(), rootIv.size());
    char digits[20];
    const char *end = std::to_chars(std::begin(digits), std::end(digits), index).ptr;
    std::memcpy(input.data() + 16, digits, std::min<size_t>(size_t(end - digits), 16));
    return md5With(context, input);
}

// The OpenSSL contexts ClipPageCipher::decryptFirstBlock() keys, one pair per thread, set up once:
// a library's look at thousands of files keys them per file instead of setting a cipher up for
// each. Never freed: a thread that ends hands its pair to a list kept for the process, where the
// next thread takes it, so no OpenSSL call runs as threads or the process end (which may be after
// OpenSSL's own clean-up), and there are as many pairs as threads ever used them at once.
class FirstBlockContexts
{
  public:
    // The calling thread's pair, taken (or set up) at its first use.
    static FirstBlockContexts &ofThisThread()
    {
        thread_local FirstBlockContexts contexts;
        if (!contexts.ready())
            contexts.take();
        return contexts;
    }
    ~FirstBlockContexts()
    {
        if (!ready())
            return;
        std::lock_guard lock(idleMutex());
        idle().push_back(m_contexts);
    }
    FirstBlockContexts(const FirstBlockContexts &) = delete;
    FirstBlockContexts &operator=(const FirstBlockContexts &) = delete;

    bool ready() const { return m_contexts.cipher != nullptr; }
    EVP_CIPHER_CTX *cipher() const { return m_contexts.cipher; }
    EVP_MD_CTX *digest() const { return m_contexts.digest; }

  private:
    struct Pair {
        EVP_CIPHER_CTX *cipher = nullptr;
        EVP_MD_CTX *digest = nullptr;
    };
    FirstBlockContexts() = default;
    void take()
    {
        {
            std::lock_guard lock(idleMutex());
            if (!idle().empty()) {
                m_contexts = idle().back();
                idle().pop_back();
                return;
            }
        }
        // Set up outside the lock: the first set-up of the process loads OpenSSL's algorithms.
        Pair made{EVP_CIPHER_CTX_new(), EVP_MD_CTX_new()};
        // The algorithm is set once; each call then sets only the key and the IV.
        if (made.cipher && made.digest && EVP_DecryptInit_ex(made.cipher, aes128Cbc(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(made.cipher, 0) == 1) {
            m_contexts = made;
            return;
        }
        EVP_CIPHER_CTX_free(made.cipher);
        EVP_MD_CTX_free(made.digest);
    }
    // Both outlive every thread: never destroyed.
    static std::mutex &idleMutex()
    {
        static auto *const mutex = new std::mutex();
        return *mutex;
    }
    static std::vector<Pair> &idle()
    {
        static auto *const pairs = new std::vector<Pair>();
        return *pairs;
    }
    Pair m_contexts;
};

// Byte offsets inside the key section.
constexpr size_t kKeyIdAt = 0;
constexpr size_t kPublicKeyAt = 4;
constexpr size_t kVinAt = kPublicKeyAt + encryptedclip::kPublicKeyBytes;
constexpr size_t kTimestampAt = kVinAt + encryptedclip::kVinBytes;
constexpr size_t kWrappedKeyAt = kTimestampAt + 8;

} // namespace

namespace encryptedclip
{

bool hasContainerMarks(std::span<const uint8_t> first)
{
    if (first.size() < kSniffBytes)
        return false;
    return (be32(first.data() + 8) ^ be32(first.data() + 12)) == kMarkerXor && be32(first.data() + 16) == kVersionFlags;
}

bool isValidVin(const QByteArray &vin)
{
    if (vin.size() != int(kVinBytes))
        return false;
    return std::all_of(vin.begin(), vin.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O' && c != 'Q');
    });
}

bool looksLikeMp4Start(std::span<const uint8_t> page)
{
    if (page.size() < 8)
        return false;
    const uint32_t size = be32(page.data());
    const char *type = reinterpret_cast<const char *>(page.data() + 4);
    // A file starts with its type box, or (rarely) with the boxes that may come before it.
    static constexpr const char *kFirstBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide"};
    const bool known = std::any_of(std::begin(kFirstBoxes), std::end(kFirstBoxes),
                                   [&](const char *name) { return std::memcmp(type, name, 4) == 0; });
    // 1 means a 64-bit size follows; otherwise a box holds at least its own header.
    return known && (size == 1 || size >= 8);
}

} // namespace encryptedclip

std::optional<EncryptedClipHeader> EncryptedClipHeader::read(ByteSource &file, QString *problem)
{
    using namespace encryptedclip;
    std::array<uint8_t, 26> head{};
    if (file.size() < kDataOffset || !file.readAt(0, head)) {
        setProblem(problem, QStringLiteral("The encrypted file is cut short inside its header."));
        return std::nullopt;
    }
    if (!hasContainerMarks(head)) {
        setProblem(problem, QStringLiteral("The file is not an encrypted camera file."));
        return std::nullopt;
    }
    if (be32(head.data() + 20) != kPageSize || (uint16_t(head[24]) << 8 | head[25]) != 2) {
        setProblem(problem, QStringLiteral("The encrypted file's header has a page size or layout the cars do not write."));
        return std::nullopt;
    }
    EncryptedClipHeader header;
    header.plainSize = be64(head.data());
    // Every page of the plain size must lie in the file. A larger claim is either absurd or a file
    // cut short; both are refused before anything is read.
    const uint64_t available = file.size() - kDataOffset;
    if (header.plainSize > available) {
        setProblem(problem, header.plainSize > available + kPageSize
                                ? QStringLiteral("The encrypted file claims more video than it holds: it is cut short or damaged.")
                                : QStringLiteral("The encrypted file is cut short inside its last page."));
        return std::nullopt;
    }
    if (header.minimumFileSize() > file.size()) {
        setProblem(problem, QStringLiteral("The encrypted file is cut short inside its last page."));
        return std::nullopt;
    }
    std::array<uint8_t, kKeySectionBytes> section{};
    if (!file.readAt(kKeySectionOffset, section)) {
        setProblem(problem, QStringLiteral("The encrypted file's key section cannot be read."));
        return std::nullopt;
    }
    header.key.keyId = be32(section.data() + kKeyIdAt);
    header.publicKey = QByteArray(reinterpret_cast<const char *>(section.data() + kPublicKeyAt), int(kPublicKeyBytes));
    header.key.vin = QByteArray(reinterpret_cast<const char *>(section.data() + kVinAt), int(kVinBytes));
    header.key.timestamp = be64(section.data() + kTimestampAt);
    header.key.wrappedKey =
        QByteArray(reinterpret_cast<const char *>(section.data() + kWrappedKeyAt), int(kWrappedKeyBytes));
    if (uint8_t(header.publicKey[0]) != 0x04) {
        setProblem(problem, QStringLiteral("The encrypted file's key section does not hold a car's public key."));
        return std::nullopt;
    }
    if (!isValidVin(header.key.vin)) {
        setProblem(problem, QStringLiteral("The encrypted file's key section does not hold a vehicle identification number."));
        return std::nullopt;
    }
    return header;
}

QByteArray EncryptedClipHeader::encode() const
{
    using namespace encryptedclip;
    QByteArray bytes(int(kDataOffset), '\0');
    auto *p = reinterpret_cast<uint8_t *>(bytes.data());
    putBe64(p, plainSize);
    const uint32_t marker = 0x5e1f0a27;
    putBe32(p + 8, marker);
    putBe32(p + 12, marker ^ kMarkerXor);
    putBe32(p + 16, kVersionFlags);
    putBe32(p + 20, kPageSize);
    p[24] = 0;
    p[25] = 2;
    uint8_t *section = p + kKeySectionOffset;
    putBe32(section + kKeyIdAt, key.keyId);
    std::memcpy(section + kPublicKeyAt, publicKey.constData(), std::min<size_t>(publicKey.size(), kPublicKeyBytes));
    std::memcpy(section + kVinAt, key.vin.constData(), std::min<size_t>(key.vin.size(), kVinBytes));
    putBe64(section + kTimestampAt, key.timestamp);
    std::memcpy(section + kWrappedKeyAt, key.wrappedKey.constData(),
                std::min<size_t>(key.wrappedKey.size(), kWrappedKeyBytes));
    return bytes;
}

struct ClipPageCipher::Context {
    EVP_CIPHER_CTX *decrypt = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX *encrypt = nullptr;
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    ~Context()
    {
        EVP_CIPHER_CTX_free(decrypt);
        EVP_CIPHER_CTX_free(encrypt);
        EVP_MD_CTX_free(digest);
    }
};

ClipPageCipher::ClipPageCipher(const ClipFileKey &key) : m_key(key), m_context(std::make_unique<Context>())
{
    m_rootIv = md5With(m_context->digest, m_key);
    if (m_context->decrypt) {
        EVP_DecryptInit_ex(m_context->decrypt, aes128Cbc(), nullptr, m_key.data(), nullptr);
        EVP_CIPHER_CTX_set_padding(m_context->decrypt, 0);
    }
}

ClipPageCipher::~ClipPageCipher() = default;

std::array<uint8_t, 16> ClipPageCipher::pageIv(uint64_t index) const
{
    return clipPageIvOf(m_context->digest, m_rootIv, index);
}

bool ClipPageCipher::decryptFirstBlock(const ClipFileKey &key, std::span<uint8_t, 16> block)
{
    const FirstBlockContexts &contexts = FirstBlockContexts::ofThisThread();
    if (!contexts.ready())
        return false;
    const std::array<uint8_t, 16> iv = clipPageIvOf(contexts.digest(), md5With(contexts.digest(), key), 0);
    int outLength = 0;
    // Keying with no algorithm given keeps the one set up, and starts a new chain.
    return EVP_DecryptInit_ex(contexts.cipher(), nullptr, nullptr, key.data(), iv.data()) == 1 &&
           EVP_DecryptUpdate(contexts.cipher(), block.data(), &outLength, block.data(), int(block.size())) == 1 &&
           size_t(outLength) == block.size();
}

bool ClipPageCipher::decryptPage(uint64_t index, std::span<uint8_t> bytes)
{
    return run(false, index, bytes);
}

bool ClipPageCipher::encryptPage(uint64_t index, std::span<uint8_t> bytes)
{
    return run(true, index, bytes);
}

bool ClipPageCipher::run(bool encrypt, uint64_t index, std::span<uint8_t> bytes)
{
    if (bytes.size() % 16 != 0 || bytes.size() > encryptedclip::kPageSize)
        return false;
    EVP_CIPHER_CTX *&ctx = encrypt ? m_context->encrypt : m_context->decrypt;
    if (encrypt && !ctx) {
        ctx = EVP_CIPHER_CTX_new();
        if (!ctx || EVP_EncryptInit_ex(ctx, aes128Cbc(), nullptr, m_key.data(), nullptr) != 1)
            return false;
        EVP_CIPHER_CTX_set_padding(ctx, 0);
    }
    if (!ctx)
        return false;
    const std::array<uint8_t, 16> iv = pageIv(index);
    // Only the IV changes from page to page; the key schedule set up once is kept.
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv.data(), encrypt ? 1 : 0) != 1)
        return false;
    int outLength = 0;
    if (EVP_CipherUpdate(ctx, bytes.data(), &outLength, bytes.data(), int(bytes.size())) != 1 ||
        size_t(outLength) != bytes.size())
        return false;
    int tail = 0;
    uint8_t none[16];
    return EVP_CipherFinal_ex(ctx, none, &tail) == 1 && tail == 0;
}

bool ClipPageCipher::decryptPages(uint64_t first, std::span<uint8_t> bytes)
{
    using encryptedclip::kPageSize;
    constexpr size_t kBlock = 16;
    // Pages decrypted in one pass of the cipher, and their last cipher blocks kept meanwhile.
    constexpr size_t kPagesPerPass = 64;
    if (bytes.size() % kPageSize != 0)
        return false;
    EVP_CIPHER_CTX *ctx = m_context->decrypt;
    if (!ctx)
        return false;
    const size_t pages = bytes.size() / kPageSize;
    std::array<uint8_t, kPagesPerPass * kBlock> lastBlocks;
    for (size_t done = 0; done < pages;) {
        const size_t count = std::min(kPagesPerPass, pages - done);
        uint8_t *run = bytes.data() + done * kPageSize;
        // CBC decrypts a block with the cipher block before it, so the run decrypts as one chain;
        // each later page's first block then holds its plain block XOR the page's IV XOR the
        // previous page's last cipher block, which is undone below.
        for (size_t i = 0; i + 1 < count; ++i)
            std::memcpy(lastBlocks.data() + i * kBlock, run + (i + 1) * kPageSize - kBlock, kBlock);
        const std::array<uint8_t, 16> iv = pageIv(first + done);
        int outLength = 0;
        if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv.data(), 0) != 1 ||
            EVP_CipherUpdate(ctx, run, &outLength, run, int(count * kPageSize)) != 1 ||
            size_t(outLength) != count * kPageSize)
            return false;
        for (size_t i = 1; i < count; ++i) {
            const std::array<uint8_t, 16> own = pageIv(first + done + i);
            uint8_t *block = run + i * kPageSize;
            const uint8_t *chained = lastBlocks.data() + (i - 1) * kBlock;
            for (size_t b = 0; b < kBlock; ++b)
                block[b] ^= uint8_t(chained[b] ^ own[b]);
        }
        done += count;
    }
    return true;
}

DecryptingByteSource::DecryptingByteSource(std::unique_ptr<ByteSource> lower, EncryptedClipHeader header,
                                           const ClipFileKey &key)
    : m_owned(std::move(lower)), m_lower(m_owned.get()), m_header(std::move(header)), m_cipher(key)
{
}

DecryptingByteSource::DecryptingByteSource(ByteSource &lower, EncryptedClipHeader header,
                                           const ClipFileKey &key)
    : m_lower(&lower), m_header(std::move(header)), m_cipher(key)
{
}

DecryptingByteSource::~DecryptingByteSource() = default;

bool DecryptingByteSource::readPages(uint64_t first, uint64_t count, uint8_t *out)
{
    using namespace encryptedclip;
    const std::span<uint8_t> lower(out, size_t(count * kPageSize));
    return m_lower->readAt(kDataOffset + first * kPageSize, lower) && m_cipher.decryptPages(first, lower);
}

const uint8_t *DecryptingByteSource::cachedPage(uint64_t index)
{
    CachedPage *oldest = nullptr;
    for (const std::unique_ptr<CachedPage> &page : m_cache) {
        if (page->index == index) {
            page->used = ++m_tick;
            return page->bytes.data();
        }
        if (!oldest || page->used < oldest->used)
            oldest = page.get();
    }
    if (m_cache.size() < kCachedPages)
        oldest = m_cache.emplace_back(std::make_unique<CachedPage>()).get();
    oldest->index = UINT64_MAX;
    if (!readPages(index, 1, oldest->bytes.data()))
        return nullptr;
    oldest->index = index;
    oldest->used = ++m_tick;
    return oldest->bytes.data();
}

bool DecryptingByteSource::readAt(uint64_t offset, std::span<uint8_t> out)
{
    using namespace encryptedclip;
    if (offset > m_header.plainSize || out.size() > m_header.plainSize - offset)
        return false;
    size_t done = 0;
    while (done < out.size()) {
        const uint64_t at = offset + done;
        const uint64_t page = at / kPageSize;
        const size_t within = size_t(at % kPageSize);
        const size_t left = out.size() - done;
        // Whole pages the read covers go straight into the caller's buffer, decrypted there: a
        // reader that streams the file decrypts each page once and copies nothing.
        if (within == 0 && left >= kPageSize) {
            const uint64_t pages = left / kPageSize;
            if (!readPages(page, pages, out.data() + done))
                return false;
            done += size_t(pages * kPageSize);
            continue;
        }
        const uint8_t *bytes = cachedPage(page);
        if (!bytes)
            return false;
        const size_t n = std::min(left, size_t(kPageSize) - within);
        std::memcpy(out.data() + done, bytes + within, n);
        done += n;
    }
    return true;
}

bool DecryptingByteSource::keyOpensFile()
{
    std::array<uint8_t, 16> start{};
    if (m_header.plainSize < start.size())
        return false;
    return readAt(0, start) && encryptedclip::looksLikeMp4Start(start);
}
