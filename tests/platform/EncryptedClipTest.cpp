// The cars' encrypted camera files: the container's header, the page cipher against answers
// made by other tools, the reader's random access, the user's key store, and media opened
// through the decryption.

#include "platform/crypt/EncryptedClip.h"
#include "platform/MediaInput.h"
#include "platform/MediaProbe.h"
#include "platform/crypt/CameraFile.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/media/FFmpegPtr.h"

#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>

namespace encrypted_clip_test
{

namespace
{

// A fixed seed makes the bytes the same on every call with the same arguments. Sizes below the MP4
// start get only its first bytes.
QByteArray plainBytes(int size, uint32_t seed = 7)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(random());
    // Starts as an MP4 file does, so a right key is told from a wrong one.
    const QByteArray ftyp = QByteArray::fromHex("00000018") + "ftypmp42";
    // std::min keeps the replace inside short buffers: the 15- and 16-byte cases still hold the
    // whole 12-byte start.
    bytes.replace(0, std::min<int>(size, ftyp.size()), ftyp.left(size));
    return bytes;
}

// Copies entry.key.size() bytes from key.key, so key.key must hold at least that many.
ClipKeyStore::Entry entryOf(const sample::EncryptedFileKey &key)
{
    ClipKeyStore::Entry entry;
    entry.name = {key.vin, key.keyId, key.timestamp, key.wrappedKey};
    std::memcpy(entry.key.data(), key.key.constData(), entry.key.size());
    return entry;
}

// QByteArray::toHex gives lowercase digits, matching the expected strings.
QByteArray hex(const std::array<uint8_t, 16> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), 16).toHex();
}

// A failed ASSERT inside this void helper returns only from the helper; the calling test goes on,
// with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// Answers computed with Python's hashlib and the openssl command (`openssl enc -aes-128-cbc
// -nopad`), not with this code: the key 00 01 .. 0f.
TEST(ClipPageCipher, MatchesTheAnswersOfOtherTools)
{
    // The key is the bytes 0 through 15 in order, the same key the comment says the other tools
    // were given.
    ClipFileKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i);
    ClipPageCipher cipher(key);
    // The IV differs per page index; the two indexes check that the index feeds the IV.
    EXPECT_EQ(hex(cipher.pageIv(0)), "cd096e1db464e9b4c91e51419090606b");
    EXPECT_EQ(hex(cipher.pageIv(12345)), "4e0ad9f8ed3c8b1c943f3bc6f6a4a6a6");

    std::vector<uint8_t> page(encryptedclip::kPageSize);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> plain = page;
    // Encrypts in place as page 1, so the page's IV, not page 0's, is used.
    ASSERT_TRUE(cipher.encryptPage(1, page));
    // Two blocks are checked: the first and the one at offset 4080, which depends on every block
    // before it under CBC chaining.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(page.data()), 16).toHex(), "dcab033e5609cc2ff0fcb2b4a99e6484");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(page.data()) + 4080, 16).toHex(),
              "919056f5a8bebce7c5f6bf6f861c5d03");
    // Decrypting with the same index must restore every byte.
    ASSERT_TRUE(cipher.decryptPage(1, page));
    EXPECT_EQ(page, plain);
}

// The first block decrypted alone, on contexts each thread keeps and keys again per file, is the
// first block of the page decrypted whole, whichever key came before.
TEST(ClipPageCipher, TheFirstBlockAloneIsThePagesFirstBlock)
{
    std::vector<uint8_t> plain(encryptedclip::kPageSize);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 13 + 1);
    // Seed 1 comes back after 2, so a thread context keyed for an earlier file must be keyed again
    // rather than reused. 200·31 wraps in uint8_t to 56.
    for (const uint8_t seed : {1, 2, 1, 200}) {
        SCOPED_TRACE(int(seed));
        ClipFileKey key{};
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = uint8_t(seed * 31 + i);
        std::vector<uint8_t> page = plain;
        ClipPageCipher cipher(key);
        ASSERT_TRUE(cipher.encryptPage(0, page));
        std::array<uint8_t, 16> block;
        std::copy_n(page.begin(), block.size(), block.begin());
        // Decrypts only the first 16 bytes, in place, with no cipher object, as a quick check of a
        // key.
        ASSERT_TRUE(ClipPageCipher::decryptFirstBlock(key, block));
        EXPECT_TRUE(std::equal(block.begin(), block.end(), plain.begin()));
    }
}

