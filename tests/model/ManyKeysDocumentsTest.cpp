// Outside JSON documents packed with small keys, at the size caps where they apply. Reading one
// must stay fast (the benchmark bench/OutsideJsonBench measures it); here the result is checked.
// A reader whose object inserts scan every earlier key would take minutes to hours on these.

#include "model/EventMetadata.h"
#include "model/EventSidecar.h"
#include "model/EventSidecarStore.h"
#include "platform/FolderBookmark.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace many_keys_documents_test
{

namespace
{

// `"1a2b":0,` entries (distinct hexadecimal keys) up to about `bytes`, then the given members.
QByteArray manyKeys(qsizetype bytes, const QByteArray &members)
{
    QByteArray doc = "{";
    doc.reserve(bytes + members.size() + 16);
    for (uint32_t i = 0; doc.size() + members.size() + 16 < bytes; ++i)
        doc += '"' + QByteArray::number(i, 16) + "\":0,";
    return doc + members + "}";
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(ManyKeysDocuments, EventJsonAtItsCap)
{
    QTemporaryDir dir;
    const QByteArray doc =
        manyKeys(1 << 20, R"("city":"Oslo","est_lat":"59.9","reason":"user_interaction_honk_save")");
    ASSERT_LE(doc.size(), 1 << 20);
    writeFile(dir.filePath("event.json"), doc);
    const auto metadata = EventMetadata::load(dir.path());
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->city, QStringLiteral("Oslo"));
    EXPECT_EQ(metadata->latitude, 59.9);
    EXPECT_EQ(metadata->reasonDisplayName(), QStringLiteral("Saved via Honk"));
}

TEST(ManyKeysDocuments, SidecarOfFourMebibytes)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(EventSidecar::fileName),
              manyKeys(4 << 20, R"("version":1,"name":"Trip","tags":["red"])"));
    EventSidecarStore store;
    const auto record = store.load(dir.path());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->name, QStringLiteral("Trip"));
    EXPECT_EQ(record->tags, QStringList{"red"});
}

TEST(ManyKeysDocuments, SettingsDocument)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("UserDefaults.json");
    writeFile(path, manyKeys(4 << 20, R"("LibraryTab":"events")"));
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.string("LibraryTab"), QStringLiteral("events"));
    EXPECT_TRUE(defaults.contains("1a2b"));
}

TEST(ManyKeysDocuments, FolderBookmarkAtItsCap)
{
    const QByteArray bytes =
        manyKeys(64 * 1024, R"("path":"/media/a/DRIVE/TeslaCam","relativePath":"TeslaCam")");
    const auto bookmark = FolderBookmark::fromBytes(bytes);
    ASSERT_TRUE(bookmark.has_value());
    EXPECT_EQ(bookmark->path, QStringLiteral("/media/a/DRIVE/TeslaCam"));
    EXPECT_EQ(bookmark->relativePath, QStringLiteral("TeslaCam"));
}

} // namespace many_keys_documents_test
