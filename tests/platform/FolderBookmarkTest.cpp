/*
 * Tests FolderBookmark against a fake machine whose mount table is a string the test edits. A
 * bookmark stores an absolute path, the UUID of the volume holding it, and the path below that
 * volume's mount point, serialized as JSON. fromBytes and resolve reject malformed input and
 * relative paths that escape the volume. resolve looks the volume up by UUID in the current table
 * and rebuilds the path from its mount point. It marks the result stale when that path differs
 * from the stored one, and reports volumeNotMounted or missing otherwise.
 */
#include "platform/FolderBookmark.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace folder_bookmark_test
{

namespace
{

// A machine whose mount table the test rewrites: each mount's UUID is its source name.
struct Machine {
    QTemporaryDir tmp;
    // The mount table text uses the /proc/self/mountinfo line layout. The VolumeLayout lambda
    // returns it on each call, so every lookup sees the latest edits.
    QString table;
    // The UUID function maps a mount whose source is uuid-X to X, and gives no UUID for any other
    // source.
    FolderBookmark::Volumes volumes{VolumeLayout(
                                        {tmp.path()}, [this] { return table; }, QString()),
                                    [](const MountEntry &m) -> std::optional<QString> {
                                        if (m.source.startsWith("uuid-"))
                                            return m.source.mid(5);
                                        return std::nullopt;
                                    }};

    QString dir(const QString &relative)
    {
        const QString path = tmp.filePath(relative);
        QDir().mkpath(path);
        return path;
    }
    void mount(const QString &point, const QString &uuid, const QString &root = "/")
    {
        // The counter is static, so mount lines across all Machines get distinct IDs. For example,
        // the first call with ("/t/DRIVE", "AAAA") appends "101 1 8:101 / /t/DRIVE rw - ext4
        // uuid-AAAA rw".
        static int id = 100;
        table += QString("%1 1 8:%1 %2 %3 rw - ext4 uuid-%4 rw\n").arg(++id).arg(root, point, uuid);
    }
};

} // namespace

TEST(FolderBookmarkTest, BytesAreJsonWithThreeFields)
{
    // The JSON field order is path, volumeUUID, relativePath, and fromBytes on those bytes gives
    // back an equal bookmark.
    FolderBookmark b{"/media/a/DRIVE/TeslaCam", "1234-ABCD", "TeslaCam"};
    EXPECT_EQ(b.toBytes(),
              R"({"path":"/media/a/DRIVE/TeslaCam","volumeUUID":"1234-ABCD","relativePath":"TeslaCam"})");
    EXPECT_EQ(FolderBookmark::fromBytes(b.toBytes()), b);
}

TEST(FolderBookmarkTest, MalformedBytesAreInvalid)
{
    // The cases cover empty and non-JSON input, JSON that is not an object, a missing, relative or
    // non-string path, a non-string UUID, and relative paths that climb above the volume or are
    // absolute.
    const char *cases[] = {
        "",
        "not json",
        "[]",
        R"({"volumeUUID":"x"})",
        R"({"path":"relative/x"})",
        R"({"path":5})",
        R"({"path":"/a","volumeUUID":7})",
        R"({"path":"/a","volumeUUID":"u","relativePath":"../../etc"})",
        R"({"path":"/a","volumeUUID":"u","relativePath":"x/../../y"})",
        R"({"path":"/a","volumeUUID":"u","relativePath":"/abs"})",
    };
    Machine m;
    for (const char *bytes : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(FolderBookmark::fromBytes(bytes).has_value());
        EXPECT_EQ(FolderBookmark::resolve(QByteArray(bytes), m.volumes).status,
                  FolderBookmark::Status::invalid);
    }
    EXPECT_FALSE(FolderBookmark::fromBytes(QByteArray(70 * 1024, ' ') + "{}").has_value());
}

TEST(FolderBookmarkTest, CreateRecordsVolumeAndPathBelowItsMountPoint)
{
    Machine m;
    const QString drive = m.dir("DRIVE");
    const QString folder = m.dir("DRIVE/TeslaCam/SavedClips");
    m.mount(drive, "AAAA");
    // The trailing /./ is normalised away, so path equals the folder, and relativePath is measured
    // from the DRIVE mount point.
    const auto bookmark = FolderBookmark::create(folder + "/./", m.volumes);
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->path, folder);
    EXPECT_EQ(bookmark->volumeUUID, "AAAA");
    EXPECT_EQ(bookmark->relativePath, "TeslaCam/SavedClips");
    // A folder that does not exist gives no bookmark.
    EXPECT_FALSE(FolderBookmark::create(m.tmp.filePath("missing"), m.volumes).has_value());
}

