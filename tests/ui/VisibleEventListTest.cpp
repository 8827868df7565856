/*
 * Tests how the library list is built from EventListSources and EventListChoices. visibleEvents
 * picks a tab's events, filteredEvents narrows them by search, tag, external flag and moment kind,
 * sortedEvents orders them, groupedEvents cuts them into day sections, and buildEventList runs the
 * whole chain. It also tests moment severity scores, which row to select after a removal, and
 * duration and size texts. Each test starts from a fresh fixture() and changes only the fields it
 * needs.
 */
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
// Times are fixed in the Europe/Berlin zone, so the day sections below fall on Berlin calendar
// days: 00:10 and 23:50 on May 2 land in one day.
QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Europe/Berlin"));
}

// A fixture library: Saved, Sentry, Recent and an event outside the three folders.
EventListSources fixture()
{
    EventListSources s;
    // Library order is the order of this list. Loose carries the all category and shows up in
    // every folder tab; Undated is given no time, so it exercises the unknown-date paths.
    s.clips = {event("Saved1", TeslaCamCategory::saved, at(2024, 5, 1, 10, 0)),
               event("Sentry1", TeslaCamCategory::sentry, at(2024, 5, 2, 0, 10)),
               event("Recent1", TeslaCamCategory::recent, at(2024, 5, 2, 23, 50)),
               event("Loose", TeslaCamCategory::all, at(2024, 4, 30, 8, 0)),
               event("Undated", TeslaCamCategory::saved)};
    return s;
}

// Sorts newest first unless a test asks for another order.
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
    // The all tab leaves out Recent1 but keeps the others in library order. Recently opened and
    // last imported stay empty because the fixture has no opened or imported times.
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
    // The newest import is 1000.0. Sentry1 at 998.5 is 1.5 s older and stays; Loose at exactly 2.0
    // s older drops out, and so does the NaN time.
    s.importedTimes = {{idOf("Saved1"), 1000.0},
                       {idOf("Sentry1"), 998.5},
                       {idOf("Loose"), 998.0},
                       {idOf("Undated"), std::nan("")}};
    EXPECT_EQ(namesOf(visibleEvents(s, LibraryTab::lastImported)), QStringList({"Saved1", "Sentry1"}));
    // Recent1 at 7.0 comes before Loose at 5.0 even though the nameAZ order would put Loose first.
    // Recent1 appears here although the all tab hides it.
    s.openedTimes = {{idOf("Loose"), 5.0}, {idOf("Recent1"), 7.0}};
    // Opened: newest first whatever the sort order; no sections.
    const auto result = buildEventList(s, choose(LibraryTab::recentlyOpened, LibrarySortOrder::nameAZ));
    EXPECT_EQ(namesOf(result.ordered), QStringList({"Recent1", "Loose"}));
    EXPECT_FALSE(result.sectioned);
    // An unsectioned list still has exactly one section, keyed "_flat".
    ASSERT_EQ(result.sections.size(), 1);
    EXPECT_EQ(result.sections.first().key, "_flat");
}

TEST(VisibleEventListTest, SearchTrimsSpacesAndMatchesNamesOrNotesInAnyCase)
{
    auto s = fixture();
    s.notes = {{idOf("Loose"), "Parked near the LAKE"}};
    auto c = choose(LibraryTab::all);
    // Leading and trailing spaces and the tab are dropped, and "lake" matches "LAKE" in Loose's
    // note.
    c.searchText = "  lake\t";
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)), QStringList({"Loose"}));
    c.searchText = " SAVED ";
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)), QStringList({"Saved1"}));
    // A search of only spaces filters nothing, so all four events of the all tab remain.
    c.searchText = "   ";
    EXPECT_EQ(filteredEvents(visibleEvents(s, c.tab), s, c).size(), 4);
    // A line break is part of the needle, not trimmed.
    EXPECT_EQ(searchNeedle(" a\n "), "a\n");
}

