/*
 * Tests PositionalFile, which opens only regular files, records their size at open and reads byte
 * ranges at given offsets.
 */
#include "platform/PositionalFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace positional_file_test
{

TEST(PositionalFile, ReadsRangesWithinTheSizeSeenAtOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("0123456789");
    out.close();

    PositionalFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.size(), 10u);
    std::vector<uint8_t> buffer(4);
    ASSERT_TRUE(file.readAt(6, buffer));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "6789");
    EXPECT_FALSE(file.readAt(7, buffer)) << "past the end";
    // An empty range at offset 10, the size seen at open, succeeds.
    EXPECT_TRUE(file.readAt(10, {})) << "an empty range at the end";

    // Cut short by another program: the read fails instead of faulting.
    ASSERT_TRUE(QFile::resize(path, 5));
    // Offset 6 is within the 10 bytes seen at open but past the new end of 5, so the read fails
    // instead of faulting.
    EXPECT_FALSE(file.readAt(6, buffer));
    EXPECT_TRUE(file.readAt(0, buffer));
}

TEST(PositionalFile, OpensOnlyRegularFiles)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    PositionalFile file;
    EXPECT_FALSE(file.open(fifo)) << "never blocks on a FIFO, and refuses it";
    EXPECT_FALSE(file.open(dir.path()));
    EXPECT_FALSE(file.open(dir.filePath("missing")));
    // Refused opens leave the object closed with size 0.
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.size(), 0u);
}

} // namespace positional_file_test
