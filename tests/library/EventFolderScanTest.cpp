#include "library/EventFolderScan.h"

#include "platform/AppPools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace event_folder_scan_test
{

namespace
{

const QString clip = "2024-03-01_10-15-front.mp4";

QThreadPool &pool()
{
    return AppPools::current().general();
}

// Builds a tree from relative paths: a path ending in "/" is a folder, others empty files.
void build(const QString &root, const QStringList &items)
{
    for (const QString &item : items) {
        const QString path = root + "/" + item;
        if (item.endsWith('/')) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
}

QStringList relative(const QString &root, const QStringList &found)
{
    QStringList out;
    for (const QString &path : found)
        out << (path == root ? QStringLiteral(".") : path.mid(root.size() + 1));
    out.sort(); // listing order is the file system's; the order test below pins it separately
    return out;
}

} // namespace

TEST(EventFolderScanTest, FindsEventFoldersByDepthAndRule)
{
    struct Case {
        const char *name;
        QStringList tree;
        QStringList expected; // sorted, relative to the root ("." = the root)
        QStringList excluded = {};
    } cases[] = {
        {"root with clips and event sub-folders",
         {clip, "2024-03-02_08-00-00/" + clip, "2024-03-03_08-00-00/" + clip},
         {".", "2024-03-02_08-00-00", "2024-03-03_08-00-00"}},
        {"category folders at level 1, events at level 2",
         {"SavedClips/2024-03-02_08-00-00/" + clip, "SentryClips/2024-03-04_09-00-00/" + clip, "event.json"},
         {"SavedClips/2024-03-02_08-00-00", "SentryClips/2024-03-04_09-00-00"}},
        {"drive copies below a folder of backups",
         {"footage/usbA/TeslaCam/SavedClips/E1/" + clip, "footage/usbB/TeslaCam/SentryClips/E2/" + clip,
          "footage/usbB/TeslaCam/RecentClips/" + clip, "TeslaCam/SavedClips/E3/" + clip},
         {"TeslaCam/SavedClips/E3", "footage/usbA/TeslaCam/SavedClips/E1",
          "footage/usbB/TeslaCam/RecentClips", "footage/usbB/TeslaCam/SentryClips/E2"}},
        {"ten levels down", {"1/2/3/4/5/6/7/8/9/E10/" + clip}, {"1/2/3/4/5/6/7/8/9/E10"}},
        {"a folder with clips hides folders nested in it",
         {"E1/" + clip, "E1/inner/" + clip, "x/E2/" + clip, "x/E2/inner/" + clip},
         {"E1", "x/E2"}},
        {"hidden folders and hidden files are skipped",
         {".hidden/E/" + clip, ".Trashes/" + clip, "E/." + clip, "F/" + clip},
         {"F"}},
        {"capital extensions count, other names do not",
         {"A/2024-03-01_10-15-front.MP4", "B/2024-3-01_10-15-front.mp4", "C/event.json", "D/2024-03-01.ts",
          "E/2024-03-01_x.mov", "F/2024-03-01_x.mkv", "G/2024-03-0.mp4", "H/2024_03-01_x.mp4"},
         {"A", "D", "E"}},
        {"a sub-folder with a clip-like name counts as a clip entry", {"E/2024-03-01_10-15.mp4/"}, {"E"}},
        {"excluded root drops the root alone", {clip, "E/" + clip}, {"E"}, {"."}},
        {"excluded event folder is dropped, folders below an excluded non-event stay",
         {"Saved/E1/" + clip, "Saved/E2/" + clip},
         {"Saved/E2"},
         {"Saved/E1", "Saved"}},
        {"empty root", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString root = tmp.path();
        build(root, c.tree);
        QSet<QString> excluded;
        for (const QString &e : c.excluded)
            excluded.insert(e == "." ? root : root + "/" + e);
        EXPECT_EQ(relative(root, findEventFolders(root, excluded, pool())), c.expected);
    }
}

TEST(EventFolderScanTest, ResultIsDepthFirstInListingOrderWithRootFirst)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    build(root, {clip, "A/E1/" + clip, "A/E2/" + clip, "B/" + clip, "C/D/E3/" + clip});
    const QStringList found = findEventFolders(root, {}, pool());
    ASSERT_EQ(found.size(), 5);
    EXPECT_EQ(found.first(), root);
    // Each top-level folder's finds are contiguous and in the order the listing gave them.
    const QStringList top = listSubfolders(root);
    QStringList expected = {root};
    for (const QString &folder : top) {
        if (folder.endsWith("/B")) {
            expected << folder;
        } else if (folder.endsWith("/A")) {
            for (const QString &event : listSubfolders(folder))
                expected << event;
        } else {
            expected << folder + "/D/E3";
        }
    }
    EXPECT_EQ(found, expected);
}

// A category of hundreds of folders is searched by several threads: the result is still every
// event once, each category's finds together and in its listing order, events nested below
// non-event folders in their place, and hidden or linked folders left out.
TEST(EventFolderScanTest, LargeFoldersGiveTheOrderOfOneWalk)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QStringList tree = {clip};
    for (int i = 0; i < 300; ++i) {
        const QString name =
            QString("2024-03-%1_08-00-%2").arg(1 + i % 28, 2, 10, QChar('0')).arg(i, 3, 10, QChar('0'));
        if (i % 7 == 3)
            tree << "Saved/" + name + "/inner/" + clip; // an event one level further down
        else if (i % 11 == 5)
            tree << "Saved/" + name + "/event.json"; // no clip: not an event
        else if (i % 13 == 6)
            tree << "Saved/." + name + "/" + clip; // hidden
        else
            tree << "Saved/" + name + "/" + clip;
        if (i < 100)
            tree << "Sentry/" + name + "/" + clip;
    }
    build(root, tree);
    ASSERT_TRUE(QFile::link(root + "/Sentry", root + "/Saved/linked"));

    // The walk one folder at a time, as listed.
    QStringList expected = {root};
    for (const QString &category : listSubfolders(root)) {
        for (const QString &folder : listSubfolders(category)) {
            if (QFileInfo::exists(folder + "/" + clip))
                expected << folder;
            else if (QFileInfo::exists(folder + "/inner/" + clip))
                expected << folder + "/inner";
        }
    }
    ASSERT_GT(expected.size(), 350);
    const QStringList found = findEventFolders(root, {}, pool());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()).size(), found.size());
    // The same again with some of them excluded.
    const QSet<QString> excluded = {expected.at(5), expected.at(200)};
    QStringList kept = expected;
    kept.removeAt(200);
    kept.removeAt(5);
    EXPECT_EQ(findEventFolders(root, excluded, pool()), kept);
}

