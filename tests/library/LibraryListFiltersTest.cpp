/*
 * Checks the library's list filters on small lists. pathsPresent and pathsNotIn split a path list
 * by exact membership in a set, keeping the list's order and duplicates, with no folding of case
 * or trailing slashes. onlineEvents drops offline events. eventsNotInRecord looks up each event's
 * standardized folder path among the record's keys, matching exactly. eventsWithoutFolderName
 * compares the last name in the URL as given, without standardizing it.
 */
#include "library/LibraryListFilters.h"

#include <gtest/gtest.h>

namespace library_list_filters_test
{

namespace
{

// The name is set to the folder URL, so a filter that went by name instead of folderURL would
// still give these results.
ClipModel event(const QString &folderURL, bool offline = false)
{
    ClipModel clip;
    clip.folderURL = folderURL;
    clip.name = folderURL;
    clip.isOffline = offline;
    return clip;
}

QStringList foldersOf(const QList<ClipModel> &clips)
{
    QStringList out;
    for (const ClipModel &clip : clips)
        out << clip.folderURL;
    return out;
}

} // namespace

TEST(LibraryListFiltersTest, PathFiltersByExactMembership)
{
    struct Case {
        const char *name;
        QStringList paths;
        QSet<QString> set;
        QStringList present;
        QStringList notIn;
    } cases[] = {
        {"empty list", {}, {"/a"}, {}, {}},
        {"empty set", {"/a", "/b"}, {}, {}, {"/a", "/b"}},
        {"keeps list order, not set order",
         {"/c", "/a", "/b", "/a"},
         {"/a", "/c"},
         {"/c", "/a", "/a"},
         {"/b"}},
        {"letter case and trailing slash differ",
         {"/Vol/E", "/vol/e", "/vol/E/"},
         {"/vol/E"},
         {},
         {"/Vol/E", "/vol/e", "/vol/E/"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathsPresent(c.paths, c.set), c.present);
        EXPECT_EQ(pathsNotIn(c.paths, c.set), c.notIn);
    }
}

TEST(LibraryListFiltersTest, EventFilters)
{
    // The URLs cover a ".." segment, a trailing slash, a "." segment and a capital letter in a
    // parent folder. E2 and E5 are offline.
    const QList<ClipModel> events = {event("/lib/E1"), event("/lib/E2/x/..", true), event("/lib/E3/"),
                                     event("/lib/./E4"), event("/Lib/E5", true)};

    // Only E2 and E5 are offline, so the other three stay, in input order and with their URLs
    // unchanged.
    EXPECT_EQ(foldersOf(onlineEvents(events)), QStringList({"/lib/E1", "/lib/E3/", "/lib/./E4"}));
    EXPECT_TRUE(onlineEvents({}).isEmpty());

    struct RecordCase {
        const char *name;
        QHash<QString, double> record;
        QStringList kept;
    } recordCases[] = {
        {"empty record keeps all", {}, foldersOf(events)},
        {"standardized paths find their entries",
         {{"/lib/E2", 1}, {"/lib/E3", 2}, {"/lib/E4", 3}},
         {"/lib/E1", "/Lib/E5"}},
        {"entries match exactly, case included", {{"/lib/E5", 1}, {"/lib/E1/", 1}}, foldersOf(events)},
    };
    for (const RecordCase &c : recordCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foldersOf(eventsNotInRecord(events, c.record)), c.kept);
    }

    struct NameCase {
        const char *name;
        QSet<QString> names;
        QStringList kept;
    } nameCases[] = {
        {"empty set keeps all", {}, foldersOf(events)},
        {"names as the URL gives them, trailing slash ignored",
         {"E1", "E3", "E4"},
         {"/lib/E2/x/..", "/Lib/E5"}},
        {"not standardized: E2's folder name is \"..\"", {"E2", "x"}, foldersOf(events)},
        {"case matters", {"e1"}, foldersOf(events)},
    };
    for (const NameCase &c : nameCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foldersOf(eventsWithoutFolderName(events, c.names)), c.kept);
    }
}

} // namespace library_list_filters_test