TEST(VisibleEventListTest, TagExternalAndSearchFiltersAllApply)
{
    auto s = fixture();
    // Index 0 is Saved1 and index 3 is Loose in the fixture order.
    s.clips[0].isExternal = true;
    s.clips[3].isExternal = true;
    s.tags = {{idOf("Saved1"), {EventTag::red}},
              {idOf("Loose"), {EventTag::red}},
              {idOf("Sentry1"), {EventTag::red}}};
    auto c = choose(LibraryTab::all);
    c.filterTag = EventTag::red;
    // Undated has no tag, so only the three red events pass.
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)),
              QStringList({"Saved1", "Sentry1", "Loose"}));
    c.filterExternalOnly = true;
    // The filters combine: red and external leaves Saved1 and Loose, and the search then keeps
    // only Loose.
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)), QStringList({"Saved1", "Loose"}));
    c.searchText = "loo";
    EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, c.tab), s, c)), QStringList({"Loose"}));
}

TEST(VisibleEventListTest, NameSortKeepsLibraryOrderForNamesEqualButForCase)
{
    EventListSources s;
    s.clips = {event("b"), event("B2"), event("a"), event("A")};
    // Gives the upper-case "A" its own id and cache key, so it is a different event from "a".
    s.clips[3].id = s.clips[3].cacheKey = "/lib/A-upper";
    s.collationLocale = "en_US";
    const auto az = sortedEvents(s.clips, s, choose(LibraryTab::all, LibrarySortOrder::nameAZ));
    // With en_US collation, "a" and "A" compare equal apart from case and keep their library
    // order. They do so in the Z-A order too, where "a" still comes before "A".
    EXPECT_EQ(namesOf(az), QStringList({"a", "A", "b", "B2"}));
    const auto za = sortedEvents(s.clips, s, choose(LibraryTab::all, LibrarySortOrder::nameZA));
    EXPECT_EQ(namesOf(za), QStringList({"B2", "b", "a", "A"}));
}

TEST(VisibleEventListTest, SectionsFollowTheDayAndPutUnknownDateByOrder)
{
    const auto s = fixture();
    // The all tab sorted by date is sectioned.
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
    // Both events fall on May 2 in Berlin, so they share one section and keep their input order.
    sections = groupedEvents(sameDay, true, LibrarySortOrder::dateNewest, "en_US", "Europe/Berlin");
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(namesOf(sections[0].clips), QStringList({"Late", "Early"}));
    EXPECT_EQ(sections[0].key, "May 2, 2024");
    // The same day, keyed with the de_DE locale.
    EXPECT_EQ(groupedEvents(sameDay, true, LibrarySortOrder::dateNewest, "de_DE", "Europe/Berlin")[0].key,
              "2. Mai 2024");

    const QList<ClipModel> oldestOrder = sortedEvents(visibleEvents(s, LibraryTab::all), s,
                                                      choose(LibraryTab::all, LibrarySortOrder::dateOldest));
    // In oldest-first order undated events go to the end of the list, yet their section is placed
    // first. In newest-first order that section comes last.
    EXPECT_EQ(namesOf(oldestOrder).last(), "Undated"); // undated events sort last ...
    sections = groupedEvents(oldestOrder, true, LibrarySortOrder::dateOldest, "en_US", "Europe/Berlin");
    EXPECT_EQ(sections.first().key, "Unknown Date"); // ... but their section comes first
    sections = groupedEvents(sortedEvents(visibleEvents(s, LibraryTab::all), s, choose(LibraryTab::all)),
                             true, LibrarySortOrder::dateNewest, "en_US", "Europe/Berlin");
    EXPECT_EQ(sections.last().key, "Unknown Date");
    // Empty input gives no sections when sectioned, but the single flat section when not.
    EXPECT_TRUE(groupedEvents({}, true, LibrarySortOrder::dateNewest).isEmpty());
    EXPECT_EQ(groupedEvents({}, false, LibrarySortOrder::nameAZ).size(), 1);
    // Name sorts are not sectioned; folder date sorts are.
    EXPECT_FALSE(isSectioned(choose(LibraryTab::all, LibrarySortOrder::nameAZ)));
    EXPECT_TRUE(isSectioned(choose(LibraryTab::saved, LibrarySortOrder::folderDateOldest)));
}

namespace
{
// Parses the unit from its text and unwraps the result with value(), so every unit text passed
// here must be recognised. The default unit is m/s².
Moment momentOf(MomentKind kind, double severity, const char *unit = "m/s²")
{
    Moment m;
    m.kind = kind;
    m.severity = severity;
    m.unit = momentUnitFromText(QString::fromUtf8(unit)).value();
    return m;
}
} // namespace

