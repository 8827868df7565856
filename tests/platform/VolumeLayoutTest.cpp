/*
 * Tests how VolumeLayout parses a mount table in the kernel's mountinfo format, maps a path to the
 * volume under one of its root folders, finds the mount that holds a path, and judges whether a
 * mounted device is removable from a sysfs-like block tree. The table comes from a lambda and the
 * sys root is a directory, so each test supplies its own fixtures.
 */
#include "platform/VolumeLayout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace volume_layout_test
{

namespace
{

// Builds a layout whose table reader returns the given text. The default sys root does not exist,
// so removable checks have nothing to read.
VolumeLayout layoutWithTable(const QString &table,
                             QStringList roots = {"/media/alice", "/run/media/alice", "/media", "/mnt",
                                                  "/Volumes"},
                             const QString &sys = QStringLiteral("/nonexistent-sys"))
{
    return VolumeLayout(
        std::move(roots), [table] { return table; }, sys);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST(VolumeLayoutTest, ParsesMountInfoWithEscapesAndOptionalFields)
{
    // Fields are id, parent, major:minor, root, mount point, options and optional tags, then a
    // lone dash, the fs type and the source. The octal escapes \040, \011 and \134 stand for
    // space, tab and backslash. The garbage line, the relative mount point and the line with
    // nothing after the dash are expected to be dropped, which leaves four entries.
    const QString table =
        "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "90 27 8:17 / /media/alice/MY\\040DRIVE\\011x rw,nosuid shared:40 master:2 - exfat /dev/sdb1 rw\n"
        "91 27 8:18 /sub\\134dir /mnt/back\\134slash rw - ext4 /dev/my\\040disk rw\n"
        "garbage line without separator\n"
        "92 27 8:19 / relative rw - ext4 /dev/sdc1 rw\n"
        "93 27 8:20 / /mnt/nosource rw -\n";
    const auto entries = VolumeLayout::parseMountTable(table);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fsType, "ext4");
    EXPECT_EQ(entries[0].source, "/dev/vda");
    EXPECT_EQ(entries[0].majorMinor, "254:0");
    EXPECT_EQ(entries[1].fsType, "proc");
    // Two optional tags precede the dash here, so parsing must look for the dash rather than read
    // a fixed column.
    EXPECT_EQ(entries[2].mountPoint, "/media/alice/MY DRIVE\tx");
    EXPECT_EQ(entries[2].fsType, "exfat");
    EXPECT_EQ(entries[2].majorMinor, "8:17");
    EXPECT_EQ(entries[3].root, "/sub\\dir");
    EXPECT_EQ(entries[3].mountPoint, "/mnt/back\\slash");
    EXPECT_EQ(entries[3].source, "/dev/my disk");
}

TEST(VolumeLayoutTest, NonAsciiMountPointsSurviveUnescaping)
{
    const auto entries =
        VolumeLayout::parseMountTable("1 0 8:1 / /media/Fahrt\\040\u00dcber rw - vfat /dev/sdb1 rw\n");
    ASSERT_EQ(entries.size(), 1u);
    // The escape is undone without damaging the non-ASCII letter that follows it.
    EXPECT_EQ(entries[0].mountPoint, QString("/media/Fahrt \u00dcber"));
}

TEST(VolumeLayoutTest, VolumeNameAndMountPath)
{
    // The table is empty, so volume names come from the path and the root list alone.
    const VolumeLayout layout = layoutWithTable({});
    // The volume is the first component below a matching root. A path that is itself a listed root
    // is not a volume, while another name directly under /media is. Paths are normalised first, so
    // .. and doubled slashes collapse, and /mntx does not match the /mnt root.
    struct Case {
        const char *path;
        const char *name; // nullptr: not on a volume
        const char *mountPath;
    } cases[] = {
        {"/media/alice/TESLA/TeslaCam/SavedClips", "TESLA", "/media/alice/TESLA"},
        {"/media/alice/TESLA", "TESLA", "/media/alice/TESLA"},
        {"/media/alice", nullptr, nullptr}, // a per-user root, not a volume of /media
        {"/media/bob", "bob", "/media/bob"},
        {"/media", nullptr, nullptr},
        {"/run/media/alice/USB 1/x", "USB 1", "/run/media/alice/USB 1"},
        {"/mnt/backup/../drive/TeslaCam", "drive", "/mnt/drive"},
        {"/mnt//drive/", "drive", "/mnt/drive"},
        {"/Volumes/TESLA/a", "TESLA", "/Volumes/TESLA"},
        {"/Volumes", nullptr, nullptr},
        {"/home/alice/media/x", nullptr, nullptr},
        {"/mntx/drive", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // isOnVolume must agree with whether a name is expected.
        EXPECT_EQ(layout.isOnVolume(c.path), c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(layout.volumeName(c.path), QString(c.name));
            EXPECT_EQ(layout.volumeMountPath(c.path), QString(c.mountPath));
        } else {
            EXPECT_FALSE(layout.volumeName(c.path).has_value());
            EXPECT_FALSE(layout.volumeMountPath(c.path).has_value());
        }
    }
}

TEST(VolumeLayoutTest, MountForPicksDeepestAndLatestStackedMount)
{
    // Mount 4 is stacked on the same point as mount 2, and the later line must win.
    const QString table = "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
                          "2 1 8:1 / /media/alice/A rw - vfat /dev/sdb1 rw\n"
                          "3 1 8:2 / /media/alice/AB rw - vfat /dev/sdc1 rw\n"
                          "4 2 8:3 / /media/alice/A rw - exfat /dev/sdd1 rw\n";
    const VolumeLayout layout = layoutWithTable(table);
    // The deepest whole-component prefix wins: .../A/x gets mount 4 and AB gets its own mount. ABC
    // falls back to / because A is not a component prefix of ABC.
    EXPECT_EQ(layout.mountFor("/media/alice/A/x")->source, "/dev/sdd1");
    EXPECT_EQ(layout.mountFor("/media/alice/AB")->source, "/dev/sdc1");
    EXPECT_EQ(layout.mountFor("/media/alice/ABC")->source, "/dev/vda");
    EXPECT_EQ(layout.mountFor("/home")->source, "/dev/vda");
    // A trailing slash is still recognised as the mount point.
    EXPECT_TRUE(layout.isMountPoint("/media/alice/A/"));
    EXPECT_FALSE(layout.isMountPoint("/media/alice"));
    // With no table there is no mount, not even /.
    EXPECT_FALSE(layoutWithTable({}).mountFor("/home").has_value());
}

TEST(VolumeLayoutTest, RemovableAndEjectableFromSysBlock)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString sys = tmp.filePath("sys");
    const QString devices = tmp.filePath("devices");
    // A fixed disk with a removable flag of 0 and a partition.
    writeFile(devices + "/pci/block/vda/removable", "0\n");
    writeFile(devices + "/pci/block/vda/dev", "254:0\n");
    writeFile(devices + "/pci/block/vda/vda1/dev", "254:1\n");
    writeFile(devices + "/pci/block/vda/vda1/partition", "1\n");
    // A card reader disk marked removable; its partition inherits the flag.
    writeFile(devices + "/pci/block/mmcblk0/removable", "1\n");
    writeFile(devices + "/pci/block/mmcblk0/mmcblk0p1/dev", "179:1\n");
    writeFile(devices + "/pci/block/mmcblk0/mmcblk0p1/partition", "1\n");
    // A USB disk that calls itself fixed.
    writeFile(devices + "/pci/usb2/2-1/host0/block/sdb/removable", "0\n");
    writeFile(devices + "/pci/usb2/2-1/host0/block/sdb/sdb1/dev", "8:17\n");
    writeFile(devices + "/pci/usb2/2-1/host0/block/sdb/sdb1/partition", "1\n");
    // sys holds links named after block devices that point into the devices tree, and the layout
    // is expected to follow them to the real directories.
    QDir().mkpath(sys);
    ASSERT_TRUE(QFile::link(devices + "/pci/block/vda", sys + "/vda"));
    ASSERT_TRUE(QFile::link(devices + "/pci/block/vda/vda1", sys + "/vda1"));
    // Only the card reader's partition is linked, so its removable flag has to be found in the
    // parent disk directory.
    ASSERT_TRUE(QFile::link(devices + "/pci/block/mmcblk0/mmcblk0p1", sys + "/mmcblk0p1"));
    // This disk's removable flag is 0, so the expected true can only come from elsewhere in its
    // resolved path, which passes through a usb directory.
    ASSERT_TRUE(QFile::link(devices + "/pci/usb2/2-1/host0/block/sdb/sdb1", sys + "/sdb1"));

    const QString fixedDir = tmp.filePath("fixed");
    const QString cardDir = tmp.filePath("card");
    const QString usbDir = tmp.filePath("usb");
    const QString virtualDir = tmp.filePath("virtual");
    for (const QString &d : {fixedDir, cardDir, usbDir, virtualDir})
        QDir().mkpath(d);
    // Each directory is mounted with the major:minor of a linked partition, except the tmpfs
    // mount, whose 0:44 has no entry under sys.
    const QString table = QString("1 0 254:1 / / rw - ext4 /dev/vda1 rw\n"
                                  "2 1 179:1 / %1 rw - vfat /dev/mmcblk0p1 rw\n"
                                  "3 1 8:17 / %2 rw - exfat /dev/sdb1 rw\n"
                                  "4 1 0:44 / %3 rw - tmpfs tmpfs rw\n")
                              .arg(cardDir, usbDir, virtualDir);
    const VolumeLayout layout(
        {"/media"}, [table] { return table; }, sys);
    // fixedDir is not in the table, so it resolves to the root mount on vda1, whose disk is marked
    // 0.
    EXPECT_EQ(layout.isRemovableOrEjectable(fixedDir), false);
    EXPECT_EQ(layout.isRemovableOrEjectable(cardDir), true);
    EXPECT_EQ(layout.isRemovableOrEjectable(usbDir), true);
    // A device with no sys entry gives no answer rather than false.
    EXPECT_EQ(layout.isRemovableOrEjectable(virtualDir), std::nullopt);
    // A path that does not exist also gives no answer.
    EXPECT_EQ(layout.isRemovableOrEjectable(tmp.filePath("missing")), std::nullopt);
    const VolumeLayout noSys(
        {"/media"}, [table] { return table; }, tmp.filePath("nosys"));
    // Without a sys directory, even the card reader cannot be judged.
    EXPECT_EQ(noSys.isRemovableOrEjectable(cardDir), std::nullopt);
}

} // namespace volume_layout_test
