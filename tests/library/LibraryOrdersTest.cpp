/*
 * Checks the library's ordering functions against exact expected lists, so the order of tied items
 * is tested too. The functions covered are the sort-order raw names, the preference between two
 * imported paths of an event, import-time order, tag order by label number, date-group order for
 * each sort order, and ascending numbers with NaN. Where a sort helper has its own comparison
 * function, both are checked so they agree. Path preference depends on which mount roots the
 * VolumeLayout is given.
 */
#include "library/LibraryOrders.h"
#include "platform/VolumeLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace library_orders_test
{

namespace
{

// Paths below /Volumes or /media/me count as being on a mounted volume in the path-preference
// cases.
VolumeLayout testVolumes()
{
    return VolumeLayout(
        {"/Volumes", "/media/me"}, [] { return QString(); }, "/nonexistent");
}

// Extracts the paths in order, so a sort's output can be compared in one expectation.
QStringList pathsOf(const QList<ImportedEventEntry> &entries)
{
    QStringList out;
    for (const ImportedEventEntry &e : entries)
        out << e.path;
    return out;
}

QStringList keysOf(const QList<DateGroup> &groups)
{
    QStringList out;
    for (const DateGroup &g : groups)
        out << g.key;
    return out;
}

} // namespace

TEST(LibraryOrdersTest, SortOrderRawValues)
{
    const QStringList raw = {"dateNewest",       "dateOldest",       "nameAZ",          "nameZA",
                             "folderDateNewest", "folderDateOldest", "mostSevereMoment"};
    const auto cases = LibrarySortOrder::allCases();
    // The raw names must match allCases one for one and in order, and parsing each raw name must
    // give back its case.
    ASSERT_EQ(cases.size(), size_t(raw.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].rawValue(), raw.at(qsizetype(i)));
        EXPECT_EQ(LibrarySortOrder::fromRawValue(raw.at(qsizetype(i))), cases[i]);
    }
    // Parsing is exact: an empty string, a different letter case, a prefix and a trailing space
    // are all rejected.
    for (const char *bad : {"", "DateNewest", "date", "nameAZ "})
        EXPECT_FALSE(LibrarySortOrder::fromRawValue(bad).has_value()) << bad;
}

TEST(LibraryOrdersTest, ImportedPathPreferenceTable)
{
    const VolumeLayout volumes = testVolumes();
    struct Case {
        const char *name;
        ImportedEventEntry a;
        ImportedEventEntry b;
        bool aBeforeB;
        bool bBeforeA;
    } cases[] = {
        {"external before local though imported earlier",
         {"/Volumes/Drive/E", 1},
         {"/Users/me/E", 9},
         true,
         false},
        {"any mount root counts", {"/media/me/USB/TeslaCam/E", 1}, {"/home/me/E", 9}, true, false},
        {"the root alone is not a volume", {"/Volumes", 1}, {"/Users/me/E", 9}, false, true},
        {"lower-case volumes is not a root", {"/volumes/Drive/E", 1}, {"/Users/me/E", 9}, false, true},
        {"both external: later import first", {"/Volumes/A/E", 2}, {"/Volumes/B/E", 7}, false, true},
        {"neither external: later import first", {"/Users/a/E", 7}, {"/Users/b/E", 2}, true, false},
        {"equal in both: neither first", {"/Volumes/A/E", 3}, {"/Volumes/B/E", 3}, false, false},
        {"a time that is not a number counts as 0",
         {"/Users/a/E", std::numeric_limits<double>::quiet_NaN()},
         {"/Users/b/E", 0},
         false,
         false},
    };
    // Each case checks both argument orders. A strict order gives true at most once, and "equal in
    // both" gives false both ways.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importedPathPreference(c.a, c.b, volumes), c.aBeforeB);
        EXPECT_EQ(importedPathPreference(c.b, c.a, volumes), c.bBeforeA);
    }

    // External paths come first, and among them B (time 5) comes before A and C (time 2), which
    // keep their input order. The local paths follow, "me" (time 9) before "old" (time 1).
    const QList<ImportedEventEntry> entries = {{"/Users/me/E", 9},
                                               {"/Volumes/A/E", 2},
                                               {"/Users/old/E", 1},
                                               {"/Volumes/B/E", 5},
                                               {"/Volumes/C/E", 2}};
    EXPECT_EQ(pathsOf(sortedByPathPreference(entries, volumes)),
              QStringList({"/Volumes/B/E", "/Volumes/A/E", "/Volumes/C/E", "/Users/me/E", "/Users/old/E"}));
}

