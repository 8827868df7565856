// Writing every byte: short and interrupted writes are continued, a write that takes nothing is a
// full disk (never tried again for ever), and past the file-size limit a write fails with EFBIG
// instead of ending the process.

#include "platform/WriteAll.h"
#include "platform/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace write_all_test
{

TEST(WriteAll, EveryByteOrTheReason)
{
    // What each call of the write answers, in turn; the last answer repeats.
    struct Answer {
        ssize_t taken; // -1: fails with `error`
        int error = 0;
    };
    struct Case {
        const char *name;
        std::vector<Answer> answers;
        bool written;
        int error; // when not written
    };
    const Case cases[] = {
        {"whole", {{100}}, true, 0},
        {"in short pieces", {{7}}, true, 0},
        {"interrupted, then whole", {{-1, EINTR}, {-1, EINTR}, {100}}, true, 0},
        {"takes nothing at once", {{0}}, false, ENOSPC},
        {"takes nothing part-way", {{30}, {30}, {0}}, false, ENOSPC},
        {"a full disk", {{40}, {-1, ENOSPC}}, false, ENOSPC},
        {"past the file-size limit", {{40}, {-1, EFBIG}}, false, EFBIG},
        {"an input/output error", {{-1, EIO}}, false, EIO},
    };
    const QByteArray bytes(100, 'x');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string received;
        size_t calls = 0;
        const auto step = [&](const char *data, size_t size) -> ssize_t {
            const Answer &a = c.answers[std::min(calls, c.answers.size() - 1)];
            ++calls;
            if (calls > 1000)
                ADD_FAILURE() << "still writing after 1000 calls";
            if (calls > 1000 || a.taken < 0) {
                errno = calls > 1000 ? EIO : a.error;
                return -1;
            }
            const size_t n = std::min(size, size_t(a.taken));
            received.append(data, n);
            return ssize_t(n);
        };
        errno = 0;
        EXPECT_EQ(writeall::through(step, bytes.constData(), size_t(bytes.size())), c.written);
        if (c.written)
            EXPECT_EQ(received, bytes.toStdString());
        else
            EXPECT_EQ(errno, c.error);
    }
}

// The process's own file-size limit, with the signal ignored as every program does: the write
// that reaches it fails with EFBIG after writing what fits, and the process goes on.
TEST(WriteAll, PastTheFileSizeLimitAWriteFails)
{
    filesizelimit::failWritesInsteadOfEnding();
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("limited"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QByteArray bytes(10000, 'x');
    errno = 0;
    const bool written = writeall::toFd(fd, bytes.constData(), size_t(bytes.size()));
    const int error = errno;
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 4096);
    ::close(fd);
}

} // namespace write_all_test
