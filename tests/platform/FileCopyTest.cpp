// The copy of one open file into another: where copy_file_range(2) does not work, read/write
// carries on from where the copy stands; any other failure stops it.

#include "platform/FileCopy.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace file_copy_test
{

namespace
{

// Byte i is the low byte of i * 7 + i / 251, so the pattern does not repeat every 256 bytes, and a
// chunk written at the wrong offset shows up in the compare.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

} // namespace

// copy_file_range copies the first chunk, then fails with the case's error.
TEST(FileCopy, CopyFileRangeFailingMidFileFallsBackToReadWriteOrStops)
{
    struct Case {
        int error;
        bool fallsBack;
    };
    // Errors that mean copy_file_range cannot be used here should switch the copy to read/write;
    // EIO and ENOSPC should stop it and come back as the result.
    const Case cases[] = {{EXDEV, true}, {ENOSYS, true}, {EINVAL, true}, {EOPNOTSUPP, true},
                          {EBADF, true}, {EIO, false},   {ENOSPC, false}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Three full 64 KiB chunks plus 123 bytes: the copy fails after its first chunk and still has
    // a short last chunk to finish.
    const QByteArray content = pattern(3 * 65536 + 123);
    const QString source = dir.filePath(QStringLiteral("source.mp4"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const QString target = dir.filePath(QStringLiteral("copy-%1.mp4").arg(c.error));
        UniqueFd from(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
        UniqueFd to(
            ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(from.valid() && to.valid());
        int calls = 0;
        int64_t copied = 0;
        std::vector<int64_t> offsets;
        filecopy::Options options;
        options.chunk = 65536;
        // Records how many bytes were done as each chunk starts.
        options.beforeChunk = [&](int64_t done) {
            offsets.push_back(done);
            return 0;
        };
        options.copied = [&](int64_t bytes) { copied += bytes; };
        // Only the first call copies for real; every later call fails with the case's errno, as a
        // failure in the middle of the file.
        options.copyRange = [&](int in, int out, size_t length) -> ssize_t {
            if (calls++ == 0)
                return ::copy_file_range(in, nullptr, out, nullptr, length, 0);
            errno = c.error;
            return -1;
        };
        // Passed by reference: a fallback should clear it, and a stopping error should leave it
        // set.
        bool useCopyFileRange = true;
        const int result = filecopy::copy(from.get(), to.get(), useCopyFileRange, options);
        if (c.fallsBack) {
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(useCopyFileRange);
            EXPECT_EQ(copied, content.size());
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), content);
        } else {
            EXPECT_EQ(result, c.error);
            EXPECT_TRUE(useCopyFileRange);
            // A stopping error leaves only the first chunk counted.
            EXPECT_EQ(copied, 65536);
        }
        ASSERT_GE(offsets.size(), 2u);
        EXPECT_EQ(offsets[1], 65536); // the second chunk starts where the first ended
    }
}

} // namespace file_copy_test
