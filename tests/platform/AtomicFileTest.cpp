// Replacing a file whole: a failure names the step that failed and leaves the old file, and a
// cache's entry is written into a folder made for it.

#include "platform/AtomicFile.h"
#include "platform/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace atomic_file_test
{

// A file that cannot be opened reads as an empty array, so a missing file never matches expected
// contents.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AtomicFile, AFailedWriteNamesItsStepAndLeavesTheOldFile)
{
    // This is called before the size limit is lowered, because by default a write past
    // RLIMIT_FSIZE raises SIGXFSZ, which ends the process.
    filesizelimit::failWritesInsteadOfEnding();
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    ASSERT_TRUE(atomicfile::replace(path, "old"));

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // A 4096-byte cap lets the 3-byte "old" file stand but stops the 10000-byte write partway.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString reason;
    const bool written = atomicfile::replace(path, QByteArray(10000, 'x'), &reason);
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(written);
    EXPECT_TRUE(reason.startsWith("could not write the new file: ")) << reason.toStdString();
    EXPECT_EQ(contents(path), "old");
    // The failed temporary must have been removed, leaving only the original file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"settings.json"}) << "no temporary left";
}

TEST(AtomicFile, ACacheEntryMakesItsFolderAndASyncedFileDoesNot)
{
    QTemporaryDir dir;
    const QString entry = dir.filePath("moments/ab/entry.json");
    QString reason;
    // The folders moments/ab do not exist, and default durability does not create them, so making
    // the temporary beside the target fails.
    EXPECT_FALSE(atomicfile::replace(entry, "x", &reason)) << "a file that must reach the disk needs its folder";
    EXPECT_TRUE(reason.startsWith("could not make a new file beside it: ")) << reason.toStdString();

    // Cache durability creates the missing folders before writing.
    ASSERT_TRUE(atomicfile::replace(entry, "{}", &reason, atomicfile::kDefaultMode, atomicfile::Durability::cache))
        << reason.toStdString();
    EXPECT_EQ(contents(entry), "{}");
    ASSERT_TRUE(atomicfile::replace(entry, "{\"a\":1}", nullptr, atomicfile::kDefaultMode,
                                    atomicfile::Durability::cache));
    EXPECT_EQ(contents(entry), "{\"a\":1}");
    // The second replace overwrote the entry in place, and no temporary is left behind.
    EXPECT_EQ(QDir(dir.filePath("moments/ab")).entryList(QDir::Files), QStringList{"entry.json"});
}

} // namespace atomic_file_test
