// vp-keys, each command through the real tool: keys imported, listed (never the key bytes) and
// exported; keys fetched from a loopback key service with the token never in any file or output;
// a fetch killed half way keeping the keys it got; plain copies of an encrypted event.

#include "platform/FolderCopy.h"
#include "platform/crypt/ClipKeyStore.h"

#include "support/EncryptedFiles.h"
#include "support/KeyServiceServer.h"
#include "support/ToolRun.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vp_keys_test
{

namespace
{

// The tests search every output and every file under the home for these exact bytes.
const QByteArray kToken = "eyJhbGciOi.VpKeysTestToken.7c1d9e";

// Each test gets its own temporary folder, holding the tool's home and a file with the token.
class VpKeys : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(m_home);
        m_tokenFile = m_dir.filePath(QStringLiteral("token.txt"));
        QFile token(m_tokenFile);
        ASSERT_TRUE(token.open(QIODevice::WriteOnly));
        token.write(kToken + "\n");
    }

    // Runs vp-keys with m_home as its home, so the key store it writes is found at storePath().
    ToolRun keys(const QStringList &args) { return runToolAtHome("vp-keys", m_home, args); }

    QString storePath() const
    {
        // This is where the tool keeps its keys below the home. keysOnDisk reads that file back
        // and counts its entries.
        return m_home + QStringLiteral("/.local/share/Vantorel Pro/keys/clip-keys.json");
    }
    int keysOnDisk() const { return int(ClipKeyStore(storePath()).entries().size()); }

    // Every file the tools wrote below the home (data, settings, caches): none holds the token.
    void expectTokenNowhere(const ToolRun &run)
    {
        EXPECT_FALSE(run.out.contains(kToken));
        EXPECT_FALSE(run.err.contains(kToken));
        // Hidden and system files in every subfolder are checked too. A file this helper cannot
        // open fails the check.
        QDirIterator it(m_home, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            EXPECT_FALSE(file.readAll().contains(kToken)) << file.fileName().toStdString();
        }
    }

    QTemporaryDir m_dir;
    QString m_home;
    QString m_tokenFile;
};

TEST_F(VpKeys, helpPrintsTheUsage)
{
    const ToolRun help = keys({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage: vp-keys fetch FOLDER... --token-file FILE [--service BASE]\n"));
    const ToolRun none = keys({});
    // With no arguments at all, the tool exits with 2, prints usage on standard error and prints
    // nothing on standard output.
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.startsWith("usage: vp-keys"));
}

TEST_F(VpKeys, importListAndExportNeverPrintAKey)
{
    const EncryptedFiles files = writeEncryptedFiles(m_dir.filePath(QStringLiteral("event")), 3);
    ASSERT_EQ(files.keys.size(), 3u);
    Json document = Json::parse(sample::keysDocument(files.keys).toStdString());
    // Adds an entry holding only an unusable vin, which must be counted as unreadable.
    document["keys"].push_back(Json{{"vin", "not a vin"}});
    const QString keysFile = m_dir.filePath(QStringLiteral("keys.json"));
    {
        QFile file(keysFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::dump(document));
    }

    const ToolRun imported = keys({QStringLiteral("import"), keysFile});
    ASSERT_EQ(imported.exitCode, 0) << imported.out.toStdString();
    // 3 keys are taken, and the extra entry is counted as unreadable.
    EXPECT_EQ(lastJsonLine(imported.out), Json({{"imported", 3}, {"alreadyHeld", 0}, {"unreadable", 1}}));
    const ToolRun again = keys({QStringLiteral("import"), keysFile});
    // Importing the same file again adds nothing: the 3 are counted as already held, and the store
    // still has 3.
    EXPECT_EQ(lastJsonLine(again.out), Json({{"imported", 0}, {"alreadyHeld", 3}, {"unreadable", 1}}));
    EXPECT_EQ(keysOnDisk(), 3);
    struct stat store {
    };
    ASSERT_EQ(::stat(QFile::encodeName(storePath()).constData(), &store), 0);
    // The store is readable and writable by its owner alone.
    EXPECT_EQ(store.st_mode & 0777, 0600u);

    const ToolRun list = keys({QStringLiteral("list")});
    ASSERT_EQ(list.exitCode, 0);
    const Json listed = lastJsonLine(list.out);
    ASSERT_EQ(listed["keys"].size(), 3u);
    for (const Json &key : listed["keys"]) {
        // Each listed key has exactly three fields: the vin, key_id and timestamp.
        EXPECT_EQ(key.size(), 3u);
        EXPECT_EQ(key["vin"], sample::kSampleVin.toStdString());
        EXPECT_TRUE(key.contains("key_id") && key.contains("timestamp"));
    }
    // Neither the base64 nor the hex form of any key may appear in the listing.
    for (const sample::EncryptedFileKey &key : files.keys) {
        EXPECT_FALSE(list.out.contains(key.key.toBase64()));
        EXPECT_FALSE(list.out.contains(key.key.toHex()));
    }

    const QString exported = m_dir.filePath(QStringLiteral("backup.json"));
    const ToolRun exportRun = keys({QStringLiteral("export"), exported});
    ASSERT_EQ(exportRun.exitCode, 0) << exportRun.out.toStdString();
    EXPECT_EQ(lastJsonLine(exportRun.out), Json({{"exported", 3}}));
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(exported).constData(), &st), 0);
    // The backup gets the same 0600 mode as the store, and it decodes back to the 3 entries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile backup(exported);
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    const auto entries = ClipKeyStore::decode(backup.readAll());
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 3u);
    EXPECT_FALSE(exportRun.out.contains(files.keys[0].key.toBase64()));

    // A file that is not a keys document (here the token file) fails with exit code 1 and an
    // error.
    const ToolRun notKeys = keys({QStringLiteral("import"), m_tokenFile});
    EXPECT_EQ(notKeys.exitCode, 1);
    EXPECT_TRUE(lastJsonLine(notKeys.out).contains("error"));
}

