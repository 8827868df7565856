#include "platform/MappedFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstring>

TEST(MappedFile, MapsRegularFilesAndRefusesEverythingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath("data.bin"), empty = dir.filePath("empty.bin"),
                  fifo = dir.filePath("fifo");
    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello, mapped world");
        QFile e(empty);
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(data, dir.filePath("link.bin")));

    MappedFile file;
    ASSERT_TRUE(file.open(data));
    ASSERT_EQ(file.size(), 19u);
    EXPECT_EQ(std::memcmp(file.data(), "hello, mapped world", 19), 0);

    MappedFile moved = std::move(file);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.data(), nullptr);
    EXPECT_EQ(moved.bytes().size(), 19u);

    MappedFile link;
    EXPECT_TRUE(link.open(dir.filePath("link.bin")));
    EXPECT_EQ(link.size(), 19u);

    MappedFile zero;
    EXPECT_TRUE(zero.open(empty));
    EXPECT_EQ(zero.size(), 0u);
    EXPECT_TRUE(zero.bytes().empty());

    // Refusals leave the object closed; the FIFO is refused without waiting for a writer.
    for (const QString &bad : {fifo, dir.path(), dir.filePath("missing"), QString()}) {
        MappedFile f;
        EXPECT_FALSE(f.open(bad)) << bad.toStdString();
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(f.size(), 0u);
    }
}
