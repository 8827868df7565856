// "Save Decrypted Copies…": plain copies of encrypted events, byte for byte the files the car
// encrypted; every problem named before anything is written; nothing replaced, nothing partial.

#include "platform/crypt/DecryptedCopy.h"
#include "platform/FolderCopy.h"
#include "platform/crypt/CameraFile.h"
#include "platform/crypt/ClipKeyStore.h"

#include "sample/SampleFootage.h"
#include "support/EncryptedFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace decrypted_copy_test
{

namespace
{

// Every file below a folder (hidden ones too) with its bytes, by path relative to it.
std::map<QString, QByteArray> filesBelow(const QString &folder)
{
    // A std::map keyed by relative path compares names and contents in one equality check; Hidden
    // brings in the .vantorelpro sidecar.
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that fails to open is flagged, but its entry is still stored with whatever
        // readAll returns.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        files[QDir(folder).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

std::vector<ClipKeyStore::Entry> entriesOf(const std::vector<sample::EncryptedFileKey> &keys)
{
    // The keys go through a keys document and ClipKeyStore::decode, the store's own format; a
    // failed decode yields an empty list.
    return ClipKeyStore::decode(sample::keysDocument(keys)).value_or(std::vector<ClipKeyStore::Entry>{});
}

class DecryptedCopyTest : public ::testing::Test
{
  protected:
    // Each test starts with its own folder; the case loop below also calls startOver so every case
    // is isolated.
    void SetUp() override { startOver(); }

    // A new folder, key store and destination.
    void startOver()
    {
        // Replacing the pointer destroys the previous temporary directory and everything written
        // into it.
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        m_store = std::make_unique<ClipKeyStore>(m_dir->filePath(QStringLiteral("keys.json")));
        // The destination is never created here, so tests can check that a refused save leaves it
        // absent.
        m_out = m_dir->filePath(QStringLiteral("out"));
    }

    // A plain event (two minutes, two cameras, event.json, a sidecar) and its copy as the car
    // writes it encrypted; the keys in `keys` (all of them unless told).
    QString writeEvents(int minute, bool storeKeys = true)
    {
        // Two minutes of one second each at 10 fps with two cameras give four camera files,
        // matching the four keys checked below.
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2026, 6, 12), QTime(10, minute, 0));
        spec.minutes = 2;
        spec.secondsPerMinute = 1;
        spec.fps = 10;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
        QString error;
        const QString plain = sample::writeEvent(m_dir->filePath(QStringLiteral("plain")), spec, &error);
        EXPECT_FALSE(plain.isEmpty()) << error.toStdString();
        // The sidecar is written into the plain event before it is copied, so the encrypted copy
        // carries it too.
        QFile sidecar(plain + QStringLiteral("/.vantorelpro"));
        EXPECT_TRUE(sidecar.open(QIODevice::WriteOnly));
        sidecar.write("{\"notes\":\"kept\"}");
        sidecar.close();
        // The encrypted event has the same folder name as the plain one, so the copy at out/<name>
        // compares directly with the original.
        const QString encrypted = m_dir->filePath(QStringLiteral("car/") + QDir(plain).dirName());
        QDir().mkpath(m_dir->filePath(QStringLiteral("car")));
        EXPECT_TRUE(FolderCopy::copyFolder(plain, encrypted).ok());
        m_keys = sample::encryptEventFolder(encrypted, 5, &error);
        EXPECT_EQ(m_keys.size(), 4u) << error.toStdString();
        // Passing false lets a test store only the keys it chooses.
        if (storeKeys) {
            EXPECT_TRUE(m_store->add(entriesOf(m_keys)));
        }
        // Remembered so tests can compare a decrypted copy with the plain files it came from.
        m_plain[encrypted] = plain;
        return encrypted;
    }

    // The key of an encrypted camera file.
    sample::EncryptedFileKey keyOf(const QString &file) const
    {
        // Matched by full path; a miss fails the test and returns an empty key.
        for (const sample::EncryptedFileKey &key : m_keys)
            if (key.file == file)
                return key;
        ADD_FAILURE() << "no key for " << file.toStdString();
        return {};
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ClipKeyStore> m_store;
    QString m_out;
    std::vector<sample::EncryptedFileKey> m_keys;
    std::map<QString, QString> m_plain; // encrypted event -> its plain original
};

TEST_F(DecryptedCopyTest, copiesAreThePlainFilesByteForByte)
{
    const QString event = writeEvents(0);
    const QString plain = m_plain[event];
    // One camera file left plain, as a car that had the setting off for a while writes it.
    const QString plainCamera = QStringLiteral("/2026-06-12_10-01-00-back.mp4");
    // The encrypted file is swapped for its plain original, so the event mixes plain and encrypted
    // cameras and the copy must still match byte for byte.
    ASSERT_TRUE(QFile::remove(event + plainCamera));
    ASSERT_TRUE(QFile::copy(plain + plainCamera, event + plainCamera));
    const std::map<QString, QByteArray> before = filesBelow(event);

    // lastTotal starts at -1, so if progress is never called, the final equality check fails.
    int64_t lastDone = 0, lastTotal = -1;
    DecryptedCopy::Options options;
    options.progress = [&](int64_t done, int64_t total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
    };
    const DecryptedCopy::Result result = DecryptedCopy::save({event}, m_out, *m_store, options);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const QString copy = m_out + QLatin1Char('/') + QDir(event).dirName();
    EXPECT_EQ(result.written, QStringList({copy}));
    const std::map<QString, QByteArray> original = filesBelow(plain);
    EXPECT_EQ(result.files, int(original.size()));
    EXPECT_EQ(filesBelow(copy), original); // names, hidden sidecar and event.json included
    // Progress must end with done equal to total, and that total must equal the bytes written.
    EXPECT_EQ(lastDone, lastTotal);
    EXPECT_EQ(result.bytesWritten, lastTotal);
    EXPECT_EQ(filesBelow(event), before); // the event folder is only read
    // The front camera file of the copy must open as plain, not encrypted.
    EXPECT_EQ(CameraFile::open(copy + QStringLiteral("/2026-06-12_10-00-00-front.mp4"), *m_store).state(),
              CameraFile::State::plain);
}

TEST_F(DecryptedCopyTest, aFileOfManyChunksCopiesByteForByteBesideTheOthers)
{
    const QString event = writeEvents(0);
    // Past the first handing to the disk, and ending inside a chunk and inside a page.
    const QString name = QStringLiteral("/2026-06-12_10-00-00-front.mp4");
    // Chosen so the file passes the first writeback amount, spans three more chunks, and ends 1234
    // bytes into a further chunk.
    const QByteArray plain = plainMp4Bytes(
        int(DecryptedCopy::kWritebackBytes + 3 * DecryptedCopy::kChunkBytes + 1234), 7);
    QFile large(event + name);
    ASSERT_TRUE(large.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Re-encrypted with the key the store already holds for that path, so only the content
    // changes.
    ASSERT_GT(large.write(sample::encryptBytes(plain, keyOf(event + name))), 0);
    large.close();

    const DecryptedCopy::Result result = DecryptedCopy::save({event}, m_out, *m_store, {});
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const QString copy = m_out + QLatin1Char('/') + QDir(event).dirName();
    std::map<QString, QByteArray> expected = filesBelow(m_plain[event]);
    // The expected map drops the leading slash from the name and replaces that entry with the
    // large plain bytes.
    expected[name.mid(1)] = plain;
    EXPECT_EQ(filesBelow(copy), expected);
    EXPECT_EQ(result.files, int(expected.size()));
}

TEST_F(DecryptedCopyTest, problemsFoundBeforeWritingNameTheFileAndWriteNothing)
{
    struct Case {
        const char *what;
        std::function<void(const QString &event)> arrange;
        std::function<QString(const QString &event)> destination;
        std::function<QString(const QString &event)> names; // what the message must hold
    };
    const QString front = QStringLiteral("/2026-06-12_10-01-00-front.mp4");
    // Each case sets up one fault, optionally a destination, and the text the error must contain.
    const Case cases[] = {
        {"missing key", [](const QString &) {}, nullptr,
         [&](const QString &event) {
             return event + front + QStringLiteral("”: ") + CameraFile::lockedText();
         }},
        {"wrong key",
         [&](const QString &event) {
             std::vector<ClipKeyStore::Entry> wrong = entriesOf({keyOf(event + front)});
             // Flipping bits in the first key byte leaves a stored key for the file that does not
             // decrypt it.
             wrong[0].key[0] ^= 0x5a;
             ASSERT_TRUE(m_store->add(wrong));
         },
         nullptr,
         [&](const QString &event) {
             return event + front + QStringLiteral("”: ") + CameraFile::wrongKeyText();
         }},
        {"cut-short page",
         [&](const QString &event) {
             // The right key is stored, so the only fault is the file losing its last 100 bytes.
             ASSERT_TRUE(m_store->add(entriesOf({keyOf(event + front)})));
             QFile file(event + front);
             ASSERT_TRUE(file.resize(file.size() - 100));
         },
         nullptr,
         [&](const QString &event) {
             return event + front + QStringLiteral("”: The encrypted file is cut short");
         }},
        {"destination inside the event",
         [&](const QString &) { ASSERT_TRUE(m_store->add(entriesOf(m_keys))); },
         [](const QString &event) { return event + QStringLiteral("/copies"); },
         [](const QString &event) {
             return QStringLiteral("it is inside the event folder “%1”").arg(event);
         }},
        {"destination is the event", [&](const QString &) { ASSERT_TRUE(m_store->add(entriesOf(m_keys))); },
         [](const QString &event) { return event; },
         [](const QString &event) {
             return QStringLiteral("it is inside the event folder “%1”").arg(event);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        // Keys are not stored here; the loop below adds all but one, and arrange may add the rest.
        const QString event = writeEvents(0, false);
        // Every key but the front camera's of the second minute.
        for (const sample::EncryptedFileKey &key : m_keys)
            if (key.file != event + front) {
                ASSERT_TRUE(m_store->add(entriesOf({key})));
            }
        c.arrange(event);
        // Taken after arrange, so the check at the end shows save itself changed nothing in the
        // event.
        const std::map<QString, QByteArray> before = filesBelow(event);
        const QString destination = c.destination ? c.destination(event) : m_out;
        const DecryptedCopy::Result result = DecryptedCopy::save({event}, destination, *m_store, {});
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.error.contains(c.names(event))) << result.error.toStdString();
        EXPECT_TRUE(result.written.isEmpty());
        EXPECT_EQ(result.bytesWritten, 0);
        // Neither the copy folder nor m_out may exist, including in cases whose destination is
        // inside the event.
        EXPECT_FALSE(QFileInfo::exists(destination + QLatin1Char('/') + QDir(event).dirName()));
        EXPECT_FALSE(QFileInfo::exists(m_out));
        EXPECT_EQ(filesBelow(event), before);
    }
}

TEST_F(DecryptedCopyTest, nothingIsReplaced)
{
    const QString event = writeEvents(0);
    const QString taken = m_out + QLatin1Char('/') + QDir(event).dirName();
    // A folder already at the target name, holding one file, must make save refuse rather than
    // merge into it.
    QDir().mkpath(taken);
    QFile keep(taken + QStringLiteral("/2026-06-12_10-00-00-front.mp4"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine");
    keep.close();
    const DecryptedCopy::Result result = DecryptedCopy::save({event}, m_out, *m_store, {});
    EXPECT_EQ(result.error, QStringLiteral("“%1” already exists; nothing was replaced.").arg(taken));
    EXPECT_EQ(filesBelow(taken),
              (std::map<QString, QByteArray>{{QStringLiteral("2026-06-12_10-00-00-front.mp4"), "mine"}}));

    // Two events of one name cannot both go into one folder.
    const DecryptedCopy::Result twice =
        DecryptedCopy::save({event, event}, m_dir->filePath("other"), *m_store, {});
    // Passing the same event twice gives two identical folder names, refused before the
    // destination is created.
    EXPECT_TRUE(twice.error.startsWith(QStringLiteral("Two of the event folders are named")))
        << twice.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_dir->filePath("other")));
}

TEST_F(DecryptedCopyTest, aFailureWhileWritingRemovesOnlyTheUnfinishedEvent)
{
    const QString first = writeEvents(0);
    const QString second = writeEvents(5);
    const QString victim = second + QStringLiteral("/2026-06-12_10-06-00-back.mp4");
    DecryptedCopy::Options options;
    bool cut = false;
    // Progress runs while save is writing, so it serves as a hook: once the second event's folder
    // exists, a source file is truncated to 9000 bytes mid-run.
    options.progress = [&](int64_t, int64_t) {
        // Once the second event is under way, one of its files is cut short by someone else.
        if (!cut && QFileInfo::exists(m_out + QLatin1Char('/') + QDir(second).dirName())) {
            cut = true;
            QFile file(victim);
            file.resize(9000);
        }
    };
    const DecryptedCopy::Result result = DecryptedCopy::save({first, second}, m_out, *m_store, options);
    EXPECT_FALSE(result.ok());
    // The error begins with the damaged file's quoted path and ends by naming the removed partial
    // copy.
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("“%1”").arg(victim))) << result.error.toStdString();
    EXPECT_TRUE(result.error.endsWith(
        QStringLiteral("The unfinished copy “%1/%2” was removed.").arg(m_out, QDir(second).dirName())))
        << result.error.toStdString();
    const QString firstCopy = m_out + QLatin1Char('/') + QDir(first).dirName();
    // The first event's finished copy is kept, listed in written, and matches its plain original.
    EXPECT_EQ(result.written, QStringList({firstCopy}));
    EXPECT_EQ(filesBelow(firstCopy), filesBelow(m_plain[first]));
    // Nothing else in the destination: no second folder, no partial file.
    EXPECT_EQ(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QDir(first).dirName()}));
}

TEST_F(DecryptedCopyTest, aCancelStopsBetweenChunksLeavingNoUnfinishedFolder)
{
    const QString first = writeEvents(0);
    const QString second = writeEvents(5);
    std::atomic<bool> cancel{false};
    DecryptedCopy::Options options;
    options.cancel = &cancel;
    options.progress = [&](int64_t, int64_t) {
        // Cancel is requested once the second copy has started; save must report cancelled with no
        // error and remove that partial folder.
        if (QFileInfo::exists(m_out + QLatin1Char('/') + QDir(second).dirName()))
            cancel = true;
    };
    const DecryptedCopy::Result result = DecryptedCopy::save({first, second}, m_out, *m_store, options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QDir(first).dirName()}));
}

} // namespace

} // namespace decrypted_copy_test
