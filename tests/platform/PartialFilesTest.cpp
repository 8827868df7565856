// The hidden partial files outputs are written under: which names are a destination's partials,
// and which of them a later output removes (those of the same destination whose writer is gone,
// not changed for a minute, plain files of this user) and which it leaves.

#include "platform/PartialFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace partial_files_test
{

namespace
{

// Sets the file's (or link's own) modification time `seconds` back from now.
bool age(const QString &path, int seconds)
{
    struct timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = ::time(nullptr) - seconds;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool makeFile(const QString &path, int secondsOld)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("partial") != 7)
        return false;
    file.close();
    return age(path, secondsOld);
}

bool exists(const QString &path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

TEST(PartialFiles, ANameIsADestinationsPartialOnlyInItsExactForm)
{
    struct Case {
        const char *name;
        bool partial;
    };
    const Case cases[] = {
        {".out.mp4.partial-Ab12Cd", true},   {".out.mp4.partial-000000", true},
        {".out.mp4.partial-Ab12C", false},   {".out.mp4.partial-Ab12Cde", false},
        {".out.mp4.partial-Ab1_Cd", false},  {".out.mp4.partial-Ab1.Cd", false},
        {"out.mp4.partial-Ab12Cd", false},   {".other.mp4.partial-Ab12Cd", false},
        {".out.mp4.index-Ab12Cd", false},    {"..out.mp4.partial-Ab12Cd", false},
        {".xout.mp4.partial-Ab12Cd", false}, {".out.mp4.partial-Ab12Cd.mp4", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(partialfiles::isPartialName(c.name, "out.mp4"), c.partial) << c.name;
    EXPECT_FALSE(partialfiles::isPartialName("..partial-Ab12Cd", ""));
}

TEST(PartialFiles, OnlyStalePartialsOfTheSameDestinationAreRemoved)
{
    QTemporaryDir dir;
    const QString destination = dir.filePath("out.mp4");
    const QString elsewhere = dir.filePath("elsewhere.mp4");
    ASSERT_TRUE(makeFile(elsewhere, 600));
    struct Case {
        const char *name;
        const char *kind; // "file", "link", "folder"
        int secondsOld;
        bool removed;
    };
    const Case cases[] = {
        {".out.mp4.partial-Stale1", "file", 120, true},
        {".out.mp4.partial-Stale2", "file", 3 * 3600, true},
        {".out.mp4.partial-Fresh1", "file", 10, false},
        {".other.mp4.partial-Stale1", "file", 600, false},
        {".out.mp4.partial-Short", "file", 600, false},
        {".out.mp4.partial-Odd_12", "file", 600, false},
        {"out.mp4.partial-Shown1", "file", 600, false},
        {".out.mp4.partial-Link12", "link", 600, false},
        {".out.mp4.partial-Fold12", "folder", 600, false},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(c.name);
        if (QByteArray(c.kind) == "file")
            ASSERT_TRUE(makeFile(path, c.secondsOld)) << c.name;
        else if (QByteArray(c.kind) == "link")
            ASSERT_TRUE(QFile::link(elsewhere, path) && age(path, c.secondsOld)) << c.name;
        else
            ASSERT_TRUE(QDir().mkdir(path) && age(path, c.secondsOld)) << c.name;
    }
    // Another user's partial stays, however old (only root can make one here).
    const QString foreign = dir.filePath(".out.mp4.partial-Other1");
    ASSERT_TRUE(makeFile(foreign, 600));
    const bool haveForeign = ::chown(QFile::encodeName(foreign).constData(), 4242, 4242) == 0;

    EXPECT_EQ(partialfiles::removeStale(destination), 2);
    for (const Case &c : cases)
        EXPECT_EQ(exists(dir.filePath(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(exists(foreign) || !haveForeign);
    EXPECT_TRUE(QFileInfo(elsewhere).isFile());
}

// A writer holds its partial for as long as it writes, however long ago it last wrote: only once
// its descriptor is closed (its process ended) is the partial stale.
TEST(PartialFiles, APartialIsKeptWhileItsWriterHoldsIt)
{
    QTemporaryDir dir;
    const QString destination = dir.filePath("out.mp4");
    const partialfiles::Created live = partialfiles::create(destination);
    ASSERT_GE(live.fd, 0) << live.error;
    const QString path = QFile::decodeName(live.path);
    EXPECT_TRUE(partialfiles::isPartialName(QFileInfo(path).fileName().toUtf8(), "out.mp4"));
    ASSERT_TRUE(age(path, 3600));
    EXPECT_EQ(partialfiles::removeStale(destination), 0);
    EXPECT_TRUE(exists(path));
    // Just made (in the moment before a writer takes its lock, or renamed into place): kept too.
    ::close(live.fd);
    ASSERT_TRUE(age(path, 5));
    EXPECT_EQ(partialfiles::removeStale(destination), 0);
    EXPECT_EQ(
        partialfiles::removeStale(destination, std::chrono::system_clock::now() + std::chrono::minutes(1)),
        1);
    EXPECT_FALSE(exists(path));
}

} // namespace partial_files_test
