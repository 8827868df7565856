// The desktop Trash on temporary folders: the home trash under a temporary XDG_DATA_HOME and a
// volume's own trash given by hand.

#include "platform/Trash.h"
#include "platform/Paths.h"
#include "support/ReadOnlyFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace trash_test
{

namespace
{

QString makeFolder(const QString &path)
{
    // Creates the folder and its parents, with one small file whose content later shows the data
    // moved intact; failures here are not checked.
    QDir().mkpath(path);
    QFile file(path + "/2024-05-01_10-00-front.mp4");
    file.open(QIODevice::WriteOnly);
    file.write("frames");
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, so it never equals "frames".
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TrashTest : public ::testing::Test
{
  protected:
    // Members initialise in declaration order: the temporary folder must exist before its
    // canonical path is taken and the trash home is placed under it.
    QTemporaryDir tmp;
    // The canonical path resolves links, so paths reported by Trash compare equal to the ones
    // built here.
    QString root = QFileInfo(tmp.path()).canonicalFilePath();
    TrashHome home{root + "/data"};
    // Where the home trash is expected to appear under the fixture's data folder.
    QString trash = root + "/data/Trash";
};

} // namespace

// Number 1 keeps the name; otherwise ".n" goes before the extension, counted from the first dot
// after any leading dot, so ".hidden" becomes ".hidden.2" and "clip.tar.gz" becomes
// "clip.3.tar.gz".
TEST(TrashNames, CollisionNamesAsFileManagersMakeThem)
{
    struct Case {
        const char *name;
        int n;
        const char *expected;
    };
    const Case cases[] = {
        {"2024-05-01_10-00-00", 1, "2024-05-01_10-00-00"},
        {"2024-05-01_10-00-00", 2, "2024-05-01_10-00-00.2"},
        {"clip.tar.gz", 3, "clip.3.tar.gz"},
        {".hidden", 2, ".hidden.2"},
        {".hidden.txt", 2, ".hidden.2.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Trash::collisionName(c.name, c.n), QString(c.expected)) << c.name << " " << c.n;
}

TEST_F(TrashTest, HomeTrashWritesItsInfoAndKeepsEveryItemOfTheSameName)
{
    const QString first = makeFolder(root + "/lib/2024-05-01_10-00-00");
    const Trash::Result one = Trash::moveToTrash(first);
    ASSERT_TRUE(one.ok()) << one.error.toStdString();
    EXPECT_EQ(one.trashedPath, trash + "/files/2024-05-01_10-00-00");
    EXPECT_EQ(one.infoPath, trash + "/info/2024-05-01_10-00-00.trashinfo");
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(readAll(one.trashedPath + "/2024-05-01_10-00-front.mp4"), QByteArray("frames"));
    const QString info = QString::fromUtf8(readAll(one.infoPath));
    // The info file starts with its group header, then the original path, then a deletion date in
    // local time with no zone, ending in a newline.
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + first + "\nDeletionDate=")) << info.toStdString();
    EXPECT_TRUE(QRegularExpression("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")
                    .match(info)
                    .hasMatch());

    // Another folder of the same name (and a name that needs escaping) gets the next name.
    const QString second = makeFolder(root + "/other 100%/2024-05-01_10-00-00");
    const Trash::Result two = Trash::moveToTrash(second);
    ASSERT_TRUE(two.ok()) << two.error.toStdString();
    EXPECT_EQ(two.trashedPath, trash + "/files/2024-05-01_10-00-00.2");
    // In the recorded path a space becomes %20 and a percent sign %25.
    EXPECT_TRUE(readAll(two.infoPath).contains("Path=" + QByteArray(root.toUtf8()) + "/other%20100%25/2024"));
    // Reading the info back decodes the escapes and gives the original path.
    EXPECT_EQ(Trash::originalPath(two.trashedPath), second);
    EXPECT_TRUE(QFileInfo::exists(one.trashedPath));
}

TEST_F(TrashTest, RestorePutsTheItemBackWithoutReplacingAnything)
{
    const QString folder = makeFolder(root + "/lib/2024-05-01_10-00-00");
    const Trash::Result trashed = Trash::moveToTrash(folder);
    ASSERT_TRUE(trashed.ok());

    // Something of that name came back meanwhile: the restore refuses and keeps both.
    QDir().mkpath(folder);
    // Restore returns an error message, empty on success; here the occupied target makes it
    // refuse, and both the item and its info stay.
    EXPECT_FALSE(Trash::restore(trashed.trashedPath).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(trashed.trashedPath));
    EXPECT_TRUE(QFileInfo::exists(trashed.infoPath));

    QDir().rmdir(folder);
    // Removing the parent as well checks that restore makes missing parents again.
    QDir(root + "/lib").removeRecursively(); // its parent is gone too: made again
    QString restored;
    EXPECT_EQ(Trash::restore(trashed.trashedPath, &restored), QString());
    EXPECT_EQ(restored, folder);
    EXPECT_EQ(readAll(folder + "/2024-05-01_10-00-front.mp4"), QByteArray("frames"));
    // A successful restore removes the item's info file.
    EXPECT_FALSE(QFileInfo::exists(trashed.infoPath));
}

TEST_F(TrashTest, AVolumesOwnTrashRecordsPathsBelowItsTop)
{
    const QString top = root + "/volume";
    const QString folder = makeFolder(top + "/TeslaCam/SavedClips/2024-05-01_10-00-00");
    // The per-user trash at the volume's top is passed by hand as files folder, info folder and
    // top, and the recorded path is relative to that top.
    const QString own = top + "/.Trash-" + QString::number(::getuid());
    QDir().mkpath(own + "/files");
    QDir().mkpath(own + "/info");
    const Trash::Result trashed = Trash::moveToTrash(folder, {own + "/files", own + "/info", top});
    ASSERT_TRUE(trashed.ok()) << trashed.error.toStdString();
    EXPECT_TRUE(readAll(trashed.infoPath).contains("\nPath=TeslaCam/SavedClips/2024-05-01_10-00-00\n"));
    EXPECT_EQ(Trash::originalPath(trashed.trashedPath), folder);
    EXPECT_EQ(Trash::restore(trashed.trashedPath), QString());
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A planted info whose relative path climbs out of the volume is not followed.
    QDir().mkpath(own + "/files/evil");
    QFile info(own + "/info/evil.trashinfo");
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // The info names a path that climbs out of the volume, so originalPath yields nothing and
    // restore refuses.
    info.write("[Trash Info]\nPath=../../outside\nDeletionDate=2024-01-01T00:00:00\n");
    info.close();
    EXPECT_EQ(Trash::originalPath(own + "/files/evil"), std::nullopt);
    EXPECT_FALSE(Trash::restore(own + "/files/evil").isEmpty());
}

TEST_F(TrashTest, AFailedMoveLeavesTheItemAndNoInfoBehind)
{
    const QString parent = root + "/lib";
    const QString folder = makeFolder(parent + "/2024-05-01_10-00-00");
    {
        // The parent is read-only only within this block; the move fails because the item cannot
        // leave its parent.
        ReadOnlyFolder readOnly(parent);
        if (!readOnly.active())
            GTEST_SKIP() << "cannot make a read-only folder here";
        const Trash::Result result = Trash::moveToTrash(folder);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.error.contains("2024-05-01_10-00-00")) << result.error.toStdString();
        EXPECT_TRUE(result.trashedPath.isEmpty());
    }
    // Once the folder is writable again, the item is still in place and neither trash folder holds
    // anything.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir(trash + "/info").isEmpty());
    EXPECT_TRUE(QDir(trash + "/files").isEmpty());
}

TEST_F(TrashTest, NoUsableHomeTrashIsAnErrorNeverADelete)
{
    QFile blocker(root + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A second TrashHome pointing below a plain file makes the home trash impossible to create for
    // this test.
    TrashHome unusable(root + "/blocker/data"); // below a plain file: no Trash can be made
    const QString folder = makeFolder(root + "/lib/2024-05-01_10-00-00");
    const Trash::Result result = Trash::moveToTrash(folder);
    EXPECT_FALSE(result.ok());
    // The item's contents must still be there after the failure.
    EXPECT_TRUE(QFileInfo(folder + "/2024-05-01_10-00-front.mp4").isFile());
}

// A volume's shared trash is used, and searched when recovering, only when its ".Trash" is a real
// folder with the sticky bit set; otherwise only the user's own ".Trash-$uid".
TEST_F(TrashTest, VolumeTrashesTakeTheSharedOneOnlyWhenSticky)
{
    const QString uid = QString::number(::getuid());
    const QString top = root + "/volume";
    ASSERT_TRUE(QDir().mkpath(top + "/.Trash/" + uid + "/files"));
    ASSERT_TRUE(QDir().mkpath(top + "/.Trash/" + uid + "/info"));
    const QString own = top + "/.Trash-" + uid;
    // Without the sticky bit the shared folder is ignored; with it (01777) the shared per-user
    // folder is listed before the user's own.
    ASSERT_EQ(::chmod(QFile::encodeName(top + "/.Trash").constData(), 0777), 0);
    EXPECT_EQ(Trash::volumeTrashes(top), QStringList{own});
    ASSERT_EQ(::chmod(QFile::encodeName(top + "/.Trash").constData(), 01777), 0);
    EXPECT_EQ(Trash::volumeTrashes(top), (QStringList{top + "/.Trash/" + uid, own}));
}

} // namespace trash_test