// Kinds are chosen from the Filter menu like a tag: only events with a moment of that kind stay,
// alongside the other filters.
TEST(VisibleEventListTest, MomentFilterKeepsEventsWithThatKind)
{
    auto s = fixture();
    // Saved1 carries two kinds, so it passes both the braking filter and the saved filter.
    s.moments = {{idOf("Saved1"), {momentOf(MomentKind::hardBraking, 4.9), momentOf(MomentKind::saved, 0)}},
                 {idOf("Sentry1"), {momentOf(MomentKind::swerve, 4.0)}},
                 {idOf("Loose"), {momentOf(MomentKind::hardBraking, 4.0)}}};
    s.tags = {{idOf("Loose"), {EventTag::red}}};
    struct Case {
        const char *name;
        std::optional<MomentKind> kind;
        std::optional<EventTag> tag;
        QStringList expected;
    };
    // No event has a sudden stop, so that filter leaves nothing. Braking combined with red leaves
    // only Loose, which has both.
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, {"Saved1", "Sentry1", "Loose", "Undated"}},
        {"braking", MomentKind::hardBraking, std::nullopt, {"Saved1", "Loose"}},
        {"swerve", MomentKind::swerve, std::nullopt, {"Sentry1"}},
        {"saved", MomentKind::saved, std::nullopt, {"Saved1"}},
        {"nobody's", MomentKind::suddenStop, std::nullopt, {}},
        {"braking and red", MomentKind::hardBraking, EventTag::red, {"Loose"}},
    };
    for (const Case &c : cases) {
        // Labels any failure with the case name.
        SCOPED_TRACE(c.name);
        auto choices = choose(LibraryTab::all);
        choices.filterMoment = c.kind;
        choices.filterTag = c.tag;
        EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, LibraryTab::all), s, choices)), c.expected);
    }
}

