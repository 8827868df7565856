/*
 * Checks eventListOrder, which turns a library tab, a sort order and per-folder inputs (creation
 * dates, opened and imported marks, collation locale) into an EventListOrder. That order both
 * sorts a list through sorted() and acts as a pairwise less-than. Each case is run both ways and
 * must give the same result. Marks are looked up by the standardized folder path, so differently
 * spelled paths to one folder share entries.
 */
#include "library/LibraryOrders.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <limits>

namespace event_list_order_test
{

namespace
{

// An event whose name is also its label in the expectations; `date` is its folder date.
ClipModel event(const QString &name, std::optional<QDate> date = std::nullopt, QString folder = {})
{
    ClipModel clip;
    // The default /lib/<name> is the spelling the input maps in these tests are keyed by.
    clip.folderURL = folder.isEmpty() ? "/lib/" + name : folder;
    // Only id and cacheKey are standardized; folderURL keeps its raw spelling, which the lookup
    // test relies on.
    clip.id = clip.cacheKey = paths::standardized(clip.folderURL);
    clip.name = name;
    if (date)
        clip.eventDate = QDateTime(*date, QTime(12, 0));
    return clip;
}

QStringList namesOf(const QList<ClipModel> &clips)
{
    QStringList out;
    for (const ClipModel &clip : clips)
        out << clip.name;
    return out;
}

} // namespace

// A and C share a date, and U1 and U2 have none. For date newest, B (Jan 3) comes first, then A
// and C (Jan 2) in input order, then the undated in input order. Oldest first still puts the
// undated last rather than first.
TEST(EventListOrderTest, OrdersByTabAndSortOrder)
{
    const QList<ClipModel> dated = {event("A", QDate(2024, 1, 2)), event("U1"), event("B", QDate(2024, 1, 3)),
                                    event("U2"), event("C", QDate(2024, 1, 2))};

    EventOrderInputs created;
    // C's creation date equals A's and B's is older. U2's is invalid and U1 has none, and both are
    // treated as unknown: last when newest goes first, first when oldest goes first.
    created.folderCreationDates = {{"/lib/A", QDateTime(QDate(2023, 5, 1), QTime(8, 0))},
                                   {"/lib/B", QDateTime(QDate(2023, 4, 1), QTime(8, 0))},
                                   {"/lib/C", QDateTime(QDate(2023, 5, 1), QTime(8, 0))},
                                   {"/lib/U2", QDateTime()}}; // unreadable, like U1's missing entry

    EventOrderInputs marks;
    // Opened: U2 (300) first, then B and C (both 100) in input order, then A and U1 with no mark.
    // Imported: U1 (70), A (50), then B, U2 and C all at 0, C's NaN included, in input order.
    marks.openedTimes = {{"/lib/B", 100}, {"/lib/U2", 300}, {"/lib/C", 100}};
    marks.importedTimes = {
        {"/lib/A", 50}, {"/lib/U1", 70}, {"/lib/C", std::numeric_limits<double>::quiet_NaN()}};

    EventOrderInputs english;
    english.collationLocale = "en_US";
    const QString eAcute = QStringLiteral("\u00E9");
    // Under en_US, case is ignored, so A/a and b/B tie and keep input order even for Z-A, while é
    // sorts just after e.
    const QList<ClipModel> named = {event("b"), event("A"), event(eAcute), event("a"),
                                    event("e"), event("B"), event("f")};

    EventOrderInputs swedish;
    swedish.collationLocale = "sv_SE";
    const QString oel = QStringLiteral("\u00F6l");
    // sv_SE collates ö after z, while en_US sorts öl like ol, ahead of ost.
    const QList<ClipModel> nordic = {event("zebra"), event(oel), event("ost")};

    struct Case {
        const char *name;
        LibraryTab tab;
        LibrarySortOrder order;
        EventOrderInputs inputs;
        QList<ClipModel> events;
        QStringList expected;
    } cases[] = {
        {"date newest, undated last in their order",
         LibraryTab::all,
         LibrarySortOrder::dateNewest,
         {},
         dated,
         {"B", "A", "C", "U1", "U2"}},
        {"date oldest, undated also last",
         LibraryTab::saved,
         LibrarySortOrder::dateOldest,
         {},
         dated,
         {"A", "C", "B", "U1", "U2"}},
        {"folder date newest, unknown last",
         LibraryTab::all,
         LibrarySortOrder::folderDateNewest,
         created,
         dated,
         {"A", "C", "B", "U1", "U2"}},
        {"folder date oldest, unknown first",
         LibraryTab::recent,
         LibrarySortOrder::folderDateOldest,
         created,
         dated,
         {"U1", "U2", "B", "A", "C"}},
        {"name A-Z, case ignored, accents count, ties stable",
         LibraryTab::all,
         LibrarySortOrder::nameAZ,
         english,
         named,
         {"A", "a", "b", "B", "e", eAcute, "f"}},
        {"name Z-A, ties stable",
         LibraryTab::sentry,
         LibrarySortOrder::nameZA,
         english,
         named,
         {"f", eAcute, "e", "b", "B", "A", "a"}},
        {"name A-Z follows the locale (sv)",
         LibraryTab::all,
         LibrarySortOrder::nameAZ,
         swedish,
         nordic,
         {"ost", "zebra", oel}},
        {"name A-Z follows the locale (en)",
         LibraryTab::all,
         LibrarySortOrder::nameAZ,
         english,
         nordic,
         {oel, "ost", "zebra"}},
        {"opened tab: latest first, never opened last, sort order unused",
         LibraryTab::recentlyOpened,
         LibrarySortOrder::nameAZ,
         marks,
         dated,
         {"U2", "B", "C", "A", "U1"}},
        {"imported tab: latest first, unmarked and NaN count as 0",
         LibraryTab::lastImported,
         LibrarySortOrder::dateOldest,
         marks,
         dated,
         {"U1", "A", "B", "U2", "C"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tab can override the key: recentlyOpened and lastImported ignore the sort order
        // passed in.
        const EventListOrder order = eventListOrder(c.tab, c.order, c.inputs);
        EXPECT_EQ(namesOf(order.sorted(c.events)), c.expected);
        // The pairwise test must agree with the keyed sort.
        QList<ClipModel> viaTest = c.events;
        // Used as a comparator, the order must reproduce sorted() exactly, so both must treat ties
        // and unknown values alike.
        std::stable_sort(viaTest.begin(), viaTest.end(), order);
        EXPECT_EQ(namesOf(viaTest), c.expected);
    }
}

// E2 is spelled with ".." and a trailing "/.", and E3 with a trailing slash; both standardize to
// /lib/E2. Both therefore take its opened mark and creation date, ahead of E1, which has neither,
// and they keep input order between them.
TEST(EventListOrderTest, LooksMarksUpByStandardizedFolderPath)
{
    EventOrderInputs marks;
    marks.openedTimes = {{"/lib/E2", 10}};
    marks.folderCreationDates = {{"/lib/E2", QDateTime(QDate(2024, 1, 1), QTime(0, 0))}};
    const QList<ClipModel> events = {event("E1"), event("E2", std::nullopt, "/lib/x/../E2/."),
                                     event("E3", std::nullopt, "/lib/E2/")};

    // The trailing slash standardizes away too, so E3 shares E2's entries.
    EXPECT_EQ(
        namesOf(
            eventListOrder(LibraryTab::recentlyOpened, LibrarySortOrder::dateNewest, marks).sorted(events)),
        QStringList({"E2", "E3", "E1"}));
    EXPECT_EQ(
        namesOf(eventListOrder(LibraryTab::all, LibrarySortOrder::folderDateNewest, marks).sorted(events)),
        QStringList({"E2", "E3", "E1"}));
}

// An empty or single-item list comes back as is, and an event is not less than itself, as a strict
// weak order needs.
TEST(EventListOrderTest, EmptyAndSingleLists)
{
    const EventListOrder order = eventListOrder(LibraryTab::all, LibrarySortOrder::nameAZ, {});
    EXPECT_TRUE(order.sorted({}).isEmpty());
    EXPECT_EQ(namesOf(order.sorted({event("only")})), QStringList({"only"}));
    EXPECT_FALSE(order(event("same"), event("same")));
}

} // namespace event_list_order_test
