/*
 * Checks how a drive's event folders are found and how a copy plan is built from them.
 * scanDriveEvents lists each category's visible, real event folders with parsed dates and fresh
 * ids. collectNewFiles takes entries (folder, category, whether its files are loose minute files),
 * a destination and a time zone. It returns the files to copy, each with its destination path and
 * size, along with counts of imported and new events and the destination folders left on the
 * drive. Every test builds its trees in a temporary dir with touch().
 */
#include "usb/DriveEventScan.h"
#include "usb/USBCopyPlan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace copy_plan_test
{

namespace
{

// The zone used to read folder stamps as local times, e.g. 2024-05-01_10-00-00 as 10:00 on that
// day.
const QTimeZone kZone("Europe/Berlin");

// Creates the parent folders and writes size bytes of 'x'. Sizes matter because the plan compares
// a file at the destination with its source. An ASSERT failure here only leaves touch, not the
// test.
void touch(const QString &path, int size = 10)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

QStringList names(const QList<DriveEventItem> &items)
{
    QStringList list;
    for (const DriveEventItem &item : items)
        list.append(item.categoryName + "/" + item.name);
    return list;
}

// Strips the base and its separator, e.g. base + "/SavedClips/x/a.mp4" becomes
// "SavedClips/x/a.mp4".
QStringList dests(const USBCopyPlan &plan, const QString &base)
{
    QStringList list;
    for (const auto &pair : plan.files)
        list.append(pair.dest.mid(base.size() + 1));
    return list;
}

class CopyPlanTest : public ::testing::Test
{
  protected:
    // The source and the destination live in the same temporary dir, which is removed with the
    // fixture.
    QString source() const { return tmp.path() + "/drive/TeslaCam/SavedClips"; }
    QString dest() const { return tmp.path() + "/dest"; }
    QTemporaryDir tmp;
};

} // namespace

TEST(DriveScan, listsCategoriesInOrderNewestFirstAndOnlyRealVisibleFolders)
{
    QTemporaryDir tmp;
    const QString cam = tmp.path() + "/TeslaCam";
    QDir().mkpath(cam + "/SentryClips/2024-06-01_08-00-00");
    QDir().mkpath(cam + "/SavedClips/2024-04-30_23-59-59");
    QDir().mkpath(cam + "/SavedClips/2024-05-01_10-00-00");
    QDir().mkpath(cam + "/SavedClips/trip");
    QDir().mkpath(cam + "/SavedClips/2024-05-01_10-00-00_extra");
    QDir().mkpath(cam + "/SavedClips/.hidden");
    QDir().mkpath(cam + "/RecentClips/2023-01-01_00-00-00/sub");
    touch(cam + "/SavedClips/2024-05-01_10-01-front.mp4");
    // A symbolic link made to look like an event folder; the expected list leaves it out, along
    // with the hidden folder and the loose file.
    QFile::link(cam + "/SentryClips/2024-06-01_08-00-00", cam + "/SavedClips/2024-09-09_09-09-09");

    const QList<DriveEventItem> items = scanDriveEvents(tmp.path(), kZone);
    // Categories come out as Saved, Sentry, Recent whatever order they were made in, and within a
    // category names run in descending order: "trip" sorts above the digits, and "_extra" above
    // its bare stamp. A folder with a subfolder is still listed.
    EXPECT_EQ(names(items),
              QStringList({"SavedClips/trip", "SavedClips/2024-05-01_10-00-00_extra",
                           "SavedClips/2024-05-01_10-00-00", "SavedClips/2024-04-30_23-59-59",
                           "SentryClips/2024-06-01_08-00-00", "RecentClips/2023-01-01_00-00-00"}));
    // A name without a stamp has no date, while a stamp followed by a suffix still dates from its
    // leading stamp.
    EXPECT_FALSE(items[0].eventDate.has_value());
    ASSERT_TRUE(items[1].eventDate.has_value());
    EXPECT_EQ(*items[1].eventDate, QDateTime(QDate(2024, 5, 1), QTime(10, 0), kZone));

    // Scanning again makes new identities; the TeslaCam folder itself holds no category.
    const QList<DriveEventItem> again = scanDriveEvents(tmp.path(), kZone);
    EXPECT_NE(again[0].id, items[0].id);
    // Scanning must start at the drive root: given the camera folder itself, or a path that does
    // not exist, the scan finds nothing.
    EXPECT_TRUE(scanDriveEvents(cam, kZone).isEmpty());
    EXPECT_TRUE(scanDriveEvents(tmp.path() + "/nothing", kZone).isEmpty());
}

TEST(DriveScan, aTeslaCamLinkIsNotFollowed)
{
    QTemporaryDir tmp;
    QDir().mkpath(tmp.path() + "/elsewhere/SavedClips/2024-05-01_10-00-00");
    QDir().mkpath(tmp.path() + "/drive");
    // The camera folder is a symbolic link to a tree that holds a real event, yet the scan returns
    // nothing.
    QFile::link(tmp.path() + "/elsewhere", tmp.path() + "/drive/TeslaCam");
    EXPECT_TRUE(scanDriveEvents(tmp.path() + "/drive", kZone).isEmpty());
}

TEST_F(CopyPlanTest, eventsImportedBeforeMatchOnTheirStampAndAreSkipped)
{
    for (const char *name : {"2024-05-01_10-00-00", "2024-05-02_10-00-00", "short", "2024-05-03_10-00-00"}) {
        // Each event also gets a hidden file and a file in a subfolder; neither shows up among the
        // planned files, and neither does the linked b-link.mp4.
        touch(source() + "/" + name + "/a-front.mp4");
        touch(source() + "/" + name + "/.hidden");
        QDir().mkpath(source() + "/" + name + "/sub");
        touch(source() + "/" + name + "/sub/nested.mp4");
    }
    QFile::link(source() + "/2024-05-01_10-00-00/a-front.mp4", source() + "/2024-05-03_10-00-00/b-link.mp4");
    // This destination folder begins with the first event's stamp, so that event counts as
    // imported and nothing of it is planned.
    touch(dest() + "/SavedClips/2024-05-01_10-00-00 renamed/a-front.mp4"); // a suffix still matches
    QDir().mkpath(dest() + "/SavedClips/short"); // no stamp: the same name, empty, gets the file
    // A hidden folder at the destination is ignored, so the 05-02 event is still planned as new.
    QDir().mkpath(dest() + "/SavedClips/.2024-05-02_10-00-00.copy-x"); // a hidden staging folder
    QDir().mkpath(tmp.path() + "/other/SavedClips/2024-05-03_10-00-00");
    touch(tmp.path() + "/other/SavedClips/2024-05-03_10-00-00/a-front.mp4");

    QList<EventEntry> entries;
    for (const char *name : {"2024-05-01_10-00-00", "2024-05-02_10-00-00", "short", "2024-05-03_10-00-00"})
        entries.append({source() + "/" + name, "SavedClips", false});
    // The same event from a second source of the same category is planned once; another
    // recording of a name already planned is planned for nothing and stays on the drive.
    entries.append({tmp.path() + "/other/SavedClips/2024-05-03_10-00-00", "SavedClips", false});
    // This second 05-02 holds a different file from the one already planned, so nothing is planned
    // for it, and its destination folder is listed in leftOnDrive.
    touch(tmp.path() + "/other/SavedClips/2024-05-02_10-00-00/c-front.mp4");
    entries.append({tmp.path() + "/other/SavedClips/2024-05-02_10-00-00", "SavedClips", false});

    const USBCopyPlan plan = USBCopyPlan::collectNewFiles(entries, dest(), kZone);
    // Six entries give 2 imported and 3 new events; the 05-03 copy from the second source adds no
    // files.
    EXPECT_EQ(plan.alreadyImported, 2);
    EXPECT_EQ(plan.newEvents, 3);
    EXPECT_EQ(dests(plan, dest()),
              QStringList({"SavedClips/2024-05-02_10-00-00/a-front.mp4", "SavedClips/short/a-front.mp4",
                           "SavedClips/2024-05-03_10-00-00/a-front.mp4"}));
    // The planned size is the source file's, 10 bytes from touch's default.
    EXPECT_EQ(plan.files[0].size, 10);
    EXPECT_EQ(plan.leftOnDrive, QStringList({dest() + "/SavedClips/2024-05-02_10-00-00"}));
}

// Loose minute files form one group while each stamp is at most 600 s after the one before it. A
// group is copied into a folder named after its first stamp. Files with an unreadable stamp each
// form a group of their own.
TEST_F(CopyPlanTest, looseMinuteFilesGroupAcross600SecondGaps)
{
    struct Case {
        const char *name;
        QStringList stamps;
        QStringList expectedGroups;
    };
    const Case cases[] = {
        {"gap over ten minutes splits",
         {"2024-05-01_10-00-00", "2024-05-01_10-01-00", "2024-05-01_10-12-00"},
         {"2024-05-01_10-00-00", "2024-05-01_10-12-00"}},
        {"exactly 600 s joins",
         {"2024-05-01_10-00-00", "2024-05-01_10-10-00", "2024-05-01_10-20-00"},
         {"2024-05-01_10-00-00"}},
        {"an unreadable stamp stands alone and so does the next",
         {"2024-05-01_10-00-00", "2024-05-01_10-01-00", "2024-05-01_XX-00-00", "2024-05-01_YY-00-00"},
         {"2024-05-01_10-00-00", "2024-05-01_XX-00-00", "2024-05-01_YY-00-00"}},
        {"a non-ASCII digit is no stamp",
         {"2024-05-01_10-00-00", "2024-05-01_10-0\u0661-00"},
         {"2024-05-01_10-00-00", "2024-05-01_10-0\u0661-00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString loose = dir.path() + "/Loose";
        for (const QString &stamp : c.stamps) {
            touch(loose + "/" + stamp + "-front.mp4");
            touch(loose + "/" + stamp + "-back.mp4");
        }
        // The unstamped file and the hidden one are never planned, which is why the file count is
        // exactly two per stamp.
        touch(loose + "/short-front.mp4");
        touch(loose + "/.2024-05-01_11-00-00-front.mp4");
        const USBCopyPlan plan =
            USBCopyPlan::collectNewFiles({{loose, "Loose", true}}, dir.path() + "/dest", kZone);
        QStringList groups;
        for (const auto &pair : plan.files) {
            const QString group = QFileInfo(pair.dest).dir().dirName();
            if (!groups.contains(group))
                groups.append(group);
        }
        EXPECT_EQ(groups, c.expectedGroups);
        EXPECT_EQ(plan.newEvents, c.expectedGroups.size());
        // Files whose stamps can't be read are still copied, in their own groups, so every stamped
        // front and back file is planned.
        EXPECT_EQ(plan.files.size(), 2 * c.stamps.size());
    }
}

// A loose group's folder at the destination is named after its first minute: holding the
// group's files it counts as imported; holding some of them, it gets the rest; holding one at
// another size, nothing is planned and the group stays on the drive.
TEST_F(CopyPlanTest, aLooseGroupsFolderIsCompletedOnlyWithItsOwnFiles)
{
    const QString loose = tmp.path() + "/RecentClips";
    touch(loose + "/2024-05-01_10-00-00-front.mp4");
    touch(loose + "/2024-05-01_10-05-00-front.mp4");
    const QString folder = dest() + "/RecentClips/2024-05-01_10-00-00";
    struct Case {
        const char *what;
        QList<std::pair<QString, int>> there;
        int alreadyImported;
        QStringList planned;
        bool leftOnDrive;
    } cases[] = {
        {"both minutes",
         {{"2024-05-01_10-00-00-front.mp4", 10}, {"2024-05-01_10-05-00-front.mp4", 10}},
         1,
         {},
         false},
        {"the first minute",
         {{"2024-05-01_10-00-00-front.mp4", 10}},
         0,
         {"RecentClips/2024-05-01_10-00-00/2024-05-01_10-05-00-front.mp4"},
         false},
        {"the first minute at another size", {{"2024-05-01_10-00-00-front.mp4", 4}}, 0, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty destination that holds only the group's folder and that
        // case's files.
        QDir(dest()).removeRecursively();
        QDir().mkpath(folder);
        for (const auto &[file, size] : c.there)
            touch(folder + "/" + file, size);
        // The loose group here is both minutes, 300 s apart, so its folder is named after 10:00.
        const USBCopyPlan plan = USBCopyPlan::collectNewFiles({{loose, "RecentClips", true}}, dest(), kZone);
        EXPECT_EQ(plan.alreadyImported, c.alreadyImported);
        EXPECT_EQ(plan.newEvents, c.planned.isEmpty() ? 0 : 1);
        EXPECT_EQ(dests(plan, dest()), c.planned);
        // Only a file of the same name but a different size blocks the group; the plan then copies
        // nothing and names the folder as left on the drive.
        EXPECT_EQ(plan.leftOnDrive, c.leftOnDrive ? QStringList{folder} : QStringList());
    }
}

} // namespace copy_plan_test
