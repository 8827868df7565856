// Fetching the keys of encrypted camera files from a key service: the address rules, which keys
// a set of files misses, and whole fetches against a loopback key service (batches, a refused
// token, items refused, keys that do not open their files, failures, a cancel), each checked in
// the key store's file.

#include "platform/crypt/ClipKeyFetch.h"
#include "platform/TsanHandOver.h"
#include "platform/crypt/CameraFile.h"
#include "platform/crypt/ClipKeyStore.h"

#include "support/EncryptedFiles.h"
#include "support/KeyServiceServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

namespace clip_key_fetch_test
{

namespace
{

const QByteArray kToken = "eyTestToken.0123456789abcdef";

ClipKeyStore::Entry entryOf(const sample::EncryptedFileKey &key)
{
    ClipKeyStore::Entry entry;
    entry.name = {key.vin, key.keyId, key.timestamp, key.wrappedKey};
    std::memcpy(entry.key.data(), key.key.constData(), entry.key.size());
    return entry;
}

// The keys a fresh reading of the store's file holds: what survives the process.
QSet<QByteArray> wrappedKeysOnDisk(const QString &path)
{
    ClipKeyStore fresh(path);
    QSet<QByteArray> wrapped;
    for (const ClipKeyStore::Entry &entry : fresh.entries())
        wrapped.insert(entry.name.wrappedKey);
    return wrapped;
}

// Runs a fetch on this thread until it ends.
clipkeys::Outcome runFetch(clipkeys::KeyFetch &fetch, std::vector<std::pair<int, int>> *progress = nullptr)
{
    std::optional<clipkeys::Outcome> outcome;
    QEventLoop loop;
    QObject::connect(&fetch, &clipkeys::KeyFetch::finished, &loop, [&](const clipkeys::Outcome &o) {
        outcome = o;
        loop.quit();
    });
    if (progress)
        QObject::connect(&fetch, &clipkeys::KeyFetch::progress, &loop,
                         [progress](int done, int total) { progress->emplace_back(done, total); });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(60000);
    fetch.start();
    if (!outcome)
        loop.exec();
    EXPECT_TRUE(outcome.has_value()) << "the fetch did not end";
    return outcome.value_or(clipkeys::Outcome{});
}

class ClipKeyFetchTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_storePath = m_dir.filePath(QStringLiteral("data/keys/clip-keys.json"));
        m_store = std::make_unique<ClipKeyStore>(m_storePath);
    }

    // `count` encrypted files and the requests for their keys.
    std::vector<clipkeys::Request> filesToFetch(int count)
    {
        m_files = writeEncryptedFiles(m_dir.filePath(QStringLiteral("event")), count);
        EXPECT_EQ(m_files.paths.size(), count);
        m_server.addKeys(m_files.keys);
        return clipkeys::missingKeys(m_files.paths, *m_store);
    }

    clipkeys::Outcome fetch(std::vector<clipkeys::Request> requests, const QString &base,
                            std::vector<std::pair<int, int>> *progress = nullptr)
    {
        clipkeys::KeyFetch fetch(std::move(requests), QString::fromLatin1(kToken), base, *m_store);
        return runFetch(fetch, progress);
    }

    QTemporaryDir m_dir;
    QString m_storePath;
    std::unique_ptr<ClipKeyStore> m_store;
    KeyServiceServer m_server{kToken};
    EncryptedFiles m_files;
};

