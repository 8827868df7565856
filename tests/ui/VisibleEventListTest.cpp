#include "library/VisibleEventList.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace visible_event_list_test
{

using namespace visiblelist;
using uitest::event;
using uitest::idOf;
using uitest::namesOf;

namespace
{
QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Europe/Berlin"));
}

// A fixture library: Saved, Sentry, Recent and an event outside the three folders.
EventListSources fixture()
{
    EventListSources s;
    s.clips = {event("Saved1", TeslaCamCategory::saved, at(2024, 5, 1, 10, 0)),
               event("Sentry1", TeslaCamCategory::sentry, at(2024, 5, 2, 0, 10)),
               event("Recent1", TeslaCamCategory::recent, at(2024, 5, 2, 23, 50)),
               event("Loose", TeslaCamCategory::all, at(2024, 4, 30, 8, 0)),
               event("Undated", TeslaCamCategory::saved)};
    return s;
}

EventListChoices choose(LibraryTab tab, LibrarySortOrder order = LibrarySortOrder::dateNewest)
{
    EventListChoices c;
    c.tab = tab;
    c.sortOrder = order;
    return c;
}
} // namespace

TEST(VisibleEventListTest, TabsKeepTheirCategoriesInLibraryOrder)
{
    const auto s = fixture();
    EXPECT_EQ(namesOf(visibleEvents(s, LibraryTab::all)),
              QStringList({"Saved1", "Sentry1", "Loose", "Undated"}));
    EXPECT_EQ(namesOf(visibleEvents(s, LibraryTab::saved)), QStringList({"Saved1", "Loose", "Undated"}));
    EXPECT_EQ(namesOf(visibleEvents(s, LibraryTab::sentry)), QStringList({"Sentry1", "Loose"}));
    EXPECT_EQ(namesOf(visibleEvents(s, LibraryTab::recent)), QStringList({"Recent1", "Loose"}));
    EXPECT_TRUE(visibleEvents(s, LibraryTab::recentlyOpened).isEmpty());
    EXPECT_TRUE(visibleEvents(s, LibraryTab::lastImported).isEmpty());
}

TEST(VisibleEventListTest, ImportedTabKeepsTheLastBatchWithinTwoSeconds)
{
    auto s = fixture();
    s.importedTimes = {{idOf("Saved1"), 1000.0},
                       {idOf("Sentry1"), 998.5},
                       {idOf("Loose"), 998.0},
                       {idOf("Undated"), std::nan("")}};
    EXPECT_EQ(namesOf(visibleEvents(s, LibraryTab::lastImported)), QStringList({"Saved1", "Sentry1"}));
    s.openedTimes = {{idOf("Loose"), 5.0}, {idOf("Recent1"), 7.0}};
    // Opened: newest first whatever the sort order; no sections.
    const auto result = buildEventList(s, choose(LibraryTab::recentlyOpened, LibrarySortOrder::nameAZ));
    EXPECT_EQ(namesOf(result.ordered), QStringList({"Recent1", "Loose"}));
    EXPECT_FALSE(result.sectioned);
    ASSERT_EQ(result.sections.size(), 1);
    EXPECT_EQ(result.sections.first().key, "_flat");
}

TEST(VisibleEventListTest, SearchTrimsSpacesAndMatchesNamesOrNotesInAnyCase)
{
    auto s = fixture();
    s.notes = {{idOf("Loose"), "Parked near the LAKE"}};
    auto c = choose(LibraryTab::all);
    c.searchText = "  lake\t";
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)), QStringList({"Loose"}));
    c.searchText = " SAVED ";
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)), QStringList({"Saved1"}));
    c.searchText = "   ";
    EXPECT_EQ(filteredEvents(visibleEvents(s, c.tab), s, c).size(), 4);
    // A line break is part of the needle, not trimmed.
    EXPECT_EQ(searchNeedle(" a\n "), "a\n");
}

TEST(VisibleEventListTest, TagExternalAndSearchFiltersAllApply)
{
    auto s = fixture();
    s.clips[0].isExternal = true;
    s.clips[3].isExternal = true;
    s.tags = {{idOf("Saved1"), {EventTag::red}},
              {idOf("Loose"), {EventTag::red}},
              {idOf("Sentry1"), {EventTag::red}}};
    auto c = choose(LibraryTab::all);
    c.filterTag = EventTag::red;
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)),
              QStringList({"Saved1", "Sentry1", "Loose"}));
    c.filterExternalOnly = true;
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)), QStringList({"Saved1", "Loose"}));
    c.searchText = "loo";
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)), QStringList({"Loose"}));
}

TEST(VisibleEventListTest, NameSortKeepsLibraryOrderForNamesEqualButForCase)
{
    EventListSources s;
    s.clips = {event("b"), event("B2"), event("a"), event("A")};
    s.clips[3].id = s.clips[3].cacheKey = "/lib/A-upper";
    s.collationLocale = "en_US";
    const auto az = sortedEvents(s.clips, s, choose(LibraryTab::all, LibrarySortOrder::nameAZ));
    EXPECT_EQ(namesOf(az), QStringList({"a", "A", "b", "B2"}));
    const auto za = sortedEvents(s.clips, s, choose(LibraryTab::all, LibrarySortOrder::nameZA));
    EXPECT_EQ(namesOf(za), QStringList({"B2", "b", "a", "A"}));
}

