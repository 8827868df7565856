/*
 * Checks keptcopy::writeBeside. Each call writes its bytes to a new file whose name begins with
 * the given prefix and returns that path, and the file already there keeps its contents. When the
 * folder is missing, it returns an empty path and creates nothing.
 */
#include "platform/KeptCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kept_copy_test
{

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A path that cannot be opened reads as empty, so a missing copy shows up as a mismatch.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies kept one after the other never replace each other or the file they are kept beside,
// and nothing of their writing is left behind.
TEST(KeptCopy, EachCopyGetsANameOfItsOwnBesideTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("record.json");
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write("theirs");
    original.close();
    const QString prefix = file + ".conflict-";
    // Both copies share one prefix, so the second must find a name the first has not taken.
    const QString first = keptcopy::writeBeside(prefix, "mine");
    const QString second = keptcopy::writeBeside(prefix, "mine again");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(prefix)) << first.toStdString();
    EXPECT_EQ(contents(first), "mine");
    EXPECT_EQ(contents(second), "mine again");
    EXPECT_EQ(contents(file), "theirs");
    // Three files means the original and the two copies; anything written on the way and left
    // behind would make a fourth.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "no partial file left";
}

TEST(KeptCopy, AFolderThatCannotTakeItLeavesNothing)
{
    QTemporaryDir dir;
    // The folder "missing" is never created, so the copy has nowhere to go.
    EXPECT_TRUE(keptcopy::writeBeside(dir.filePath("missing/record.json.conflict-"), "mine").isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace kept_copy_test
