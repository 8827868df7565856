#include "platform/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace bounded_file_test
{

namespace
{

class BoundedFileTest : public ::testing::Test
{
  protected:
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    void write(const char *name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QTemporaryDir dir;
};

TEST_F(BoundedFileTest, ReadsRegularFilesUpToTheCapAndRefusesEverythingElse)
{
    write("ten.json", QByteArray(10, 'x'));
    write("empty.json", QByteArray());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_EQ(::mkfifo(path("fifo").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::symlink(path("ten.json").toLocal8Bit().constData(), path("link").toLocal8Bit().constData()),
              0);
    ASSERT_EQ(::symlink(path("folder").toLocal8Bit().constData(), path("dirlink").toLocal8Bit().constData()),
              0);

    struct Case {
        const char *name;
        int64_t cap;
        std::optional<int> expectedSize;
    };
    const Case cases[] = {
        {"ten.json", 10, 10},          // exactly at the cap
        {"ten.json", 9, std::nullopt}, // one byte over
        {"empty.json", 0, 0},
        {"link", 100, 10}, // a link to a regular file is followed
        {"folder", 100, std::nullopt},
        {"dirlink", 100, std::nullopt},
        {"fifo", 100, std::nullopt}, // refused without blocking on the open
        {"missing.json", 100, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = readBounded(path(c.name), c.cap);
        ASSERT_EQ(bytes.has_value(), c.expectedSize.has_value());
        if (bytes) {
            EXPECT_EQ(bytes->size(), *c.expectedSize);
        }
    }
    EXPECT_EQ(readBounded(path("ten.json"), 100), QByteArray(10, 'x'));
    EXPECT_FALSE(readBounded(QString(), 100));
}

TEST(BoundedFileCaps, AreTheDocumentedSizes)
{
    EXPECT_EQ(kEventJsonMaxBytes, 1024 * 1024);
    EXPECT_EQ(kSidecarMaxBytes, 32 * 1024 * 1024);
    EXPECT_EQ(kCubeMaxBytes, 64 * 1024 * 1024);
}

} // namespace

} // namespace bounded_file_test