TEST(ClipKeyFetchAddress, onlyHttpsOrLoopbackHttp)
{
    struct Case {
        const char *base;
        const char *address; // empty: refused
    };
    const Case cases[] = {
        {"https://dashcam.tesla.com", "https://dashcam.tesla.com/api/1/decrypt/batch"},
        {"https://keys.example.org/tenant/", "https://keys.example.org/tenant/api/1/decrypt/batch"},
        {" https://keys.example.org:8443 ", "https://keys.example.org:8443/api/1/decrypt/batch"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/1/decrypt/batch"},
        {"http://127.3.4.5", "http://127.3.4.5/api/1/decrypt/batch"},
        {"http://localhost:5000", "http://localhost:5000/api/1/decrypt/batch"},
        {"http://LocalHost", "http://localhost/api/1/decrypt/batch"},
        {"http://[::1]:9000", "http://[::1]:9000/api/1/decrypt/batch"},
        {"http://dashcam.tesla.com", ""},
        {"http://192.168.1.20", ""},
        {"http://128.0.0.1", ""},
        {"http://localhost.example.com", ""},
        {"http://127.0.0.1.example.com", ""},
        {"http://[::2]", ""},
        {"ftp://127.0.0.1", ""},
        {"file:///tmp/keys", ""},
        {"dashcam.tesla.com", ""},
        {"", ""},
        {"https://user:secret@keys.example.org", ""},
        {"https://keys.example.org/?next=1", ""},
    };
    for (const Case &c : cases) {
        QString error;
        const QUrl url = clipkeys::batchAddress(QString::fromLatin1(c.base), &error);
        EXPECT_EQ(url.toString(), QString::fromLatin1(c.address)) << c.base;
        EXPECT_EQ(error.isEmpty(), url.isValid() && !url.isEmpty()) << c.base << ": " << error.toStdString();
    }
    EXPECT_EQ(clipkeys::batchAddress(clipkeys::defaultServiceBase()).toString(),
              QStringLiteral("https://dashcam.tesla.com/api/1/decrypt/batch"));
}

TEST(ClipKeyFetchFiles, cameraFilesBelowFoldersWithoutLinksOrHiddenFolders)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString event = root + QStringLiteral("/TeslaCam/SavedClips/2026-06-12_10-00-00");
    QDir().mkpath(event);
    QDir().mkpath(root + QStringLiteral("/.Trash-1000/files"));
    QDir().mkpath(root + QStringLiteral("/a/b/c/d/e"));
    const auto touch = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(event + QStringLiteral("/2026-06-12_10-00-00-front.mp4"));
    touch(event + QStringLiteral("/2026-06-12_10-00-00-back.mp4"));
    touch(event + QStringLiteral("/event.json"));
    touch(root + QStringLiteral("/.Trash-1000/files/old-front.mp4"));
    touch(root + QStringLiteral("/a/b/c/d/e/too-deep-front.mp4"));
    touch(root + QStringLiteral("/a/b/c/d/deep-front.mp4"));
    QFile::link(event, root + QStringLiteral("/linked-event"));
    QFile::link(event + QStringLiteral("/2026-06-12_10-00-00-back.mp4"),
                root + QStringLiteral("/linked-back.mp4"));

    // The event named as well as a folder above it: each file once.
    const QStringList files = clipkeys::cameraFilesBelow({root, event});
    const QStringList expected = {
        root + QStringLiteral("/TeslaCam/SavedClips/2026-06-12_10-00-00/2026-06-12_10-00-00-back.mp4"),
        root + QStringLiteral("/TeslaCam/SavedClips/2026-06-12_10-00-00/2026-06-12_10-00-00-front.mp4"),
        root + QStringLiteral("/a/b/c/d/deep-front.mp4"),
    };
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(files.size(), expected.size());
    EXPECT_TRUE(clipkeys::cameraFilesBelow({root + QStringLiteral("/missing")}).isEmpty());
}

TEST(ClipKeyFetchFiles, missingKeysOneRequestPerKeyNameLeavingOutPlainHeldAndBrokenFiles)
{
    QTemporaryDir dir;
    ClipKeyStore store(dir.filePath(QStringLiteral("keys.json")));
    EncryptedFiles files = writeEncryptedFiles(dir.filePath(QStringLiteral("event")), 3);
    ASSERT_EQ(files.paths.size(), 3);
    // A fourth file under the first file's key: one request names both.
    const QString sharing = dir.filePath(QStringLiteral("event/2026-06-12_10-00-00-back.mp4"));
    {
        QFile out(sharing);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(sample::encryptBytes(plainMp4Bytes(6000, 9), files.keys[0]));
    }
    // The second file's key is held.
    ASSERT_TRUE(store.add({entryOf(files.keys[1])}));
    // A plain file, and an encrypted one cut short inside its header.
    const QString plain = dir.filePath(QStringLiteral("event/plain-front.mp4"));
    const QString broken = dir.filePath(QStringLiteral("event/broken-front.mp4"));
    {
        QFile out(plain);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(plainMp4Bytes(5000, 3));
        QFile cut(broken);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(sample::encryptBytes(plainMp4Bytes(5000, 4), files.keys[2]).left(6000));
    }

    const std::vector<clipkeys::Request> requests = clipkeys::missingKeys(
        {files.paths[0], plain, files.paths[1], broken, files.paths[2], sharing, dir.filePath("none.mp4")},
        store);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].name.wrappedKey, files.keys[0].wrappedKey);
    EXPECT_EQ(requests[0].publicKey, files.keys[0].publicKey);
    EXPECT_EQ(requests[0].files, QStringList({files.paths[0], sharing}));
    EXPECT_EQ(requests[1].name.wrappedKey, files.keys[2].wrappedKey);
    EXPECT_EQ(requests[1].files, QStringList({files.paths[2]}));
}