// The search finds the kinds by their words as well as names and notes.
TEST(VisibleEventListTest, SearchWordsFindMomentKinds)
{
    auto s = fixture();
    s.moments = {{idOf("Saved1"), {momentOf(MomentKind::hardBraking, 4.9)}},
                 {idOf("Sentry1"), {momentOf(MomentKind::swerve, 4.0), momentOf(MomentKind::suddenStop, 12)}},
                 {idOf("Loose"), {momentOf(MomentKind::autopilotOff, 20, "m/s")}}};
    s.notes = {{idOf("Undated"), "stopped at the braking test"}};
    struct Case {
        const char *needle;
        QStringList expected;
    };
    // Kind words match only as whole words ("swer" finds nothing), while names and notes match any
    // substring: "stop" finds the note "stopped". "brake" finds only Saved1's braking kind,
    // because the note "braking" does not contain "brake".
    const Case cases[] = {
        {"braking", {"Saved1", "Undated"}}, // the kind, and a note holding the word
        {"  Braking ", {"Saved1", "Undated"}},
        {"brake", {"Saved1"}},
        {"swerve", {"Sentry1"}},
        {"SWERVE", {"Sentry1"}},
        {"autopilot", {"Loose"}},
        {"stop", {"Sentry1", "Undated"}},
        {"sudden stop", {"Sentry1"}},
        {"sudden", {"Sentry1"}}, // the first word of a kind's name finds it too
        {"hard", {"Saved1"}},
        {"swer", {}}, // a kind is named by a whole word, not a part of one
        {"Saved1", {"Saved1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.needle);
        auto choices = choose(LibraryTab::all);
        choices.searchText = QString::fromUtf8(c.needle);
        EXPECT_EQ(namesOf(filteredEvents(visibleEvents(s, LibraryTab::all), s, choices)), c.expected);
    }
}

TEST(VisibleEventListTest, SeverityScoreComparesKindsByTheirThresholds)
{
    struct Case {
        const char *name;
        Moment moment;
        double score;
    };
    // The scores scale with the size of the value and ignore its sign: braking at 3.9 m/s² scores
    // 1.0 and braking at -7.8 scores 2.0. Each kind has its own scale in its own unit, such as 270
    // °/s steering scoring 1.5. Saved moments and NaN values score 0.
    const Case cases[] = {
        {"braking at 0.4 g", momentOf(MomentKind::hardBraking, 3.9), 1.0},
        {"braking at 0.8 g, signed", momentOf(MomentKind::hardBraking, -7.8), 2.0},
        {"acceleration", momentOf(MomentKind::hardAcceleration, 5.25), 1.5},
        {"swerve, lateral", momentOf(MomentKind::swerve, 7.0), 2.0},
        {"swerve, steering", momentOf(MomentKind::swerve, 270, "°/s"), 1.5},
        {"stop from 60 km/h", momentOf(MomentKind::suddenStop, 60 / 3.6, "m/s"), 1.5},
        {"hand-over at 20 km/h", momentOf(MomentKind::autopilotOff, 20 / 3.6, "m/s"), 0.5},
        {"saved", momentOf(MomentKind::saved, 0, ""), 0.0},
        {"not a number", momentOf(MomentKind::hardBraking, std::nan("")), 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(momentSeverityScore(c.moment), c.score, 1e-9);
    }
    // An event with no moments has no score at all, which is not the same as a score of 0.
    EXPECT_FALSE(eventSeverityScore({}).has_value());
    // An event's score is its highest moment score. Braking at 5.85 scores 1.5, swerve at 3.5
    // scores less, and saved scores 0, so the result is 1.5.
    EXPECT_NEAR(
        *eventSeverityScore({momentOf(MomentKind::saved, 0, ""), momentOf(MomentKind::hardBraking, 5.85),
                             momentOf(MomentKind::swerve, 3.5)}),
        1.5, 1e-9);
}

// Most Severe Moment: the worst moment first, within a kind by its g value, across kinds by the
// score; events without moments last, newest first among equals; no day sections.
TEST(VisibleEventListTest, MostSevereMomentSortPutsTheWorstFirstAndEventsWithoutMomentsLast)
{
    auto s = fixture();
    s.clips.append(uitest::event("Calm", TeslaCamCategory::saved, at(2024, 5, 3, 9, 0)));
    s.clips.append(uitest::event("SavedOnly", TeslaCamCategory::saved, at(2024, 4, 1, 9, 0)));
    s.moments = {
        {idOf("Saved1"), {momentOf(MomentKind::hardBraking, 4.9)}},                              // 1.26
        {idOf("Sentry1"), {momentOf(MomentKind::hardBraking, 5.9)}},                             // 1.51
        {idOf("Loose"), {momentOf(MomentKind::swerve, 3.6), momentOf(MomentKind::swerve, 7.7)}}, // 2.2
        {idOf("Undated"), {momentOf(MomentKind::suddenStop, 50 / 3.6, "m/s")}},                  // 1.25
        {idOf("SavedOnly"), {momentOf(MomentKind::saved, 0, "")}}};
    const auto result = buildEventList(s, choose(LibraryTab::all, LibrarySortOrder::mostSevereMoment));
    // Events are ranked by their scores, 2.2, 1.51, 1.26 and 1.25; Undated has no date but is
    // ranked by its score all the same. SavedOnly's saved moment scores 0 yet still puts it ahead
    // of Calm, which has no moments, though Calm is newer.
    EXPECT_EQ(namesOf(result.ordered),
              QStringList({"Loose", "Sentry1", "Saved1", "Undated", "SavedOnly", "Calm"}));
    EXPECT_FALSE(result.sectioned);

    // Equal severities keep the newest first; events without moments too.
    s.moments = {{idOf("Saved1"), {momentOf(MomentKind::hardBraking, 4.9)}},
                 {idOf("Loose"), {momentOf(MomentKind::hardBraking, 4.9)}}};
    // Saved1 (May 1) beats Loose (April 30) on equal scores. The events without moments follow
    // newest first (Calm, Sentry1, SavedOnly), with Undated last.
    EXPECT_EQ(namesOf(buildEventList(s, choose(LibraryTab::all, LibrarySortOrder::mostSevereMoment)).ordered),
              QStringList({"Saved1", "Loose", "Calm", "Sentry1", "SavedOnly", "Undated"}));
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
    // In these cases the result is the first unselected row below the topmost selected row, or
    // else the nearest one above. For {2,4}, E3 lies between them and is chosen.
    EXPECT_EQ(successorClipID(six, ids({2, 3, 4})), idOf("E5"));
    EXPECT_EQ(successorClipID(six, ids({4, 5, 6})), idOf("E3"));
    EXPECT_EQ(successorClipID(six, ids({6})), idOf("E5"));
    EXPECT_EQ(successorClipID(six, ids({2, 4})), idOf("E3"));
    // Nothing is returned when every row is selected or when no selected id is in the list.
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
    // 1e300 is finite but too large, so nothing is returned.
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