TEST(DecryptingByteSource, ReadsAnyRangeOfThePlainFile)
{
    // A key made from a file name; the same key encrypts the bytes and is later handed to the
    // source.
    const auto key = sample::sampleFileKey(QStringLiteral("a-front.mp4"), 3);
    // Sizes around 4096, one below, at and one above, to exercise page edges, then several pages
    // and a large file.
    for (const int size : {16, 4095, 4096, 4097, 3 * 4096 + 17, 40000, 300000}) {
        SCOPED_TRACE(size);
        const QByteArray plain = plainBytes(size);
        const QByteArray stored = sample::encryptBytes(plain, key);
        // The source reads straight from `stored`, which must outlive it.
        MemoryByteSource lower({reinterpret_cast<const uint8_t *>(stored.constData()), size_t(stored.size())});
        QString problem;
        const auto header = EncryptedClipHeader::read(lower, &problem);
        ASSERT_TRUE(header) << problem.toStdString();
        // The header keeps the plain size, so reads end there and not at the end of the stored
        // bytes.
        ASSERT_EQ(header->plainSize, uint64_t(size));
        EXPECT_EQ(header->key.vin, key.vin);
        EXPECT_EQ(header->key.wrappedKey, key.wrappedKey);
        ClipFileKey fileKey{};
        std::memcpy(fileKey.data(), key.key.constData(), 16);
        DecryptingByteSource source(lower, *header, fileKey);
        // The right key must be recognised before any range is read.
        EXPECT_TRUE(source.keyOpensFile());
        // Ranges inside a page, across pages, whole pages at odd places, the end, in a jumbled order.
        std::mt19937 random{uint32_t(size)};
        for (int i = 0; i < 200; ++i) {
            // `at` is in [0, size), and `length` in [0, min(size − at, 9000)], so a read never
            // passes the end and may be empty. With size 16 and at 10, length is 0 to 6.
            const int at = int(random() % uint32_t(size));
            const int length = int(random() % uint32_t(std::min(size - at, 9000) + 1));
            std::vector<uint8_t> out(static_cast<size_t>(length));
            ASSERT_TRUE(source.readAt(uint64_t(at), out));
            ASSERT_EQ(QByteArray(reinterpret_cast<const char *>(out.data()), length), plain.mid(at, length))
                << at << "+" << length;
        }
        // Long reads from a page's start and from inside one: many pages decrypted in one pass.
        for (const int at : {0, 5000}) {
            // Skips the 5000 start for sizes of 5000 or less: 16, 4095, 4096 and 4097.
            if (at >= size)
                continue;
            std::vector<uint8_t> rest(static_cast<size_t>(size - at));
            ASSERT_TRUE(source.readAt(uint64_t(at), rest));
            ASSERT_EQ(QByteArray(reinterpret_cast<const char *>(rest.data()), size - at), plain.mid(at))
                << at;
        }
        std::vector<uint8_t> beyond(2);
        // Two bytes from the last byte pass the end by one; the read must fail rather than return
        // a short read.
        EXPECT_FALSE(source.readAt(uint64_t(size - 1), beyond)) << "past the plain size";
    }
}

