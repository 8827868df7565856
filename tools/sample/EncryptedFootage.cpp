/*
 * Turns plain sample clips into encrypted ones with keys derived only from file name, seed and
 * vin, so the same inputs give the same bytes each run. encryptEventFolder reads each clip, asks
 * sampleFileKey for its key and rewrites the file through encryptBytes. keysDocument then packs
 * the returned keys into a key-store document for those files.
 */
#include "sample/SampleFootage.h"

#include "platform/PositionalFile.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/crypt/EncryptedClip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace sample
{

namespace
{

// Bytes made from a label and a seed, the same every run.
QByteArray derivedBytes(const QByteArray &label, uint32_t seed, int size)
{
    QByteArray out;
    // Each round hashes label/seed/round with SHA-256 and appends 32 bytes, so a 72-byte request
    // takes three rounds and is cut back to 72.
    for (int round = 0; out.size() < size; ++round)
        out += QCryptographicHash::hash(label + '/' + QByteArray::number(seed) + '/' + QByteArray::number(round),
                                        QCryptographicHash::Sha256);
    return out.left(size);
}

} // namespace

EncryptedFileKey sampleFileKey(const QString &fileName, uint32_t seed, const QByteArray &vin)
{
    const QByteArray label = fileName.toUtf8();
    EncryptedFileKey key;
    key.vin = vin;
    // keyId stays within 1 to 7.
    key.keyId = 1 + seed % 7;
    key.timestamp = 1780000000000ull + (qHash(label) % 100000000u);
    // Each part uses its own label prefix, so the wrapped key and file key differ even for one
    // file name and seed; the public key depends on vin and seed only, so every file of one call
    // shares it.
    key.wrappedKey = derivedBytes("wrapped:" + label, seed, int(encryptedclip::kWrappedKeyBytes));
    key.publicKey = QByteArray(1, char(0x04)) + derivedBytes("car:" + vin, seed, 64);
    key.key = derivedBytes("key:" + label, seed, int(encryptedclip::kFileKeyBytes));
    return key;
}

QByteArray encryptBytes(const QByteArray &plain, const EncryptedFileKey &key)
{
    EncryptedClipHeader header;
    header.plainSize = uint64_t(plain.size());
    header.publicKey = key.publicKey;
    header.key = {key.vin, key.keyId, key.timestamp, key.wrappedKey};
    QByteArray out = header.encode();
    ClipFileKey fileKey{};
    std::memcpy(fileKey.data(), key.key.constData(), std::min<size_t>(fileKey.size(), size_t(key.key.size())));
    ClipPageCipher cipher(fileKey);
    const uint64_t pages = header.pageCount();
    const qsizetype dataAt = out.size();
    // The data area is a whole number of pages, zero-filled past the plain bytes, so the last page
    // is padded before each page is encrypted in place.
    out.resize(dataAt + qsizetype(pages * encryptedclip::kPageSize), '\0');
    std::memcpy(out.data() + dataAt, plain.constData(), size_t(plain.size()));
    for (uint64_t page = 0; page < pages; ++page) {
        auto *bytes = reinterpret_cast<uint8_t *>(out.data() + dataAt + qsizetype(page * encryptedclip::kPageSize));
        cipher.encryptPage(page, {bytes, encryptedclip::kPageSize});
    }
    return out;
}

std::vector<EncryptedFileKey> encryptEventFolder(const QString &eventFolder, uint32_t seed, QString *error,
                                                 const QByteArray &vin)
{
    std::vector<EncryptedFileKey> keys;
    const QFileInfoList files =
        QDir(eventFolder).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : files) {
        // The whole clip is read and the reader closed before the same path is reopened with
        // Truncate, which would otherwise empty it before it was read.
        QFile in(info.absoluteFilePath());
        if (!in.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("could not read %1").arg(info.absoluteFilePath());
            // A failure returns no keys at all, though clips rewritten earlier in the loop stay
            // encrypted.
            return {};
        }
        const QByteArray plain = in.readAll();
        in.close();
        EncryptedFileKey key = sampleFileKey(info.fileName(), seed, vin);
        key.file = info.absoluteFilePath();
        QFile out(info.absoluteFilePath());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(encryptBytes(plain, key)) < 0 ||
            !out.flush()) {
            if (error)
                *error = QStringLiteral("could not write %1").arg(info.absoluteFilePath());
            return {};
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

QByteArray keysDocument(const std::vector<EncryptedFileKey> &keys)
{
    // Entries keep the order of keys, which follows the folder's name-sorted listing.
    std::vector<ClipKeyStore::Entry> entries;
    for (const EncryptedFileKey &key : keys) {
        ClipKeyStore::Entry entry;
        entry.name = {key.vin, key.keyId, key.timestamp, key.wrappedKey};
        std::memcpy(entry.key.data(), key.key.constData(), std::min<size_t>(entry.key.size(), size_t(key.key.size())));
        entries.push_back(entry);
    }
    return ClipKeyStore::encode(entries);
}

} // namespace sample