TEST_F(VpKeys, fetchStoresTheKeysAndTheTokenIsInNoFileAndNoOutput)
{
    KeyServiceServer service(kToken);
    const EncryptedFiles files = writeEncryptedFiles(
        m_dir.filePath(QStringLiteral("drive/TeslaCam/SavedClips/2026-06-12_10-00-00")), 35);
    ASSERT_EQ(files.keys.size(), 35u);
    // All 35 keys are served except item 7, which the service answers with an error.
    service.addKeys(files.keys);
    service.answerError(files.keys[7].wrappedKey, QStringLiteral("not your car"));

    const QStringList fetch = {QStringLiteral("fetch"),        m_dir.filePath(QStringLiteral("drive")),
                               QStringLiteral("--token-file"), m_tokenFile,
                               QStringLiteral("--service"),    service.base()};
    const ToolRun first = keys(fetch);
    EXPECT_EQ(first.exitCode, 1) << first.out.toStdString();
    const Json report = lastJsonLine(first.out);
    EXPECT_EQ(report["files"], 35);
    EXPECT_EQ(report["missing"], 35);
    // All 35 files lacked keys and 34 came back. The refused one is reported as its file path
    // followed by the service's message.
    EXPECT_EQ(report["received"], 34);
    EXPECT_EQ(report["itemErrors"],
              Json::array({(files.paths[7] + QStringLiteral(": not your car")).toStdString()}));
    EXPECT_TRUE(report.contains("error"));
    // The 35 items are asked for in batches of 30 and 5.
    EXPECT_EQ(service.batchSizes(), std::vector<int>({30, 5}));
    EXPECT_EQ(keysOnDisk(), 34);
    expectTokenNowhere(first);

    // The refused item once answered, a second fetch asks for it alone.
    service.answerKey(files.keys[7].wrappedKey, files.keys[7].key);
    const ToolRun second = keys(fetch);
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString();
    EXPECT_EQ(lastJsonLine(second.out)["received"], 1);
    EXPECT_EQ(keysOnDisk(), 35);
    expectTokenNowhere(second);

    // A refused token and a plain-http address each say so, and store nothing more.
    const EncryptedFiles more = writeEncryptedFiles(m_dir.filePath(QStringLiteral("drive/more")), 2, 77);
    service.addKeys(more.keys);
    // The next request gets an HTTP 401.
    service.failFrom(service.requests() + 1, KeyServiceServer::Failure::refuse401);
    const ToolRun refused = keys(fetch);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(QString::fromStdString(lastJsonLine(refused.out).value("error", ""))
                    .startsWith(QStringLiteral("The key service refused the account token (HTTP 401).")))
        << refused.out.toStdString();
    expectTokenNowhere(refused);
    const int asked = service.requests();
    // A plain-http service address fails before any request is made. The request count stays where
    // it was and the store keeps its 35 keys.
    const ToolRun plainHttp = keys({QStringLiteral("fetch"), m_dir.filePath(QStringLiteral("drive")),
                                    QStringLiteral("--token-file"), m_tokenFile, QStringLiteral("--service"),
                                    QStringLiteral("http://keys.example.org")});
    EXPECT_EQ(plainHttp.exitCode, 1);
    EXPECT_TRUE(lastJsonLine(plainHttp.out).value("error", "").find("plain http") != std::string::npos);
    EXPECT_EQ(service.requests(), asked);
    EXPECT_EQ(keysOnDisk(), 35);
}

