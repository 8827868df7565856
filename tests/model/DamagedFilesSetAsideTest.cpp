// A damaged file of the user's, for every store that keeps one (an event's record, the settings,
// the reels): nothing is written in its place until something changes; then it is kept under a
// name of its own, and a second damage (in the same second, as a quick retry makes it) never
// replaces the first copy.

#include "highlights/CompilationStore.h"
#include "model/EventSidecarStore.h"
#include "platform/FileRename.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace damaged_files_set_aside_test
{

namespace
{

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct StoreCase {
    const char *name;
    // The file the store keeps under `root`.
    std::function<QString(const QString &root)> path;
    // Opens a fresh store over the file; when `change`, changes something through it. Returns once
    // whatever the store writes has landed.
    std::function<void(const QString &root, bool change)> open;
};

QString eventFolder(const QString &root)
{
    return root + "/SavedClips/2024-05-01_12-30-45";
}

const StoreCase kCases[] = {
    {"sidecar", [](const QString &root) { return EventSidecarStore::filePath(eventFolder(root)); },
     [](const QString &root, bool change) {
         EventSidecarStore store;
         EXPECT_FALSE(store.load(eventFolder(root)).has_value());
         if (change) {
             EXPECT_TRUE(store.saveNote(eventFolder(root), "fresh"));
         }
     }},
    {"settings", [](const QString &root) { return root + "/config/UserDefaults.json"; },
     [](const QString &root, bool change) {
         UserDefaults defaults(root + "/config/UserDefaults.json");
         EXPECT_TRUE(defaults.loadFailed());
         if (change)
             defaults.setString("note", "fresh");
         EXPECT_TRUE(defaults.sync());
     }},
    {"reels", [](const QString &root) { return root + "/reels/compilations.json"; },
     [](const QString &root, bool change) {
         CompilationStore store(root + "/reels/compilations.json");
         EXPECT_TRUE(store.loadFailed());
         if (change)
             store.createCompilation("fresh");
         EXPECT_TRUE(store.flush());
     }},
};

class DamagedFilesSetAsideTest : public ::testing::TestWithParam<StoreCase>
{
  protected:
    QStringList copies(const QString &path) const
    {
        const QFileInfo info(path);
        return QDir(info.absolutePath())
            .entryList({info.fileName() + ".unreadable*"}, QDir::Files | QDir::Hidden, QDir::Name);
    }
    QTemporaryDir root;
};

} // namespace

TEST_P(DamagedFilesSetAsideTest, NothingIsWrittenUntilAChangeAndNoCopyIsEverReplaced)
{
    const QString path = GetParam().path(root.path());
    QDir().mkpath(eventFolder(root.path()));
    writeBytes(path, "{\"first damage\": ");

    // Opened and closed without a change: the damaged file stays where and as it was.
    GetParam().open(root.path(), false);
    ASSERT_TRUE(OrderedFileWriter::shared()->flush(path));
    EXPECT_EQ(fileBytes(path), QByteArray("{\"first damage\": "));
    EXPECT_TRUE(copies(path).isEmpty());

    GetParam().open(root.path(), true);
    QStringList kept = copies(path);
    ASSERT_EQ(kept.size(), 1);
    const QString dir = QFileInfo(path).absolutePath() + "/";
    EXPECT_EQ(fileBytes(dir + kept[0]), QByteArray("{\"first damage\": "));
    EXPECT_TRUE(fileBytes(path).contains("fresh"));

    // Damaged again at once: a second copy, the first one untouched.
    writeBytes(path, "[\"second damage\"");
    GetParam().open(root.path(), true);
    kept = copies(path);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(fileBytes(dir + kept[0]), QByteArray("{\"first damage\": "));
    EXPECT_EQ(fileBytes(dir + kept[1]), QByteArray("[\"second damage\""));
    EXPECT_TRUE(fileBytes(path).contains("fresh"));
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedFilesSetAsideTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AsideName, IsTheUtcSecondThenACountWhenTaken)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    EXPECT_EQ(FileRename::asideName("/x/.vantorelpro", at), "/x/.vantorelpro.unreadable-20260304-050607");
    EXPECT_EQ(FileRename::asideName("/x/.vantorelpro", at, 2),
              "/x/.vantorelpro.unreadable-20260304-050607-2");
}

} // namespace damaged_files_set_aside_test