// Every way a header can be wrong is told, and nothing is read past it.
TEST(EncryptedClipHeader, RefusesHeadersTheCarsDoNotWrite)
{
    const auto key = sample::sampleFileKey(QStringLiteral("b-front.mp4"), 1);
    const QByteArray good = sample::encryptBytes(plainBytes(10000), key);
    struct Case {
        const char *name;
        std::function<void(QByteArray &)> spoil;
        const char *problem;
    };
    // Each case spoils one byte or cuts the file, and names a phrase the problem text must
    // contain.
    const std::vector<Case> cases = {
        {"page size", [](QByteArray &b) { b[22] = 0x20; }, "page size"},
        {"header extents", [](QByteArray &b) { b[25] = 3; }, "page size"},
        {"absurd plain size", [](QByteArray &b) { b[0] = char(0x7f); }, "claims more video"},
        {"cut inside the last page", [](QByteArray &b) { b.chop(100); }, "cut short inside its last page"},
        {"cut inside the header", [](QByteArray &b) { b.truncate(5000); }, "cut short inside its header"},
        {"VIN", [](QByteArray &b) { b[4096 + 4 + 65 + 3] = 'O'; }, "vehicle identification"},
        {"VIN not text", [](QByteArray &b) { b[4096 + 4 + 65] = 0; }, "vehicle identification"},
        {"public key", [](QByteArray &b) { b[4096 + 4] = 0x02; }, "public key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        c.spoil(bytes);
        MemoryByteSource file({reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())});
        // A store at a path never written, so no key is known; each spoiled header must be
        // reported broken even without one.
        ClipKeyStore keys(QDir::temp().filePath("never-written-keys.json"));
        const CameraFile::Look look = CameraFile::look(file, keys);
        EXPECT_EQ(look.state, CameraFile::State::broken);
        // Broken files are still reported as encrypted, so the message is about the container and
        // not the media.
        EXPECT_TRUE(look.encrypted());
        EXPECT_TRUE(look.problem.contains(QLatin1String(c.problem))) << look.problem.toStdString();
    }
    // A plain MP4 is never taken for the container.
    const QByteArray plain = plainBytes(5000);
    MemoryByteSource file({reinterpret_cast<const uint8_t *>(plain.constData()), size_t(plain.size())});
    ClipKeyStore keys(QDir::temp().filePath("never-written-keys.json"));
    // The plain MP4 start must not be taken for the container's header.
    EXPECT_EQ(CameraFile::look(file, keys).state, CameraFile::State::plain);
}

TEST(CameraFile, TellsLockedUnlockedAndWrongKeyApart)
{
    QTemporaryDir dir;
    // The key is made from the file's name, so the name must be the same when the file is written
    // and when its key is made.
    const QString path = dir.filePath("2026-07-01_10-00-00-front.mp4");
    const QByteArray plain = plainBytes(20000);
    const auto key = sample::sampleFileKey(QFileInfo(path).fileName(), 5);
    writeFile(path, sample::encryptBytes(plain, key));
    ClipKeyStore keys(dir.filePath("keys/clip-keys.json"));

    // With an empty store the file is locked, unreadable, and its problem is exactly lockedText.
    CameraFile locked = CameraFile::open(path, keys);
    EXPECT_EQ(locked.state(), CameraFile::State::locked);
    EXPECT_FALSE(locked.readable());
    EXPECT_EQ(locked.problem(), CameraFile::lockedText());

    ClipKeyStore::Entry wrong = entryOf(key);
    // One flipped bit in a separate store must be told apart from having no key.
    wrong.key[0] ^= 1;
    ClipKeyStore wrongKeys(dir.filePath("wrong/clip-keys.json"));
    ASSERT_TRUE(wrongKeys.add({wrong}));
    EXPECT_EQ(CameraFile::open(path, wrongKeys).state(), CameraFile::State::wrongKey);

    // Adding the right key to the first store turns the same path into unlocked, and its bytes
    // read back as the plain file.
    ASSERT_TRUE(keys.add({entryOf(key)}));
    CameraFile opened = CameraFile::open(path, keys);
    ASSERT_EQ(opened.state(), CameraFile::State::unlocked);
    ASSERT_TRUE(opened.readable());
    std::vector<uint8_t> all(plain.size());
    ASSERT_TRUE(opened.bytes()->readAt(0, all));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(all.data()), int(all.size())), plain);
}