TEST_F(VpKeys, aFetchKilledHalfWayKeepsTheKeysItReceived)
{
    KeyServiceServer service(kToken);
    // 45 files need two batches, of 30 and 15, and the service stalls from the second request on.
    const EncryptedFiles files = writeEncryptedFiles(m_dir.filePath(QStringLiteral("event")), 45);
    service.addKeys(files.keys);
    service.failFrom(2, KeyServiceServer::Failure::stall);

    QProcess tool;
    tool.setProcessEnvironment(homeEnvironment(m_home));
    tool.start(QStringLiteral(VP_TOOLS_DIR "/vp-keys"),
               {QStringLiteral("fetch"), m_dir.filePath(QStringLiteral("event")),
                QStringLiteral("--token-file"), m_tokenFile, QStringLiteral("--service"), service.base()});
    ASSERT_TRUE(tool.waitForStarted());
    // The second batch is asked for only once the first one's keys are stored.
    for (int waited = 0; service.requests() < 2 && waited < 60000; waited += 10)
        QThread::msleep(10);
    // Killed while the stalled second batch is pending, the tool leaves exactly the first batch's
    // 30 keys on disk.
    ASSERT_EQ(service.requests(), 2);
    tool.kill();
    ASSERT_TRUE(tool.waitForFinished());
    EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(keysOnDisk(), 30);
}

TEST_F(VpKeys, decryptWritesThePlainEvent)
{
    const QString plain = writeToolEvent(m_dir.filePath(QStringLiteral("plain")), 2, 1, 10);
    ASSERT_FALSE(plain.isEmpty());
    const QString event = m_dir.filePath(QStringLiteral("car/") + QDir(plain).dirName());
    QDir().mkpath(m_dir.filePath(QStringLiteral("car")));
    ASSERT_TRUE(FolderCopy::copyFolder(plain, event).ok());
    // The copy is encrypted in place, and 4 file keys come back for it.
    const std::vector<sample::EncryptedFileKey> fileKeys = sample::encryptEventFolder(event, 3);
    ASSERT_EQ(fileKeys.size(), 4u);
    const QString out = m_dir.filePath(QStringLiteral("out"));

    // Without the keys: the locked file is named and nothing is written.
    const ToolRun locked = keys({QStringLiteral("decrypt"), event, out});
    // Without keys, the error starts with a quoted path inside the event, and no output folder is
    // made.
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_TRUE(QString::fromStdString(lastJsonLine(locked.out).value("error", ""))
                    .startsWith(QStringLiteral("“%1/").arg(event)))
        << locked.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));

    const QString keysFile = m_dir.filePath(QStringLiteral("keys.json"));
    {
        QFile file(keysFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sample::keysDocument(fileKeys));
    }
    ASSERT_EQ(keys({QStringLiteral("import"), keysFile}).exitCode, 0);
    const ToolRun decrypted = keys({QStringLiteral("decrypt"), event, out});
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.out.toStdString();
    // The plain copy goes into a folder with the event's name inside out.
    const QString copy = out + QLatin1Char('/') + QDir(event).dirName();
    const Json report = lastJsonLine(decrypted.out);
    EXPECT_EQ(report["folder"], copy.toStdString());
    EXPECT_EQ(report["files"], 5); // four camera files and event.json
    // The decrypted files match the original plain ones while the encrypted ones differ, so the
    // copy was decrypted rather than copied as is.
    EXPECT_EQ(mp4Checksums(copy), mp4Checksums(plain));
    EXPECT_NE(mp4Checksums(event), mp4Checksums(plain));
}

} // namespace

} // namespace vp_keys_test