TEST_F(ClipKeyFetchTest, fetchesSixtyFiveKeysInThreeBatchesAndStoresEveryOne)
{
    std::vector<clipkeys::Request> requests = filesToFetch(65);
    ASSERT_EQ(requests.size(), 65u);
    std::vector<std::pair<int, int>> progress;
    const clipkeys::Outcome outcome = fetch(std::move(requests), m_server.base(), &progress);

    EXPECT_EQ(outcome.status, clipkeys::Outcome::Status::done) << outcome.message.toStdString();
    EXPECT_EQ(outcome.received, 65);
    EXPECT_TRUE(outcome.itemErrors.isEmpty());
    EXPECT_TRUE(outcome.keysThatDoNotOpen.isEmpty());
    EXPECT_EQ(m_server.batchSizes(), std::vector<int>({30, 30, 5}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{30, 65}, {60, 65}, {65, 65}}));
    EXPECT_EQ(wrappedKeysOnDisk(m_storePath).size(), 65);
    for (const QString &path : m_files.paths) {
        const CameraFile file = CameraFile::open(path, *m_store);
        EXPECT_EQ(file.state(), CameraFile::State::unlocked) << path.toStdString();
    }

    // What went out: the key names and public keys under the token, nothing of the footage.
    const std::vector<MapTestServer::Request> seen = m_server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].headers.value("authorization"), "Bearer " + kToken);
    const Json first = Json::parse(seen[0].body.toStdString());
    const Json &item = first["items"][0];
    EXPECT_EQ(item["id"], "1");
    EXPECT_EQ(item["vin"], m_files.keys[0].vin.toStdString());
    EXPECT_EQ(item["key_id"], m_files.keys[0].keyId);
    EXPECT_EQ(item["timestamp"], m_files.keys[0].timestamp);
    EXPECT_EQ(item["wrapped_key"], m_files.keys[0].wrappedKey.toBase64().toStdString());
    EXPECT_EQ(item["public_key"], m_files.keys[0].publicKey.toBase64().toStdString());
    EXPECT_EQ(item.size(), 6u);
    for (const MapTestServer::Request &request : seen)
        EXPECT_FALSE(request.body.contains("event")) << "a path went out";

    // Everything is held now: nothing more to ask for.
    EXPECT_TRUE(clipkeys::missingKeys(m_files.paths, *m_store).empty());
}

TEST_F(ClipKeyFetchTest, keysHeldMeanwhileAreNotAskedFor)
{
    std::vector<clipkeys::Request> requests = filesToFetch(4);
    ASSERT_TRUE(m_store->add({entryOf(m_files.keys[1]), entryOf(m_files.keys[3])}));
    const clipkeys::Outcome outcome = fetch(std::move(requests), m_server.base());
    EXPECT_EQ(outcome.status, clipkeys::Outcome::Status::done);
    EXPECT_EQ(outcome.alreadyHeld, 2);
    EXPECT_EQ(outcome.received, 2);
    EXPECT_EQ(m_server.batchSizes(), std::vector<int>({2}));
}

