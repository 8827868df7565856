/*
 * Drives MountWatcher with a mount table returned by a lambda and calls poll by hand. Its
 * volumeMounted and volumeUnmounted signals are recorded as "+path" and "-path". The table lines
 * follow the mountinfo layout: the fifth field is the mount point, with spaces written as \040,
 * and the field after the dash is the filesystem type. start takes the current table as a silent
 * baseline, and each poll reports changes from the previous table.
 */
#include "platform/MountWatcher.h"

#include <gtest/gtest.h>

namespace mount_watcher_test
{

namespace
{

const QString rootLine = "1 0 254:0 / / rw - ext4 /dev/vda rw\n";

struct Fixture {
    QString table = rootLine;
    // The reader returns the table member at each call, so a test changes what the watcher sees by
    // assigning table. Table is declared first, so it is already set when the watcher captures
    // this.
    MountWatcher watcher{[this] { return table; }, QString(), 0};
    QStringList events;

    Fixture()
    {
        QObject::connect(&watcher, &MountWatcher::volumeMounted,
                         [this](const QString &p) { events << "+" + p; });
        QObject::connect(&watcher, &MountWatcher::volumeUnmounted,
                         [this](const QString &p) { events << "-" + p; });
        watcher.start();
    }
};

} // namespace

TEST(MountWatcherTest, ReportsMountsAndUnmountsAgainstTheBaseline)
{
    Fixture f;
    f.table = rootLine + "5 1 8:17 / /media/alice/TESLA rw - exfat /dev/sdb1 rw\n"
                         "6 1 8:33 / /mnt/My\\040Drive rw - ext4 /dev/sdc1 rw\n";
    f.watcher.poll();
    // \040 is decoded to a space, and mounts are reported in table order.
    EXPECT_EQ(f.events, QStringList({"+/media/alice/TESLA", "+/mnt/My Drive"}));
    // The root from the baseline is listed among the mounted paths but was never reported as an
    // event.
    EXPECT_EQ(f.watcher.mountedPaths(), QStringList({"/", "/media/alice/TESLA", "/mnt/My Drive"}));

    f.events.clear();
    f.watcher.poll(); // nothing changed
    EXPECT_TRUE(f.events.isEmpty());

    f.table = rootLine + "6 1 8:33 / /mnt/My\\040Drive rw - ext4 /dev/sdc1 rw\n";
    f.watcher.poll();
    EXPECT_EQ(f.events, QStringList({"-/media/alice/TESLA"}));
}

TEST(MountWatcherTest, PseudoFilesystemsAreIgnored)
{
    Fixture f;
    // The tmpfs, cgroup, cgroup2, overlay, devpts and proc entries are skipped both on appearing
    // and on vanishing; only the vfat volume is reported.
    f.table = rootLine + "7 1 0:50 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                         "8 1 0:51 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw\n"
                         "9 1 0:52 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
                         "10 1 0:53 / /var/lib/docker/x rw - overlay overlay rw\n"
                         "11 1 0:54 / /dev/pts rw - devpts devpts rw\n"
                         "12 1 0:55 / /proc rw - proc proc rw\n"
                         "13 1 8:17 / /media/alice/TESLA rw - vfat /dev/sdb1 rw\n";
    f.watcher.poll();
    EXPECT_EQ(f.events, QStringList({"+/media/alice/TESLA"}));
    f.events.clear();
    f.table = rootLine;
    f.watcher.poll();
    EXPECT_EQ(f.events, QStringList({"-/media/alice/TESLA"}));
}

TEST(MountWatcherTest, AnotherDeviceOnTheSameMountPointIsUnmountThenMount)
{
    Fixture f;
    f.table = rootLine + "5 1 8:17 / /media/alice/USB rw - vfat /dev/sdb1 rw\n";
    f.watcher.poll();
    f.events.clear();
    // The same mount point backed by another device counts as a change, reported as an unmount
    // followed by a mount.
    f.table = rootLine + "6 1 8:33 / /media/alice/USB rw - vfat /dev/sdc1 rw\n";
    f.watcher.poll();
    EXPECT_EQ(f.events, QStringList({"-/media/alice/USB", "+/media/alice/USB"}));
}

TEST(MountWatcherTest, UnreadableTableChangesNothing)
{
    Fixture f;
    f.table = rootLine + "5 1 8:17 / /media/alice/USB rw - vfat /dev/sdb1 rw\n";
    f.watcher.poll();
    f.events.clear();
    // An empty table is taken as unreadable rather than as every volume gone, so the previous
    // state stays and no unmounts are sent.
    f.table.clear();
    f.watcher.poll();
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_EQ(f.watcher.mountedPaths(), QStringList({"/", "/media/alice/USB"}));
}

TEST(MountWatcherTest, StartTakesBaselineSilently)
{
    QString table = rootLine + "5 1 8:17 / /media/alice/USB rw - vfat /dev/sdb1 rw\n";
    MountWatcher watcher([&] { return table; }, QString(), 0);
    int mounted = 0;
    QObject::connect(&watcher, &MountWatcher::volumeMounted, [&] { ++mounted; });
    watcher.start();
    EXPECT_EQ(mounted, 0);
    EXPECT_TRUE(watcher.isRunning());
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
}

TEST(MountWatcherTest, SystemWatcherStartsAndStops)
{
    // The default watcher reads the real system table, so this checks only that start and stop
    // switch isRunning.
    MountWatcher watcher;
    watcher.start();
    EXPECT_TRUE(watcher.isRunning());
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
}

} // namespace mount_watcher_test