TEST(VisibleEventListTest, SectionsFollowTheDayAndPutUnknownDateByOrder)
{
    const auto s = fixture();
    auto newest = buildEventList(s, choose(LibraryTab::all));
    ASSERT_TRUE(newest.sectioned);
    // Events at 00:10 and 23:50 of the same day share one section.
    auto sections =
        groupedEvents(sortedEvents(visibleEvents(s, LibraryTab::recent), s, choose(LibraryTab::recent)), true,
                      LibrarySortOrder::dateNewest, "en_US", "Europe/Berlin");
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].key, "May 2, 2024");
    EXPECT_EQ(namesOf(sections[0].clips), QStringList({"Recent1"}));
    EXPECT_EQ(sections[1].key, "April 30, 2024");

    QList<ClipModel> sameDay = {event("Late", TeslaCamCategory::saved, at(2024, 5, 2, 23, 50)),
                                event("Early", TeslaCamCategory::saved, at(2024, 5, 2, 0, 10))};
    sections = groupedEvents(sameDay, true, LibrarySortOrder::dateNewest, "en_US", "Europe/Berlin");
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(namesOf(sections[0].clips), QStringList({"Late", "Early"}));
    EXPECT_EQ(sections[0].key, "May 2, 2024");
    EXPECT_EQ(groupedEvents(sameDay, true, LibrarySortOrder::dateNewest, "de_DE", "Europe/Berlin")[0].key,
              "2. Mai 2024");

    const QList<ClipModel> oldestOrder = sortedEvents(visibleEvents(s, LibraryTab::all), s,
                                                      choose(LibraryTab::all, LibrarySortOrder::dateOldest));
    EXPECT_EQ(namesOf(oldestOrder).last(), "Undated"); // undated events sort last ...
    sections = groupedEvents(oldestOrder, true, LibrarySortOrder::dateOldest, "en_US", "Europe/Berlin");
    EXPECT_EQ(sections.first().key, "Unknown Date"); // ... but their section comes first
    sections = groupedEvents(sortedEvents(visibleEvents(s, LibraryTab::all), s, choose(LibraryTab::all)),
                             true, LibrarySortOrder::dateNewest, "en_US", "Europe/Berlin");
    EXPECT_EQ(sections.last().key, "Unknown Date");
    EXPECT_TRUE(groupedEvents({}, true, LibrarySortOrder::dateNewest).isEmpty());
    EXPECT_EQ(groupedEvents({}, false, LibrarySortOrder::nameAZ).size(), 1);
    EXPECT_FALSE(isSectioned(choose(LibraryTab::all, LibrarySortOrder::nameAZ)));
    EXPECT_TRUE(isSectioned(choose(LibraryTab::saved, LibrarySortOrder::folderDateOldest)));
}

TEST(VisibleEventListTest, SuccessorPrefersTheNextRowThenTheRowAbove)
{
    QList<ClipModel> six;
    for (int i = 1; i <= 6; ++i)
        six << event(QString("E%1").arg(i));
    auto ids = [](std::initializer_list<int> rows) {
        QSet<QString> set;
        for (int r : rows)
            set << idOf(QString("E%1").arg(r));
        return set;
    };
    EXPECT_EQ(successorClipID(six, ids({2, 3, 4})), idOf("E5"));
    EXPECT_EQ(successorClipID(six, ids({4, 5, 6})), idOf("E3"));
    EXPECT_EQ(successorClipID(six, ids({6})), idOf("E5"));
    EXPECT_EQ(successorClipID(six, ids({2, 4})), idOf("E3"));
    EXPECT_EQ(successorClipID(six, ids({1, 2, 3, 4, 5, 6})), std::nullopt);
    EXPECT_EQ(successorClipID(six, {"/elsewhere"}), std::nullopt);
}

TEST(VisibleEventListTest, DurationAndSizeTexts)
{
    const struct {
        double seconds;
        const char *text;
    } durations[] = {{0, "0:00"},     {59.5, "1:00"}, {59.4, "0:59"},
                     {3725, "62:05"}, {61, "1:01"},   {0.5, "0:01"}};
    for (const auto &d : durations)
        EXPECT_EQ(formatDuration(d.seconds), QString(d.text)) << d.seconds;
    // Only finite, representable values are formatted.
    EXPECT_EQ(formatDuration(std::nan("")), std::nullopt);
    EXPECT_EQ(formatDuration(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(formatDuration(1e300), std::nullopt);

    const struct {
        int64_t bytes;
        const char *text;
    } sizes[] = {{0, "0 MB"},
                 {999'999'999, "1000 MB"},
                 {1'000'000'000, "1.0 GB"},
                 {1'500'000'000, "1.5 GB"},
                 {12'300'000'000, "12.3 GB"},
                 {600'000'000, "600 MB"},
                 {499'999, "0 MB"}};
    for (const auto &s : sizes)
        EXPECT_EQ(formatSize(s.bytes), QString(s.text)) << s.bytes;
}

} // namespace visible_event_list_test
