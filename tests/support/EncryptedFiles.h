#pragma once

// Small encrypted camera files for the tests of keys: each begins as an MP4 file does (its type
// box), so a right key opens it and a wrong one does not, and is encrypted under a key of its own
// by the sample writer's encryptor. No video: the key tests read headers and first pages only.

#include "sample/SampleFootage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

struct EncryptedFiles {
    QStringList paths;                          // in the order written
    std::vector<sample::EncryptedFileKey> keys; // keys[i] encrypts paths[i]
};

// The plain bytes: a type box, then bytes made from the seed.
inline QByteArray plainMp4Bytes(int size, uint32_t seed)
{
    QByteArray bytes = QByteArray::fromHex("000000186674797069736f6d0000020069736f6d69736f32");
    uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        bytes.append(char(state >> 24));
    }
    return bytes.left(size);
}

// `count` encrypted files "2026-06-12_10-MM-00-front.mp4" (MM the file's number) in `folder`,
// each a few pages long; empty on a write failure.
inline EncryptedFiles writeEncryptedFiles(const QString &folder, int count, uint32_t seed = 1)
{
    EncryptedFiles written;
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("2026-06-12_10-%1-00-front.mp4").arg(i, 2, 10, QLatin1Char('0'));
        sample::EncryptedFileKey key = sample::sampleFileKey(name, seed);
        key.file = folder + QLatin1Char('/') + name;
        QFile file(key.file);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(sample::encryptBytes(plainMp4Bytes(5000 + 37 * i, seed + uint32_t(i)), key)) < 0 ||
            !file.flush())
            return {};
        written.paths << key.file;
        written.keys.push_back(std::move(key));
    }
    return written;
}