// The library's look at a file finds what opening it finds, for every state a file can be in.
TEST(CameraFile, TheLooksStateIsTheOpeningsState)
{
    QTemporaryDir dir;
    ClipKeyStore keys(dir.filePath("keys/clip-keys.json"));
    struct Case {
        const char *name;
        QByteArray plain;
        enum { plainFile, noKey, key, wrongKey, cutShort } kind;
        CameraFile::State expected;
    };
    // Replaces bytes 4 to 7, where plainBytes put "ftyp", so the right key decrypts to something
    // that does not start like an MP4.
    const QByteArray noMp4Start = plainBytes(9000).replace(4, 4, "junk");
    // The 16-byte file is unlocked but the 15-byte one is expected to read as a wrong key, so a
    // file shorter than one block cannot confirm its key.
    const Case cases[] = {
        {"plain", plainBytes(5000), Case::plainFile, CameraFile::State::plain},
        {"locked", plainBytes(20000), Case::noKey, CameraFile::State::locked},
        {"unlocked", plainBytes(20000), Case::key, CameraFile::State::unlocked},
        {"unlocked, one page", plainBytes(16), Case::key, CameraFile::State::unlocked},
        {"wrong key", plainBytes(20000), Case::wrongKey, CameraFile::State::wrongKey},
        {"key, no MP4 start", noMp4Start, Case::key, CameraFile::State::wrongKey},
        {"key, too short to tell", plainBytes(15), Case::key, CameraFile::State::wrongKey},
        {"cut short", plainBytes(20000), Case::cutShort, CameraFile::State::broken},
    };
    // First loop: write every file and collect the keys to hold; all are added in one call.
    std::vector<ClipKeyStore::Entry> held;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("2026-07-01_10-00-00-%1.mp4").arg(c.name));
        const auto key = sample::sampleFileKey(QFileInfo(path).fileName(), 6);
        QByteArray bytes = c.kind == Case::plainFile ? c.plain : sample::encryptBytes(c.plain, key);
        // Cutting one 4096-byte stretch off the end is expected to make the file broken.
        if (c.kind == Case::cutShort)
            bytes.chop(4096);
        writeFile(path, bytes);
        ClipKeyStore::Entry entry = entryOf(key);
        if (c.kind == Case::wrongKey)
            entry.key[3] ^= 0x40;
        // Plain, locked and cut-short files get no entry, so their states do not depend on the
        // store.
        if (c.kind == Case::key || c.kind == Case::wrongKey)
            held.push_back(entry);
    }
    ASSERT_TRUE(keys.add(held));
    // Second loop: the same path template rebuilds each name. Opening and stateOf must agree on
    // every case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("2026-07-01_10-00-00-%1.mp4").arg(c.name));
        EXPECT_EQ(CameraFile::open(path, keys).state(), c.expected);
        EXPECT_EQ(CameraFile::stateOf(path, keys), c.expected);
    }
    EXPECT_EQ(CameraFile::stateOf(dir.filePath("gone.mp4"), keys), CameraFile::State::unreadable);
    // A missing path and a directory are both unreadable rather than broken.
    EXPECT_EQ(CameraFile::stateOf(dir.path(), keys), CameraFile::State::unreadable);
}

