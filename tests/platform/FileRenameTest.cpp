/*
 * Tests two FileRename helpers on a temporary folder. isValidName accepts a folder name only if it
 * is non-empty, not . or .., has no slash or NUL, and fits in 255 UTF-8 bytes. renameNoReplace
 * returns 0 when it moves a folder, and EEXIST when anything, even an empty folder, is already at
 * the target.
 */
#include "platform/FileRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace file_rename_test
{

TEST(FileRename, NamesAFolderCanHave)
{
    struct Case {
        QString name;
        bool valid;
    };
    // The limit is in bytes, not characters: 128 copies of U+00E9 are 128 characters but 256 UTF-8
    // bytes, so they fail just like 256 x's.
    const Case cases[] = {
        {"Trip- Day 1-2", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {QString("a") + QChar(0) + "b", false},
        {QString(255, 'x'), true},
        {QString(256, 'x'), false},
        {QString(128, QChar(0xE9)), false}, // 256 bytes in UTF-8
        {"...", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileRename::isValidName(c.name), c.valid) << c.name.toStdString();
}

TEST(FileRename, NeverReplacesAnything)
{
    QTemporaryDir tmp;
    const QString from = tmp.path() + "/from";
    QDir().mkpath(from);
    QFile inside(from + "/file");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();

    const QString emptyFolder = tmp.path() + "/empty";
    QDir().mkpath(emptyFolder);
    // An ordinary rename would replace this empty folder, so EEXIST shows the helper refuses even
    // that.
    EXPECT_EQ(FileRename::renameNoReplace(from, emptyFolder), EEXIST);
    QFile file(tmp.path() + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(FileRename::renameNoReplace(from, file.fileName()), EEXIST);
    EXPECT_TRUE(QFileInfo::exists(from + "/file"));
    EXPECT_TRUE(QDir(emptyFolder).isEmpty());

    EXPECT_EQ(FileRename::renameNoReplace(from, tmp.path() + "/to"), 0);
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/to/file"));
    EXPECT_FALSE(QFileInfo::exists(from));
}

} // namespace file_rename_test
