// A disk that takes no more bytes, for every store of the user's data: the save fails and says so,
// the file it would have replaced stays byte for byte what it was, and nothing is left beside it.
// The full disk is the process's file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored so a write
// past it fails with EFBIG instead of ending the process), which needs no privileges.

#include "highlights/CompilationStore.h"
#include "model/EventSidecarStore.h"
#include "model/TrashUndoStore.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "platform/map/MapDiskCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace full_disk_saves_test
{

namespace
{

// The process's files cannot grow past `bytes` for the life of the object; both the limit and
// the signal's handling are given back after.
class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_active = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_active = m_active && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_active)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return m_active; }

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_active = false;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// A text long enough that any store's file grows past the limit with it.
const QString kLongText = QString(4000, QLatin1Char('x'));

// One store of the user's data: a first save (no limit), then a bigger change under the limit.
struct StoreCase {
    const char *name;
    // Writes the file's first version through the store; its path.
    std::function<QString(const QString &root)> writeFirst;
    // Makes the file bigger through the store (a fresh one over the same file, as a later run
    // would); whether the store reported that the save failed.
    std::function<bool(const QString &root)> changeReportsFailure;
};

QString eventFolder(const QString &root)
{
    const QString folder = root + "/SavedClips/2024-05-01_12-30-45";
    QDir().mkpath(folder);
    return folder;
}

bool settingsWriteFails(UserDefaults &defaults)
{
    bool told = false;
    QObject::connect(&defaults, &UserDefaults::writeFailed,
                     [&](const QString &, const QString &reason) { told = !reason.isEmpty(); });
    const bool synced = defaults.sync();
    return !synced && waitFor([&] { return told; });
}

const StoreCase kCases[] = {
    {"sidecarWaited",
     [](const QString &root) {
         EventSidecarStore store;
         store.saveNote(eventFolder(root), "first");
         return EventSidecarStore::filePath(eventFolder(root));
     },
     [](const QString &root) {
         EventSidecarStore store;
         return !store.saveNote(eventFolder(root), kLongText);
     }},
    {"sidecarBackground",
     [](const QString &root) {
         EventSidecarStore store;
         store.saveName(eventFolder(root), "first");
         return EventSidecarStore::filePath(eventFolder(root));
     },
     [](const QString &root) {
         EventSidecarStore store(OrderedFileWriter::shared(), EventSidecarStore::Saving::background);
         QObject owner;
         QString told;
         store.addWriteFailureListener(&owner, [&](const EventSidecarStore::WriteFailure &failure) {
             told = failure.reason;
             return true;
         });
         store.saveName(eventFolder(root), kLongText);
         const bool flushed = store.flush(eventFolder(root));
         return !flushed && waitFor([&] { return !told.isEmpty(); });
     }},
    {"settings",
     [](const QString &root) {
         UserDefaults defaults(root + "/config/defaults.json");
         defaults.setString("libraryFolder", "/media/first");
         defaults.sync();
         return root + "/config/defaults.json";
     },
     [](const QString &root) {
         UserDefaults defaults(root + "/config/defaults.json");
         defaults.setString("libraryFolder", kLongText);
         return settingsWriteFails(defaults);
     }},
    {"reels",
     [](const QString &root) {
         CompilationStore store(root + "/reels/compilations.json");
         store.createCompilation("First");
         return root + "/reels/compilations.json";
     },
     [](const QString &root) {
         CompilationStore store(root + "/reels/compilations.json");
         store.createCompilation(kLongText);
         return !store.flush();
     }},
    {"trashSnapshot",
     [](const QString &root) {
         UserDefaults defaults(root + "/config/defaults.json");
         TrashUndoSnapshot snapshot;
         snapshot.trashedKeys = {"2024-05-01_12-30"};
         TrashUndoStore(defaults).save(snapshot, eventFolder(root));
         defaults.sync();
         return root + "/config/defaults.json";
     },
     [](const QString &root) {
         UserDefaults defaults(root + "/config/defaults.json");
         TrashUndoSnapshot snapshot;
         snapshot.trashedKeys = {"2024-05-01_12-30", "2024-05-01_12-31"};
         snapshot.trashedFilePaths = {kLongText};
         TrashUndoStore(defaults).save(snapshot, eventFolder(root));
         return settingsWriteFails(defaults);
     }},
    {"mapCache",
     [](const QString &root) {
         MapDiskCache cache(root + "/cache");
         MapDiskCache::Item item;
         item.body = "first tile";
         cache.put("osm/3/4/2", item);
         return root + "/cache/osm/3/4/2.item";
     },
     [](const QString &root) {
         MapDiskCache cache(root + "/cache");
         MapDiskCache::Item item;
         item.body = kLongText.toUtf8();
         return !cache.put("osm/3/4/2", item);
     }},
};

class FullDiskSavesTest : public ::testing::TestWithParam<StoreCase>
{
};

} // namespace

TEST_P(FullDiskSavesTest, ASaveThatDoesNotFitFailsAndLeavesTheOldFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = GetParam().writeFirst(dir.path());
    OrderedFileWriter::shared()->flushAll();
    const QByteArray before = fileBytes(path);
    ASSERT_NE(before, QByteArray("<missing>")) << path.toStdString();
    const QStringList filesBefore = filesBelow(dir.path());

    bool reported = false;
    {
        // Room for the old file and a little more, not for the new one.
        FileSizeLimit limit(rlim_t(before.size() + 64));
        if (!limit.active())
            GTEST_SKIP() << "the file-size limit cannot be set here";
        reported = GetParam().changeReportsFailure(dir.path());
        OrderedFileWriter::shared()->flushAll();
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(fileBytes(path), before);
    // No temporary file stays beside it.
    EXPECT_EQ(filesBelow(dir.path()), filesBefore);

    // With room again the same change lands whole.
    EXPECT_FALSE(GetParam().changeReportsFailure(dir.path()));
    ASSERT_TRUE(OrderedFileWriter::shared()->flush(path));
    EXPECT_GT(fileBytes(path).size(), before.size() + 1000) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stores, FullDiskSavesTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace full_disk_saves_test
