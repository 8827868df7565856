/*
 * Checks that MappedFile returns a file's exact bytes under each access mode, through a symbolic
 * link, after a move and for an empty file, and that it refuses a FIFO, a directory, a missing
 * path and an empty path. Before each test the fixture fills a fresh temporary directory with
 * these entries. Each check opens a new MappedFile for one path and one access mode.
 */
#include "platform/MappedFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstring>

namespace mapped_file_test
{

namespace
{

class MappedFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile f(path("data.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello, mapped world");
        QFile e(path("empty.bin"));
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        // The named pipe has no writer, so an open that read from it would block; the refusal test
        // depends on open never reading it.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
        // QFile::link makes a symbolic link on Unix, so link.bin must give the same 19 bytes as
        // its target.
        ASSERT_TRUE(QFile::link(path("data.bin"), path("link.bin")));
    }

    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
};

const MappedFile::Access kAccesses[] = {MappedFile::Access::mappedIfSafe, MappedFile::Access::mapped,
                                        MappedFile::Access::copied};

} // namespace

TEST_F(MappedFileTest, EveryAccessGivesTheFileBytes)
{
    for (const MappedFile::Access access : kAccesses) {
        for (const char *name : {"data.bin", "link.bin"}) {
            MappedFile file;
            ASSERT_TRUE(file.open(path(name), access)) << name;
            // "hello, mapped world" is 19 characters: five for "hello", the comma and space, six
            // for "mapped", a space and five for "world".
            ASSERT_EQ(file.size(), 19u);
            EXPECT_EQ(std::memcmp(file.data(), "hello, mapped world", 19), 0);
            // mappedIfSafe may choose either way, so isMapped is checked only for the two forced
            // modes.
            if (access != MappedFile::Access::mappedIfSafe) {
                EXPECT_EQ(file.isMapped(), access == MappedFile::Access::mapped);
            }

            // The moved-from object must read as closed with null data, and the new owner keeps
            // the same bytes.
            MappedFile moved = std::move(file);
            EXPECT_FALSE(file.isOpen());
            EXPECT_EQ(file.data(), nullptr);
            ASSERT_EQ(moved.bytes().size(), 19u);
            EXPECT_EQ(std::memcmp(moved.data(), "hello, mapped world", 19), 0);
        }
        MappedFile empty;
        // An empty file still opens successfully in every mode, but it gives size 0 and an empty
        // byte view.
        EXPECT_TRUE(empty.open(path("empty.bin"), access));
        EXPECT_EQ(empty.size(), 0u);
        EXPECT_TRUE(empty.bytes().empty());
    }
}

TEST_F(MappedFileTest, RefusesWhatIsNotARegularFile)
{
    // The FIFO is refused without waiting for a writer.
    for (const MappedFile::Access access : kAccesses) {
        // The empty QString stands for no path at all, and dir.path() is a directory.
        for (const QString &bad : {path("fifo"), dir.path(), path("missing"), QString()}) {
            MappedFile f;
            EXPECT_FALSE(f.open(bad, access)) << bad.toStdString();
            EXPECT_FALSE(f.isOpen());
            EXPECT_EQ(f.size(), 0u);
        }
    }
}

} // namespace mapped_file_test