TEST_F(ClipKeyFetchTest, aRefusedTokenStopsTheFetchAndStoresNothing)
{
    for (const auto failure : {KeyServiceServer::Failure::refuse401, KeyServiceServer::Failure::refuse403}) {
        SCOPED_TRACE(int(failure));
        std::vector<clipkeys::Request> requests = filesToFetch(40);
        m_server.failFrom(1, failure);
        const int before = m_server.requests();
        const clipkeys::Outcome outcome = fetch(std::move(requests), m_server.base());
        EXPECT_EQ(outcome.status, clipkeys::Outcome::Status::tokenRefused);
        EXPECT_TRUE(outcome.message.contains(QStringLiteral("refused the account token")))
            << outcome.message.toStdString();
        EXPECT_FALSE(outcome.message.contains(QString::fromLatin1(kToken)));
        EXPECT_EQ(outcome.received, 0);
        EXPECT_EQ(m_server.requests() - before, 1);
        EXPECT_TRUE(wrappedKeysOnDisk(m_storePath).isEmpty());
    }
    // A token the service does not know is refused by the service itself.
    m_server.failFrom(1, KeyServiceServer::Failure::none);
    clipkeys::KeyFetch wrong(filesToFetch(3), QStringLiteral("someone-else"), m_server.base(), *m_store);
    EXPECT_EQ(runFetch(wrong).status, clipkeys::Outcome::Status::tokenRefused);
    clipkeys::KeyFetch none(filesToFetch(3), QStringLiteral("  "), m_server.base(), *m_store);
    const clipkeys::Outcome empty = runFetch(none);
    EXPECT_EQ(empty.status, clipkeys::Outcome::Status::tokenRefused);
    EXPECT_EQ(empty.message, QStringLiteral("No account token was given."));
}

TEST_F(ClipKeyFetchTest, itemsTheServiceRefusesAreNamedAndTheRestStored)
{
    std::vector<clipkeys::Request> requests = filesToFetch(5);
    m_server.answerError(m_files.keys[1].wrappedKey, QStringLiteral("vehicle not on this account"));
    m_server.answerError(m_files.keys[4].wrappedKey, QStringLiteral("key expired"));
    const clipkeys::Outcome outcome = fetch(std::move(requests), m_server.base());
    EXPECT_EQ(outcome.status, clipkeys::Outcome::Status::done);
    EXPECT_EQ(outcome.received, 3);
    EXPECT_EQ(outcome.itemErrors,
              QStringList({m_files.paths[1] + QStringLiteral(": vehicle not on this account"),
                           m_files.paths[4] + QStringLiteral(": key expired")}));
    EXPECT_EQ(wrappedKeysOnDisk(m_storePath),
              QSet<QByteArray>(
                  {m_files.keys[0].wrappedKey, m_files.keys[2].wrappedKey, m_files.keys[3].wrappedKey}));
}

TEST_F(ClipKeyFetchTest, aKeyThatDoesNotOpenItsFileIsNotStored)
{
    std::vector<clipkeys::Request> requests = filesToFetch(4);
    m_server.answerKey(m_files.keys[0].wrappedKey, m_files.keys[3].key);     // another file's key
    m_server.answerKey(m_files.keys[2].wrappedKey, QByteArray("short key")); // not 16 bytes
    const clipkeys::Outcome outcome = fetch(std::move(requests), m_server.base());
    EXPECT_EQ(outcome.status, clipkeys::Outcome::Status::done);
    EXPECT_EQ(outcome.keysThatDoNotOpen, QStringList({m_files.paths[0], m_files.paths[2]}));
    EXPECT_TRUE(outcome.itemErrors.isEmpty());
    EXPECT_EQ(outcome.received, 2);
    EXPECT_EQ(wrappedKeysOnDisk(m_storePath),
              QSet<QByteArray>({m_files.keys[1].wrappedKey, m_files.keys[3].wrappedKey}));
    EXPECT_EQ(CameraFile::look(m_files.paths[0], *m_store).state, CameraFile::State::locked);
}

