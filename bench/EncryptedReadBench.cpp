// Reading one camera file as the demuxer reads it (64 KiB at a time from an offset inside a
// page, so every read starts and ends inside one), plain and encrypted: the player benchmark's
// front camera (60 s, 1280x960 at 9 Mb/s) and its encrypted twin, page cache warm for both.
//   - read/plain: pread of the plain file;
//   - read/decrypted: the encrypted file through its decryption (DecryptingByteSource);
//   - aes/pages: AES-128-CBC of the same bytes through OpenSSL's EVP, 4 KiB pages, the IV set once
//     for the whole run: what the cipher alone costs, without the per-page IV (two MD5s) or reads.
// The difference between read/decrypted and read/plain + aes/pages is what the reader adds to the
// cipher: per-page IVs, set-up, copies. Throughputs in bytes a second.
// Then what the library's look at a camera file costs (opening it as CameraFile, once per file of
// every listed event): look/plain, and look/encrypted with its key held (the header, the key
// looked up, the first page decrypted); and the first lookup in a key store of 6,000 keys (a
// thousand events' worth), which reads the store's file.

#include "EncryptedTwin.h"
#include "PlayerBenchEvent.h"
#include "platform/AppPools.h"

#include "platform/PositionalFile.h"
#include "platform/crypt/CameraFile.h"
#include "platform/crypt/ClipKeyStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

namespace
{
constexpr size_t kReadBytes = 64 * 1024;
constexpr uint64_t kFirstOffset = 1000; // inside the first page, as after the demuxer's first boxes

QString gPlainFile;
QString gEncryptedFile;

void readAll(benchmark::State &state, ByteSource &bytes)
{
    std::vector<uint8_t> buffer(kReadBytes);
    const uint64_t size = bytes.size();
    for (auto _ : state) {
        for (uint64_t at = kFirstOffset; at < size; at += kReadBytes) {
            const size_t n = size_t(std::min<uint64_t>(kReadBytes, size - at));
            if (!bytes.readAt(at, {buffer.data(), n})) {
                state.SkipWithError("read failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size - kFirstOffset));
}

void readPlain(benchmark::State &state)
{
    PositionalFile file;
    if (!file.open(gPlainFile)) {
        state.SkipWithError("cannot open the plain file");
        return;
    }
    readAll(state, file);
}

void readDecrypted(benchmark::State &state)
{
    const CameraFile file = CameraFile::open(gEncryptedFile);
    if (file.state() != CameraFile::State::unlocked) {
        state.SkipWithError("the encrypted file does not open");
        return;
    }
    readAll(state, *file.bytes());
}

void aesPages(benchmark::State &state)
{
    PositionalFile file;
    if (!file.open(gEncryptedFile)) {
        state.SkipWithError("cannot open the encrypted file");
        return;
    }
    std::vector<uint8_t> bytes(size_t(file.size() - encryptedclip::kDataOffset) / encryptedclip::kPageSize *
                               encryptedclip::kPageSize);
    file.readAt(encryptedclip::kDataOffset, bytes);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t iv[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> page(encryptedclip::kPageSize);
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += page.size()) {
            int n = 0;
            EVP_DecryptUpdate(ctx, page.data(), &n, bytes.data() + at, int(page.size()));
        }
        benchmark::DoNotOptimize(page.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void lookAt(benchmark::State &state, const QString &path, CameraFile::State expected)
{
    for (auto _ : state)
        if (CameraFile::open(path, ClipKeyStore::shared()).state() != expected) {
            state.SkipWithError("the file is not as expected");
            return;
        }
}

void firstLookup(benchmark::State &state)
{
    QTemporaryDir dir;
    std::vector<sample::EncryptedFileKey> keys;
    for (int i = 0; i < 6000; ++i)
        keys.push_back(sample::sampleFileKey(QString::number(i), 1));
    const QString path = dir.filePath(QStringLiteral("clip-keys.json"));
    {
        ClipKeyStore store(path);
        QString error;
        const auto entries = ClipKeyStore::decode(sample::keysDocument(keys), &error);
        if (!entries || !store.add(*entries, &error)) {
            state.SkipWithError("cannot write the key store");
            return;
        }
    }
    const sample::EncryptedFileKey &last = keys.back();
    const ClipKeyName name{last.vin, last.keyId, last.timestamp, last.wrappedKey};
    for (auto _ : state) {
        ClipKeyStore store(path);
        if (!store.contains(name)) {
            state.SkipWithError("the key is not found");
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    QString plain, encrypted;
    if (!encryptedtwin::eventAndTwin(cachedEvent, plain, encrypted))
        return 1;
    const QStringList fronts =
        QDir(plain).entryList({QStringLiteral("*-front.mp4")}, QDir::Files, QDir::Name);
    if (fronts.isEmpty())
        return 1;
    gPlainFile = QDir(plain).filePath(fronts.first());
    gEncryptedFile = QDir(encrypted).filePath(fronts.first());

    benchmark::RegisterBenchmark("read/plain", readPlain)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read/decrypted", readDecrypted)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("aes/pages", aesPages)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("look/plain", lookAt, gPlainFile, CameraFile::State::plain)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("look/encrypted", lookAt, gEncryptedFile, CameraFile::State::unlocked)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("keys/firstLookupOf6000", firstLookup)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
