#pragma once

#include "platform/crypt/ClipKeyStore.h"
#include "sample/SampleFootage.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <vector>

// The encrypted twins of the benchmarks' events: the same folders and files, each camera file
// encrypted as the cars do since software 2026.20 (sample::encryptEventFolder), so a benchmark
// can run the same work on the plain event and on its twin, pair by pair.
namespace encryptedtwin
{

// Points the program's key store (ClipKeyStore::shared(), in XDG_DATA_HOME) at `dataHome`, so the
// benchmark's keys never go into the user's own store. Call before anything reads keys; tools the
// benchmark starts inherit it.
inline void useKeyStoreIn(const QString &dataHome)
{
    QDir().mkpath(dataHome);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
}

// Adds the keys of encrypted files to the program's key store.
inline bool addKeys(const std::vector<sample::EncryptedFileKey> &keys, QString *error)
{
    const auto entries = ClipKeyStore::decode(sample::keysDocument(keys), error);
    return entries && ClipKeyStore::shared().add(*entries, error);
}

// What a plain event's files are: names, sizes and modification times, so a twin made from other
// footage is made again.
inline QByteArray signature(const QString &folder)
{
    QByteArray s;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        s += file.fileName().toUtf8() + ' ' + QByteArray::number(file.size()) + ' ' +
             QByteArray::number(file.lastModified().toMSecsSinceEpoch()) + '\n';
    return s;
}

// The seed of the twins' keys.
constexpr uint32_t kSeed = 1;

// The twin of the event folder `plainEvent` (which lies below `plainRoot`) at the same place below
// `twinRoot`: its files copied and its camera files encrypted, made once and kept while the plain
// event stays the same; the keys (the same every time) are added to the program's key store each
// call (call useKeyStoreIn first). Returns the twin's event folder, or empty with the reason.
inline QString make(const QString &plainRoot, const QString &plainEvent, const QString &twinRoot,
                    QString *error)
{
    const QString twin = QDir(twinRoot).filePath(QDir(plainRoot).relativeFilePath(plainEvent));
    const QString marker = QDir(twinRoot).filePath(QStringLiteral("complete"));
    const QByteArray made = signature(plainEvent);
    // The keys the sample writer gives the twin's camera files.
    auto keysOfTwin = [&] {
        std::vector<sample::EncryptedFileKey> keys;
        for (const QFileInfo &file :
             QDir(twin).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name))
            keys.push_back(sample::sampleFileKey(file.fileName(), kSeed));
        return keys;
    };
    QFile seen(marker);
    if (seen.open(QIODevice::ReadOnly) && seen.readAll() == made)
        return addKeys(keysOfTwin(), error) ? twin : QString();
    seen.close();
    QDir(twin).removeRecursively();
    QFile::remove(marker);
    std::fprintf(stderr, "Encrypting a copy of %s (once)...\n", qPrintable(plainEvent));
    if (!QDir().mkpath(twin)) {
        *error = QStringLiteral("cannot make %1").arg(twin);
        return {};
    }
    for (const QFileInfo &file : QDir(plainEvent).entryInfoList(QDir::Files, QDir::Name))
        if (!QFile::copy(file.absoluteFilePath(), QDir(twin).filePath(file.fileName()))) {
            *error = QStringLiteral("cannot copy %1").arg(file.absoluteFilePath());
            return {};
        }
    if (sample::encryptEventFolder(twin, kSeed, error).empty() || !addKeys(keysOfTwin(), error))
        return {};
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly) || done.write(made) != made.size()) {
        *error = QStringLiteral("cannot write %1").arg(marker);
        return {};
    }
    return twin;
}

// The twin of a generated library's event folder (ROOT/TeslaCam/<category>/<event>), in
// ROOT-encrypted with the same layout, its keys in the key store of ROOT-encrypted/data, which the
// program's key store is pointed at. Returns the twin's event folder, or empty with the reason.
inline QString ofLibraryEvent(const QString &plainEvent, QString *error)
{
    const QString plainRoot = QDir(plainEvent + QStringLiteral("/../../..")).absolutePath();
    const QString twinRoot = plainRoot + QStringLiteral("-encrypted");
    useKeyStoreIn(twinRoot + QStringLiteral("/data"));
    return make(plainRoot, plainEvent, twinRoot, error);
}

// The event `makePlain` gives and its encrypted twin, both made once and kept between runs; false
// after saying on standard error what could not be made.
template <typename MakePlain> bool eventAndTwin(MakePlain makePlain, QString &plain, QString &encrypted)
{
    QString error;
    plain = makePlain(&error);
    if (plain.isEmpty()) {
        std::fprintf(stderr, "Cannot generate the event: %s\n", qPrintable(error));
        return false;
    }
    encrypted = ofLibraryEvent(plain, &error);
    if (encrypted.isEmpty()) {
        std::fprintf(stderr, "Cannot make the encrypted twin: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace encryptedtwin