TEST_F(ClipKeyFetchTest, eachFailureOfTheServiceHasItsOwnMessageAndKeepsEarlierBatches)
{
    struct Case {
        KeyServiceServer::Failure failure;
        const char *says;
    };
    const Case cases[] = {
        {KeyServiceServer::Failure::error500, "HTTP 500"},
        {KeyServiceServer::Failure::cutConnection, "cut off"},
        {KeyServiceServer::Failure::notJson, "could not be read"},
        {KeyServiceServer::Failure::wrongShape, "could not be read"},
        {KeyServiceServer::Failure::hugeAnswer, "far larger than any list of keys"},
        {KeyServiceServer::Failure::stall, "did not answer within"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        // A fresh store and fresh files each time: the second batch fails.
        m_store = std::make_unique<ClipKeyStore>(
            m_dir.filePath(QStringLiteral("data/keys-%1.json").arg(int(c.failure))));
        std::vector<clipkeys::Request> requests = filesToFetch(40);
        m_server.failFrom(m_server.requests() + 2, c.failure);
        clipkeys::KeyFetch fetch(std::move(requests), QString::fromLatin1(kToken), m_server.base(), *m_store);
        // Only the stall waits out the time allowed; a short one for every case would fail the
        // first batch of any case on a slow machine.
        if (c.failure == KeyServiceServer::Failure::stall)
            fetch.setRequestTimeoutMs(1000);
        const clipkeys::Outcome outcome = runFetch(fetch);
        EXPECT_EQ(outcome.status, clipkeys::Outcome::Status::networkFailed);
        EXPECT_TRUE(outcome.message.contains(QLatin1String(c.says))) << outcome.message.toStdString();
        EXPECT_EQ(outcome.received, 30);
        EXPECT_EQ(wrappedKeysOnDisk(m_store->path()).size(), 30);
    }
    m_server.failFrom(1, KeyServiceServer::Failure::none);
    m_store = std::make_unique<ClipKeyStore>(m_storePath);

    // Nothing listening at all.
    QString nobody;
    {
        KeyServiceServer gone(kToken);
        nobody = gone.base();
    }
    const clipkeys::Outcome unreachable = fetch(filesToFetch(2), nobody);
    EXPECT_EQ(unreachable.status, clipkeys::Outcome::Status::networkFailed);
    EXPECT_TRUE(unreachable.message.startsWith(QStringLiteral("Could not reach the key service")))
        << unreachable.message.toStdString();

    // An address refused before anything goes out.
    const int before = m_server.requests();
    const clipkeys::Outcome refused = fetch(filesToFetch(2), QStringLiteral("http://dashcam.tesla.com"));
    EXPECT_EQ(refused.status, clipkeys::Outcome::Status::badAddress);
    EXPECT_TRUE(refused.message.contains(QStringLiteral("plain http"))) << refused.message.toStdString();
    EXPECT_EQ(m_server.requests(), before);
}

TEST_F(ClipKeyFetchTest, aCancelBetweenBatchesKeepsTheKeysReceived)
{
    std::vector<clipkeys::Request> requests = filesToFetch(45);
    clipkeys::KeyFetch fetch(std::move(requests), QString::fromLatin1(kToken), m_server.base(), *m_store);
    QObject::connect(&fetch, &clipkeys::KeyFetch::progress, &fetch, [&fetch] { fetch.cancel(); });
    const clipkeys::Outcome outcome = runFetch(fetch);
    EXPECT_EQ(outcome.status, clipkeys::Outcome::Status::cancelled);
    EXPECT_EQ(outcome.received, 30);
    EXPECT_EQ(m_server.requests(), 1);
    EXPECT_EQ(wrappedKeysOnDisk(m_storePath).size(), 30);
}

TEST_F(ClipKeyFetchTest, aCancelFromAnotherThreadStopsTheRequestUnderWay)
{
    std::vector<clipkeys::Request> requests = filesToFetch(3);
    m_server.hold();
    // As the application runs it: on a thread of its own with an event loop.
    QThread worker;
    worker.start();
    auto *fetch =
        new clipkeys::KeyFetch(std::move(requests), QString::fromLatin1(kToken), m_server.base(), *m_store);
    fetch->moveToThread(&worker);
    std::optional<clipkeys::Outcome> outcome;
    QEventLoop loop;
    QObject::connect(fetch, &clipkeys::KeyFetch::finished, &loop, [&](const clipkeys::Outcome &o) {
        outcome = o;
        loop.quit();
    });
    // Made here, started there: the queued call is a hand-over the sanitizer is told of.
    QMetaObject::invokeMethod(fetch, handover::carry([fetch] { fetch->start(); }));
    while (m_server.requests() < 1)
        QThread::msleep(5);
    fetch->cancel();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!outcome)
        loop.exec();
    m_server.release();
    QMetaObject::invokeMethod(fetch, &QObject::deleteLater);
    worker.quit();
    worker.wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->status, clipkeys::Outcome::Status::cancelled);
    EXPECT_EQ(outcome->received, 0);
    EXPECT_TRUE(wrappedKeysOnDisk(m_storePath).isEmpty());
}

} // namespace

} // namespace clip_key_fetch_test
