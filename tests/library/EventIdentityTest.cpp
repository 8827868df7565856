/*
 * Checks how event folders are identified and deduplicated. A folder whose last name starts with a
 * full date and time gets a "name:" key; any other folder gets a "path:" key of its cleaned path.
 * presenceRank scores each copy by whether it is offline and whether its volume is detached, and
 * deduplicateByIdentity keeps one folder per key. The file also covers date-prefix detection,
 * paths relative to a volume, matching against recorded paths, the two orderings used to choose
 * between candidates, and the standardizing done by eventKey.
 */
#include "library/EventIdentity.h"
#include "library/EventKey.h"
#include "library/RecordedPaths.h"
#include "platform/Paths.h"
#include "platform/VolumeLayout.h"

#include <QDir>

#include <gtest/gtest.h>

namespace event_identity_test
{

namespace
{

VolumeLayout layout()
{
    // /Volumes as the one mount root, so paths read as on the car's drive; nothing is mounted.
    return VolumeLayout(
        {"/Volumes"}, [] { return QString(); }, "/nonexistent");
}

// Only the offline flag varies in these tests; the third flag passed to ClipFolder::make stays
// false throughout.
ClipFolder folder(const QString &path, bool offline = false)
{
    return ClipFolder::make(path, offline, false);
}

} // namespace

// "." and ".." segments are resolved before the name is read, so "/b/./x/../" still yields a name
// key. Text after the time (" crash", "b") stays part of the key. A date with no time, or month
// 13, falls back to the path key, which is cleaned too: "/a/b/../holiday" becomes "/a/holiday".
TEST(EventIdentity, KeyByDatedNameElseByPath)
{
    struct Case {
        const char *path;
        const char *key;
    } cases[] = {
        {"/a/2024-05-01_12-30-45", "name:2024-05-01_12-30-45"},
        {"/b/./x/../2024-05-01_12-30-45", "name:2024-05-01_12-30-45"},
        {"/a/2024-05-01_12-30-45 crash", "name:2024-05-01_12-30-45 crash"},
        {"/a/2024-05-01_12-30-45b", "name:2024-05-01_12-30-45b"},
        {"/a/2024-05-01", "path:/a/2024-05-01"},
        {"/a/2024-13-01_12-30-45", "path:/a/2024-13-01_12-30-45"},
        {"/a/b/../holiday", "path:/a/holiday"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eventIdentityKey(folder(c.path)).toStdString(), c.key) << c.path;
}

// Traced through the cases, a present copy outside a detached volume scores 2, and a present copy
// on the detached /Volumes/OLD scores 1. An offline copy scores 0 elsewhere and -1 on the detached
// volume, so being offline costs two and a detached volume costs one.
TEST(EventIdentity, PresenceRank)
{
    const QSet<QString> detached{"/Volumes/OLD"};
    EXPECT_EQ(presenceRank(folder("/Users/x/E"), detached, layout()), 2);
    EXPECT_EQ(presenceRank(folder("/Volumes/NEW/E"), detached, layout()), 2);
    EXPECT_EQ(presenceRank(folder("/Volumes/OLD/E"), detached, layout()), 1);
    EXPECT_EQ(presenceRank(folder("/Users/x/E", true), detached, layout()), 0);
    EXPECT_EQ(presenceRank(folder("/Volumes/OLD/E", true), detached, layout()), -1);
}

// Ties are broken in order: a higher presence rank wins first, then a registered path, then the
// earliest in the input list. Spellings that clean to one path count once, while different
// suffixes and undated names in different places stay separate.
TEST(EventIdentity, DeduplicationKeepsTheBestPresentCopy)
{
    const QString e = "2024-05-01_10-00-00";
    struct Case {
        const char *name;
        QList<ClipFolder> folders;
        QStringList kept;
        // Empty by default, so cases that register nothing can leave it out.
        QSet<QString> registered = {};
    } cases[] = {
        {"online beats offline", {folder("/a/" + e, true), folder("/b/" + e)}, {"/b/" + e}},
        {"mounted beats detached",
         {folder("/Volumes/OLD/" + e), folder("/Volumes/NEW/" + e)},
         {"/Volumes/NEW/" + e}},
        {"equal ranks: earliest", {folder("/a/" + e), folder("/b/" + e)}, {"/a/" + e}},
        {"equal ranks: the registered one",
         {folder("/a/" + e), folder("/b/" + e), folder("/c/" + e)},
         {"/b/" + e},
         {"/b/" + e}},
        {"equal ranks, both registered: earliest",
         {folder("/a/" + e), folder("/b/" + e), folder("/c/" + e)},
         {"/b/" + e},
         {"/b/" + e, "/c/" + e}},
        {"online beats a registered offline one",
         {folder("/a/" + e, true), folder("/b/" + e)},
         {"/b/" + e},
         {"/a/" + e}},
        {"same path twice", {folder("/a/" + e), folder("/a/./" + e)}, {"/a/" + e}},
        {"different suffixes are different events",
         {folder("/a/" + e + " one"), folder("/a/" + e + " two")},
         {"/a/" + e + " one", "/a/" + e + " two"}},
        {"undated names by place", {folder("/a/trip"), folder("/b/trip")}, {"/a/trip", "/b/trip"}},
    };
    for (const Case &c : cases) {
        QStringList kept;
        // Kept paths are cleaned before comparing, because a kept folder may still carry "."
        // segments, as in the "same path twice" case.
        for (const ClipFolder &f : deduplicateByIdentity(c.folders, {"/Volumes/OLD"}, layout(), c.registered))
            kept.append(QDir::cleanPath(f.url));
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

// A date prefix needs a full YYYY-MM-DD at the start of the last name; the time part is optional.
// Underscores in place of hyphens fail, and the root has no name. Any script's decimal digits
// count, but a letter among the digits does not. volumeRelativePath drops the mount root and
// volume name only when something lies below the volume; the volume itself and paths outside
// /Volumes come back unchanged.
TEST(RecordedPaths, DatePrefixAndVolumeRelativePath)
{
    EXPECT_FALSE(lacksDatePrefix("/x/2024-05-01_10-00-00"));
    EXPECT_FALSE(lacksDatePrefix("/x/2024-05-01"));
    EXPECT_TRUE(lacksDatePrefix("/x/2024-05-0"));
    EXPECT_TRUE(lacksDatePrefix("/x/2024_05_01_10"));
    EXPECT_TRUE(lacksDatePrefix("/x/TeslaCam"));
    EXPECT_TRUE(lacksDatePrefix("/"));
    // Numerals of other scripts count like ASCII digits.
    EXPECT_FALSE(
        lacksDatePrefix(QString::fromUtf8("/x/\u0662\u0660\u0662\u0664-\u0660\u0665-\u0660\u0661_x")));
    EXPECT_TRUE(lacksDatePrefix(QString::fromUtf8("/x/2024-05-0a_10-00-00")));

    EXPECT_EQ(volumeRelativePath("/Volumes/A/TeslaCam/E", layout()), "TeslaCam/E");
    EXPECT_EQ(volumeRelativePath("/Volumes/A", layout()), "/Volumes/A");
    EXPECT_EQ(volumeRelativePath("/Users/x/E", layout()), "/Users/x/E");
}

// A folder matches when its path relative to its volume equals one recorded under the same folder
// name, so /Volumes/B matches a path recorded under /Volumes/A. Outside a volume the whole path
// must match. Names that have records but fail to match are added to unmatched (E, F); a name with
// no record (G) is not.
TEST(RecordedPaths, MatchingRecordedPaths)
{
    const QHash<QString, QStringList> byName{{"E", {"/Volumes/A/TeslaCam/E"}}, {"F", {"/Users/x/F"}}};
    QSet<QString> unmatched;
    EXPECT_TRUE(matchesRecordedPath(folder("/Volumes/A/TeslaCam/E"), byName, unmatched, layout()));
    // The same drive mounted under another name.
    EXPECT_TRUE(matchesRecordedPath(folder("/Volumes/B/TeslaCam/E"), byName, unmatched, layout()));
    EXPECT_TRUE(unmatched.isEmpty());
    EXPECT_FALSE(matchesRecordedPath(folder("/Users/x/E"), byName, unmatched, layout()));
    EXPECT_FALSE(matchesRecordedPath(folder("/Users/y/F"), byName, unmatched, layout()));
    EXPECT_FALSE(matchesRecordedPath(folder("/Users/y/G"), byName, unmatched, layout()));
    EXPECT_EQ(unmatched, (QSet<QString>{"E", "F"}));
}

// externalFirstByValue puts a path under a volume root ahead of one outside it, whatever their
// values. Between two such outside paths the larger value goes first, and equal values give false
// both ways. newerMarkFirst puts the larger mark first and a marked path ahead of an unmarked one;
// two unmarked paths are not ordered.
TEST(RecordedPaths, Orders)
{
    EXPECT_TRUE(externalFirstByValue({"/Volumes/A/E", 1}, {"/Users/x/E", 9}, layout()));
    EXPECT_FALSE(externalFirstByValue({"/Users/x/E", 9}, {"/Volumes/A/E", 1}, layout()));
    EXPECT_TRUE(externalFirstByValue({"/Users/x/E", 9}, {"/Users/y/E", 1}, layout()));
    EXPECT_FALSE(externalFirstByValue({"/Users/x/E", 1}, {"/Users/y/E", 1}, layout()));

    const std::map<QString, double> marks{{"/a", 5}, {"/b", 3}};
    EXPECT_TRUE(newerMarkFirst("/a", "/b", marks));
    EXPECT_FALSE(newerMarkFirst("/b", "/a", marks));
    EXPECT_TRUE(newerMarkFirst("/b", "/none", marks));
    EXPECT_FALSE(newerMarkFirst("/none", "/other", marks));
}

// eventKey must equal paths::standardized for every listed form, including names that only look
// like dot segments ("..b", "b.."), which stay as they are. isStandardizedPath rejects relative
// paths and doubled slashes.
TEST(EventKey, FastPathMatchesTheStandardizedForm)
{
    for (const char *path : {"/a/b", "/", "/a/./b", "/a/../b", "/a//b", "/a/b/", "/a/b/.", "/a/b/..",
                             "/.hidden/x", "/a/..b/c", "/a/b.."}) {
        EXPECT_EQ(eventKey(path), paths::standardized(path)) << path;
    }
    EXPECT_TRUE(isStandardizedPath("/a/..b/c"));
    EXPECT_FALSE(isStandardizedPath("relative/path"));
    EXPECT_FALSE(isStandardizedPath("/a//b"));
}

} // namespace event_identity_test