TEST(ClipKeyStore, KeepsKeysPrivateAndSeesKeysAnotherProgramAdded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data/Vantorel Pro/keys/clip-keys.json");
    ClipKeyStore mine(path);
    // Two stores on one file; neither reloads explicitly, so each is expected to notice the
    // other's writes.
    ClipKeyStore other(path); // another program's store of the same file
    const auto first = sample::sampleFileKey(QStringLiteral("1-front.mp4"), 1);
    const auto second = sample::sampleFileKey(QStringLiteral("1-back.mp4"), 1);
    EXPECT_FALSE(mine.contains(entryOf(first).name));

    ASSERT_TRUE(other.add({entryOf(first)}));
    EXPECT_TRUE(mine.contains(entryOf(first).name)) << "found once the other program wrote it";
    ASSERT_TRUE(mine.add({entryOf(second)}));
    EXPECT_TRUE(other.contains(entryOf(first).name));
    EXPECT_TRUE(other.contains(entryOf(second).name));
    // A fresh store reads back both keys, so neither add overwrote the other's.
    EXPECT_EQ(ClipKeyStore(path).entries().size(), 2u) << "both programs' keys are in the file";

    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The key file is readable and writable by the owner only, and its folder is owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ClipKeyStore, ReadsEntryByEntryAndKeepsWhatItCannotRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip-keys.json");
    const auto good = sample::sampleFileKey(QStringLiteral("2-front.mp4"), 1);
    QByteArray document = sample::keysDocument({good});
    // An entry of a later version, one with a short key, and one that is not an object.
    document.replace("]}", R"(,{"vin":"5YJ3E7EB2NF000001","key_id":1,"timestamp":5,"wrapped_key":"AA==","key":"AA=="},7]})");
    writeFile(path, document);
    int skipped = 0;
    // The decode succeeds with a null output, reporting only the skipped count.
    ASSERT_TRUE(ClipKeyStore::decode(document, nullptr, &skipped));
    EXPECT_EQ(skipped, 2);

    ClipKeyStore store(path);
    EXPECT_TRUE(store.contains(entryOf(good).name));
    const auto added = sample::sampleFileKey(QStringLiteral("2-back.mp4"), 1);
    ASSERT_TRUE(store.add({entryOf(added)}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // Saving after an add must keep the unreadable entries as they were, not drop them.
    EXPECT_TRUE(saved.contains("\"timestamp\":5")) << "the unreadable entry is written back as it was";
    EXPECT_TRUE(saved.contains("7]") || saved.contains(",7")) << saved.toStdString();
    // Only the readable keys count: the original one and the one added.
    EXPECT_EQ(ClipKeyStore(path).entries().size(), 2u);

    QString error;
    // A `keys` field that is an object, not an array, fails the whole decode with an error text.
    EXPECT_FALSE(ClipKeyStore::decode("{\"keys\":{}}", &error));
    EXPECT_FALSE(error.isEmpty());
}

// The demuxer reads an encrypted file through its key exactly as the plain file; without the key
// the open says why, in words that never call the file damaged.
TEST(MediaInputEncrypted, ProbesAsThePlainFileAndSaysWhenTheKeyIsMissing)
{
    QTemporaryDir dir;
    // A key store of this run's own (it lives in the user's data folder, as the Trash does): a
    // run again in the same process finds the key missing once more.
    const TrashHome dataHome(dir.filePath("data"));
    const QString plainPath = dir.filePath("plain.mp4");
    sample::FileSpec spec;
    spec.frames = 40;
    QString error;
    ASSERT_TRUE(sample::writeCameraFile(plainPath, spec, &error)) << error.toStdString();
    QFile plainFile(plainPath);
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    const QByteArray plain = plainFile.readAll();
    const QString encryptedPath = dir.filePath("2026-07-01_10-00-00-front.mp4");
    const auto key = sample::sampleFileKey(QFileInfo(encryptedPath).fileName(), 9);
    writeFile(encryptedPath, sample::encryptBytes(plain, key));

    // Clears cached probes so the first probe sees the missing key and not an earlier result.
    MediaProbe::clearCache();
    EXPECT_FALSE(MediaProbe::probe(encryptedPath).hasVideo);
    const std::unique_ptr<MediaInput> refused = MediaInput::open(encryptedPath, MediaInput::Kind::Video, &error);
    EXPECT_FALSE(refused);
    // Without the key, open fails with exactly lockedText.
    EXPECT_EQ(error, CameraFile::lockedText());
    EXPECT_FALSE(error.contains(QLatin1String("damaged"), Qt::CaseInsensitive));

    ASSERT_TRUE(ClipKeyStore::shared().add({entryOf(key)}));
    const MediaInfo expected = MediaProbe::probe(plainPath);
    const MediaInfo decrypted = MediaProbe::probe(encryptedPath);
    // The probe after adding the key must not return the cached failure.
    ASSERT_TRUE(decrypted.hasVideo) << "a failed probe was not kept";
    EXPECT_EQ(decrypted.duration, expected.duration);
    EXPECT_EQ(decrypted.naturalSize, expected.naturalSize);
    const std::unique_ptr<MediaInput> input = MediaInput::open(encryptedPath, MediaInput::Kind::Video, &error);
    ASSERT_TRUE(input) << error.toStdString();
    EXPECT_TRUE(input->encrypted());
    EXPECT_EQ(input->fileSize(), plain.size());
    // fileSize is the plain size and storedSize the encrypted file's size on disk.
    EXPECT_EQ(input->storedSize(), QFileInfo(encryptedPath).size());
}

// Every packet the demuxer reads from an encrypted file (its whole run, then again after a seek
// back to the start) is the plain file's, at the same place: reads that start inside a page and
// end on one give the bytes that reads of whole pages give.
TEST(MediaInputEncrypted, DemuxesThePlainFilesPacketsBeforeAndAfterASeek)
{
    QTemporaryDir dir;
    const QString plainPath = dir.filePath("plain.mp4");
    sample::FileSpec spec;
    // A high bit rate gives frames spanning many pages, and a file larger than four 64 KiB reads.
    spec.bitRate = 4'000'000; // frames of many pages, a file of several of the demuxer's reads
    QString error;
    ASSERT_TRUE(sample::writeCameraFile(plainPath, spec, &error)) << error.toStdString();
    QFile plainFile(plainPath);
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    const QByteArray plain = plainFile.readAll();
    ASSERT_GT(plain.size(), 4 * 64 * 1024);
    const QString encryptedPath = dir.filePath("2026-07-02_10-00-00-front.mp4");
    const auto key = sample::sampleFileKey(QFileInfo(encryptedPath).fileName(), 11);
    writeFile(encryptedPath, sample::encryptBytes(plain, key));
    ASSERT_TRUE(ClipKeyStore::shared().add({entryOf(key)}));

    auto packets = [](const QString &path) {
        std::vector<std::pair<int64_t, QByteArray>> read;
        QString openError;
        const std::unique_ptr<MediaInput> input = MediaInput::open(path, MediaInput::Kind::Video, &openError);
        EXPECT_TRUE(input) << openError.toStdString();
        if (!input)
            return read;
        const ffmpeg::PacketPtr packet(av_packet_alloc());
        // Two passes with a seek back to the start between them; each packet is recorded with its
        // byte position and data.
        for (int pass = 0; pass < 2; ++pass) {
            while (av_read_frame(input->context(), packet.get()) >= 0) {
                read.emplace_back(packet->pos, QByteArray(reinterpret_cast<const char *>(packet->data), packet->size));
                av_packet_unref(packet.get());
            }
            EXPECT_GE(av_seek_frame(input->context(), 0, 0, AVSEEK_FLAG_BACKWARD), 0);
        }
        return read;
    };
    const auto expected = packets(plainPath);
    // Two passes over the video packets: twice the frame count when read from the plain file.
    ASSERT_EQ(expected.size(), size_t(2 * spec.frames));
    // Equal positions and bytes on both passes mean reads through the decryption match the plain
    // file, before and after the seek.
    EXPECT_TRUE(packets(encryptedPath) == expected);
}

} // namespace encrypted_clip_test