TEST(FolderBookmarkTest, ResolveFollowsTheVolumeToItsNewMountPoint)
{
    Machine m;
    const QString first = m.dir("DRIVE");
    const QString folder = m.dir("DRIVE/TeslaCam");
    m.mount(first, "AAAA");
    const QByteArray bytes = FolderBookmark::create(folder, m.volumes)->toBytes();

    auto r = FolderBookmark::resolve(bytes, m.volumes);
    EXPECT_EQ(r.status, FolderBookmark::Status::resolved);
    EXPECT_EQ(r.path, folder);
    EXPECT_FALSE(r.isStale);

    // Unplugged: the empty mount-point folder left behind does not count as the volume.
    m.table.clear();
    // The folder is recreated so that the failure can only come from the missing mount entry, not
    // from a missing path.
    m.dir("DRIVE/TeslaCam");
    EXPECT_EQ(FolderBookmark::resolve(bytes, m.volumes).status, FolderBookmark::Status::volumeNotMounted);

    // Plugged in again under another name (the system added a suffix).
    const QString second = m.dir("DRIVE1");
    m.dir("DRIVE1/TeslaCam");
    m.mount(second, "AAAA");
    r = FolderBookmark::resolve(bytes, m.volumes);
    EXPECT_EQ(r.status, FolderBookmark::Status::resolved);
    EXPECT_EQ(r.path, second + "/TeslaCam");
    // The result is stale because the path it resolves to differs from the path stored in the
    // bytes.
    EXPECT_TRUE(r.isStale);

    // Another drive mounted at the old place does not capture the bookmark.
    m.mount(first, "BBBB");
    r = FolderBookmark::resolve(bytes, m.volumes);
    // Both entries carry an ID and the UUID decides which one is used, so the bookmark stays on
    // the AAAA mount.
    EXPECT_EQ(r.path, second + "/TeslaCam");
}

TEST(FolderBookmarkTest, ResolveReportsMissingFolderOnMountedVolume)
{
    Machine m;
    const QString drive = m.dir("DRIVE");
    const QString folder = m.dir("DRIVE/Events");
    m.mount(drive, "AAAA");
    const QByteArray bytes = FolderBookmark::create(folder, m.volumes)->toBytes();
    QDir(folder).removeRecursively();
    EXPECT_EQ(FolderBookmark::resolve(bytes, m.volumes).status, FolderBookmark::Status::missing);
}

TEST(FolderBookmarkTest, BindMountOfASubfolderStillFindsTheFolder)
{
    Machine m;
    const QString whole = m.dir("WHOLE");
    m.dir("WHOLE/TeslaCam/SavedClips");
    m.mount(whole, "AAAA");
    const QByteArray bytes = FolderBookmark::create(whole + "/TeslaCam/SavedClips", m.volumes)->toBytes();
    m.table.clear();
    const QString part = m.dir("PART");
    m.dir("PART/SavedClips");
    // Root /TeslaCam means this mount exposes only that subfolder of the volume. The stored
    // TeslaCam/SavedClips therefore loses its TeslaCam prefix and resolves to PART/SavedClips.
    m.mount(part, "AAAA", "/TeslaCam");
    const auto r = FolderBookmark::resolve(bytes, m.volumes);
    EXPECT_EQ(r.status, FolderBookmark::Status::resolved);
    EXPECT_EQ(r.path, part + "/SavedClips");
}

TEST(FolderBookmarkTest, WithoutVolumeUuidOnlyTheStoredPathCounts)
{
    Machine m;
    // No mount line exists, so no UUID is found, and only the stored path decides the status.
    const QString folder = m.dir("plain/Events");
    const auto bookmark = FolderBookmark::create(folder, m.volumes);
    ASSERT_TRUE(bookmark);
    EXPECT_TRUE(bookmark->volumeUUID.isEmpty());
    EXPECT_EQ(bookmark->resolve(m.volumes).status, FolderBookmark::Status::resolved);
    QDir(folder).removeRecursively();
    EXPECT_EQ(bookmark->resolve(m.volumes).status, FolderBookmark::Status::missing);
}

} // namespace folder_bookmark_test