TEST(EventFolderScanTest, SymbolicLinksAreNeverFollowed)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath("root");
    const QString outside = tmp.filePath("outside");
    build(tmp.path(),
          {"root/Real/" + clip, "root/Category/", "outside/Event/" + clip, "outside/Deep/Event/" + clip});
    ASSERT_TRUE(QFile::link(outside + "/Event", root + "/LinkedEvent"));
    ASSERT_TRUE(QFile::link(outside, root + "/LinkedTree"));
    ASSERT_TRUE(QFile::link(outside, root + "/Category/LinkedTree"));
    ASSERT_TRUE(QFile::link(root, root + "/Category/loop"));
    EXPECT_EQ(findEventFolders(root, {}, pool()), QStringList({root + "/Real"}));
    EXPECT_EQ(listSubfolders(root + "/Category"), QStringList());
}

// The search ends at its limits: folders deeper than its depth are never tested, and once it
// has opened as many folders as it may, it opens no more.
TEST(EventFolderScanTest, TheSearchIsBoundedInDepthAndFolders)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    build(root, {"a/E2/" + clip, "a/b/E3/" + clip, "a/b/c/E4/" + clip, "F1/" + clip});
    struct Case {
        const char *what;
        EventFolderScanLimits limits;
        QStringList expected;
    } cases[] = {
        {"the defaults", {}, {"F1", "a/E2", "a/b/E3", "a/b/c/E4"}},
        {"depth 3", {3, 1000}, {"F1", "a/E2", "a/b/E3"}},
        {"depth 1", {1, 1000}, {"F1"}},
        {"depth 0: the root alone", {0, 1000}, {}},
        {"every folder", {16, 7}, {"F1", "a/E2", "a/b/E3", "a/b/c/E4"}},
        {"no folder", {16, 0}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(relative(root, findEventFolders(root, {}, pool(), c.limits)), c.expected) << c.what;
    // Fewer folders than the tree has: the walk stops, whatever the listing order.
    for (qint64 folders = 0; folders < 7; ++folders)
        EXPECT_LT(findEventFolders(root, {}, pool(), {16, folders}).size(), 4) << folders;

    // A tree made endless by a folder mounted inside itself is cut at the depth: a chain of folders
    // far deeper than the limit stands in for it here.
    QString deep = root + "/deep";
    for (int i = 0; i < 40; ++i)
        deep += "/d";
    build(root, {deep.mid(root.size() + 1) + "/" + clip});
    EXPECT_EQ(findEventFolders(root + "/deep", {}, pool()).size(), 0);
    EXPECT_EQ(findEventFolders(root + "/deep", {}, pool(), {41, 1000}).size(), 1);
}

TEST(EventFolderScanTest, UnreadableOrMissingRootYieldsNothing)
{
    QTemporaryDir tmp;
    build(tmp.path(), {"file.mp4"});
    EXPECT_TRUE(findEventFolders(tmp.filePath("missing"), {}, pool()).isEmpty());
    EXPECT_TRUE(findEventFolders(tmp.filePath("file.mp4"), {}, pool()).isEmpty());
    EXPECT_TRUE(findEventFolders(QString(), {}, pool()).isEmpty());
    EXPECT_TRUE(listSubfolders(tmp.filePath("missing")).isEmpty());
}

TEST(EventFolderScanTest, ClipFileTestUsesUnicodeNumeralsAndGraphemes)
{
    const QSet<QString> ext = {"mp4", "mov", "ts"};
    struct Case {
        QString name;
        bool clip;
    } cases[] = {
        {"2024-03-01_10-15-front.mp4", true},
        {"/some/folder/2024-03-01_10-15-front.MOV", true},
        {"2024-03-01.ts", true},
        {"\u0662\u0660\u0662\u0664-\u0660\u0663-\u0660\u0661.mp4", true}, // Arabic-Indic digits
        {"\u2160\u2161\u2162\u2163-\u00bd\u00bd-\u4e00\u4e8c.mp4",
         true},                   // Roman numerals, fractions, CJK numerals
        {"2024-03-0.mp4", false}, // nine characters
        {"2024-3-01_x.mp4", false},
        {"2024_03-01.mp4", false},
        {"2024-03-01.mkv", false},
        {"2024-03-01", false},
        {"2024-03-01.", false},
        {"abcd-03-01.mp4", false},
        {"2024-03-0\u0301.mp4", false},  // "0" + combining accent is one character: only nine
        {"2024-03-01\u0301x.mp4", true}, // the tenth character is "1" with an accent: still a numeral
        {"2024\u2010"
         "03-01.mp4",
         false}, // a hyphen that is not "-"
        {"-\u0301"
         "2024-03-01.mp4",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(isClipFile(c.name, ext), c.clip);
    }
    EXPECT_FALSE(isClipFile("2024-03-01.mp4", {"mov"}));
}

} // namespace event_folder_scan_test