TEST(LibraryOrdersTest, ImportTimeOrderEarliestFirstStable)
{
    // The earliest import comes first, and ties keep their input order: p2 before p5 at time 3,
    // and p1 before p3 at time 5.
    const QList<ImportedEventEntry> entries = {{"p1", 5}, {"p2", 3}, {"p3", 5}, {"p4", 1}, {"p5", 3}};
    EXPECT_EQ(pathsOf(sortedByImportTime(entries)), QStringList({"p4", "p2", "p5", "p1", "p3"}));
    EXPECT_TRUE(importTimeOrder({"a", 1}, {"b", 2}));
    // The order is strict, so two equal times are not ordered either way.
    EXPECT_FALSE(importTimeOrder({"a", 2}, {"b", 2}));
    EXPECT_FALSE(importTimeOrder({"a", 3}, {"b", 2}));
    EXPECT_TRUE(sortedByImportTime({}).isEmpty());
}

TEST(LibraryOrdersTest, TagsByLabelNumber)
{
    using T = EventTag;
    // Tags sort by label number, which differs from the order of allCases. The full order is gray,
    // green, purple, blue, yellow, red, orange.
    EXPECT_EQ(sortedByLabel({T::red, T::gray, T::blue}), QList<EventTag>({T::gray, T::blue, T::red}));
    const auto all = EventTag::allCases();
    EXPECT_EQ(sortedByLabel(QList<EventTag>(all.begin(), all.end())),
              QList<EventTag>({T::gray, T::green, T::purple, T::blue, T::yellow, T::red, T::orange}));
    EXPECT_TRUE(tagLabelOrder(T::purple, T::blue));
    EXPECT_FALSE(tagLabelOrder(T::red, T::red));
}

TEST(LibraryOrdersTest, DateGroupsByDirectionOfSortOrder)
{
    const QDateTime d1(QDate(2024, 1, 1), QTime(0, 0));
    const QDateTime d2(QDate(2024, 2, 1), QTime(0, 0));
    // Two groups share the date d2, and one has no date at all because its QDateTime is invalid.
    const QList<DateGroup> groups = {
        {"Feb", d2, {}}, {"Unknown Date", QDateTime(), {}}, {"Jan", d1, {}}, {"Feb again", d2, {}}};
    struct Case {
        LibrarySortOrder order;
        QStringList expected;
    } cases[] = {
        {LibrarySortOrder::dateNewest, {"Feb", "Feb again", "Jan", "Unknown Date"}},
        {LibrarySortOrder::folderDateNewest, {"Feb", "Feb again", "Jan", "Unknown Date"}},
        {LibrarySortOrder::dateOldest, {"Unknown Date", "Jan", "Feb", "Feb again"}},
        {LibrarySortOrder::folderDateOldest, {"Unknown Date", "Jan", "Feb", "Feb again"}},
        {LibrarySortOrder::nameAZ, {"Unknown Date", "Jan", "Feb", "Feb again"}},
        {LibrarySortOrder::nameZA, {"Unknown Date", "Jan", "Feb", "Feb again"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order.rawValue().toStdString());
        EXPECT_EQ(keysOf(sortedDateGroups(groups, c.order)), c.expected);
        // Sorting with dateGroupOrder in std::stable_sort must give the same list as
        // sortedDateGroups.
        QList<DateGroup> viaTest = groups;
        std::stable_sort(viaTest.begin(), viaTest.end(), [&](const DateGroup &a, const DateGroup &b) {
            return dateGroupOrder(a, b, c.order);
        });
        EXPECT_EQ(keysOf(viaTest), c.expected);
    }
}

TEST(LibraryOrdersTest, AscendingNumbersStableWithNaNLast)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The four numbers come first in ascending order, with the two 1s tied. Both NaNs go last.
    const std::vector<double> sorted = sortedAscending(std::vector<double>{3, nan, 1, -2, nan, 1});
    ASSERT_EQ(sorted.size(), 6u);
    EXPECT_EQ(std::vector<double>(sorted.begin(), sorted.begin() + 4), (std::vector<double>{-2, 1, 1, 3}));
    EXPECT_TRUE(std::isnan(sorted[4]) && std::isnan(sorted[5]));

    // 0 and -0 are equal numbers: they keep their order, which the sign shows.
    const std::vector<float> zeros = sortedAscending(std::vector<float>{0.0f, 30.0f, -0.0f, 24.0f});
    EXPECT_EQ(zeros, (std::vector<float>{0.0f, -0.0f, 24.0f, 30.0f}));
    EXPECT_FALSE(std::signbit(zeros[0]));
    EXPECT_TRUE(std::signbit(zeros[1]));

    // NaN comes after every number and is never before another NaN, so the order stays strict.
    EXPECT_TRUE(ascendingNumberOrder(1.0, nan));
    EXPECT_FALSE(ascendingNumberOrder(nan, 1.0));
    EXPECT_FALSE(ascendingNumberOrder(nan, nan));
}

} // namespace library_orders_test
