/*
 * Checks the library window's rules as plain functions, with no window shown: how a row click
 * changes the selection and when it opens an event, which event Return and Space act on, which row
 * is selected after one goes, the context and tag menus built from facts, the texts of the move
 * and migration flows, the migration plan from ticked roots, the row's geometry and hit testing,
 * and the strobe preview's frame steps. Each test builds its inputs from values and checks what is
 * returned, so the tests share no state and need no order.
 */
#include "UiTestSupport.h"
#include "ui/library/EventRowLayout.h"
#include "ui/library/EventSelectionRules.h"
#include "ui/library/LibraryMenus.h"
#include "ui/library/LibraryMigrationPlan.h"
#include "ui/library/LibraryTexts.h"
#include "ui/library/StrobePreview.h"

#include <gtest/gtest.h>

namespace library_rules_test
{

using namespace selectionrules;
using uitest::event;
using uitest::idOf;

namespace
{
// Events named E1 to En in list order, built by uitest::event; the list is zero-based while the
// names are one-based, so list[4] is E5.
QList<ClipModel> rows(int n)
{
    QList<ClipModel> list;
    for (int i = 1; i <= n; ++i)
        list << event(QString("E%1").arg(i));
    return list;
}

// Ids of the events numbered as in their names, through idOf, so ids({2, 3}) matches list[1] and
// list[2]; a repeated number collapses in the set.
QSet<QString> ids(std::initializer_list<int> numbers)
{
    QSet<QString> set;
    for (int n : numbers)
        set << idOf(QString("E%1").arg(n));
    return set;
}

// A click with Ctrl (`command`), Shift and a click count; the offline and detached flags stay as
// RowClick sets them, and the double-click test sets them by hand.
RowClick clickWith(bool command, bool shift, int count = 1)
{
    RowClick c;
    c.command = command;
    c.shift = shift;
    c.clickCount = count;
    return c;
}
} // namespace

TEST(SelectionRulesTest, PlainCtrlAndShiftClicks)
{
    const auto list = rows(6);
    Selection s;
    // Plain click: that row alone, anchored.
    s = applyRowClick(s, list[1], list, clickWith(false, false)).selection;
    EXPECT_EQ(s.ids, ids({2}));
    EXPECT_EQ(s.anchor, idOf("E2"));
    // Shift extends from the anchor, both ways, replacing the selection.
    s = applyRowClick(s, list[4], list, clickWith(false, true)).selection;
    EXPECT_EQ(s.ids, ids({2, 3, 4, 5}));
    // Shift from the anchor E2 to list[0] gives E1 and E2 only: the earlier range E2 to E5 is
    // dropped, not merged, and the anchor stays E2.
    s = applyRowClick(s, list[0], list, clickWith(false, true)).selection;
    EXPECT_EQ(s.ids, ids({1, 2}));
    EXPECT_EQ(s.anchor, idOf("E2"));
    // Ctrl toggles without moving the anchor; Ctrl+Shift toggles too.
    s = applyRowClick(s, list[5], list, clickWith(true, false)).selection;
    EXPECT_EQ(s.ids, ids({1, 2, 6}));
    // Ctrl+Shift on E6, now selected, removes it: Ctrl's toggle wins over Shift's range.
    s = applyRowClick(s, list[5], list, clickWith(true, true)).selection;
    EXPECT_EQ(s.ids, ids({1, 2}));
    EXPECT_EQ(s.anchor, idOf("E2"));
    // Ctrl on the only selected row leaves nothing selected.
    Selection one{ids({3}), idOf("E3")};
    EXPECT_TRUE(applyRowClick(one, list[2], list, clickWith(true, false)).selection.ids.isEmpty());
}

TEST(SelectionRulesTest, ShiftWithoutAnchorOrWithAHiddenAnchorDoesNothing)
{
    const auto list = rows(4);
    const Selection empty;
    EXPECT_EQ(applyRowClick(empty, list[2], list, clickWith(false, true)).selection, empty);
    // The anchor "/lib/gone" names no listed row, so there is no range to extend and the selection
    // comes back equal in ids and anchor.
    const Selection hidden{{"/lib/gone"}, QString("/lib/gone")};
    EXPECT_EQ(applyRowClick(hidden, list[2], list, clickWith(false, true)).selection, hidden);
    // No anchor but a selection: any selected row anchors.
    const Selection noAnchor{ids({4}), std::nullopt};
    // With E4 selected and no anchor, a Shift click on E2 spans E2 to E4, so E4 serves as the
    // anchor.
    EXPECT_EQ(applyRowClick(noAnchor, list[1], list, clickWith(false, true)).selection.ids, ids({2, 3, 4}));
}

TEST(SelectionRulesTest, DoubleClickOpensUnlessOfflineOrDetached)
{
    const auto list = rows(3);
    const Selection s{ids({2}), idOf("E2")};
    // A double click on the row already selected sets `open` and leaves the selection equal to
    // `s`.
    auto out = applyRowClick(s, list[1], list, clickWith(false, false, 2));
    EXPECT_TRUE(out.open);
    EXPECT_EQ(out.selection, s);
    // Offline alone, or detached alone, is enough to keep the event from opening.
    RowClick offline = clickWith(false, false, 2);
    offline.isOffline = true;
    EXPECT_FALSE(applyRowClick(s, list[1], list, offline).open);
    RowClick detached = clickWith(false, false, 2);
    detached.isDetached = true;
    EXPECT_FALSE(applyRowClick(s, list[1], list, detached).open);
}

TEST(SelectionRulesTest, ReturnAndSpaceActOnExactlyOneListedEvent)
{
    const auto list = rows(3);
    // One selected, listed id yields that event; two ids, either of the two flags set, or an id
    // not in the list yields nothing.
    EXPECT_EQ(keyTarget(ids({2}), list, false, false)->id, idOf("E2"));
    EXPECT_FALSE(keyTarget(ids({1, 2}), list, false, false));
    EXPECT_FALSE(keyTarget(ids({2}), list, true, false));
    EXPECT_FALSE(keyTarget(ids({2}), list, false, true));
    EXPECT_FALSE(keyTarget({"/lib/gone"}, list, false, false));
}

TEST(SelectionRulesTest, ReselectionPrefersTheNearestRowAbove)
{
    const QStringList order = {"a", "b", "c", "d"};
    // "c" sits at index 2 of `order`: "b" is the nearest row above still left; with "b" gone too,
    // "a". "a" has no row above, so the nearest left below it, "c", is chosen; nothing left, or an
    // id not in `order`, yields no row.
    EXPECT_EQ(reselectionAfterReturn("c", order, {"a", "b", "d"}), "b");
    EXPECT_EQ(reselectionAfterReturn("c", order, {"a", "d"}), "a");
    EXPECT_EQ(reselectionAfterReturn("a", order, {"c", "d"}), "c");
    EXPECT_EQ(reselectionAfterReturn("c", order, {}), std::nullopt);
    EXPECT_EQ(reselectionAfterReturn("x", order, {"a"}), std::nullopt);
}

TEST(LibraryMenusTest, ContextMenuEntriesFollowTheFacts)
{
    // Flattens a menu to its titles with "--" for each separator, so entries and separators are
    // compared in order as one string list.
    auto titles = [](const QList<MenuEntry> &menu) {
        QStringList out;
        for (const MenuEntry &e : menu)
            out << (e.separator ? QString("--") : e.title);
        return out;
    };
    ContextMenuFacts plain;
    // Default facts: the event's actions, with the two removing entries last and deleting from
    // disk at the very end.
    EXPECT_EQ(titles(eventContextMenu(plain)),
              QStringList({"Tags…", "--", "Rename Event…", "Show in Files", "Move to Folder…", "--",
                           "Draft Reel from Moments", "--", "Remove from Library", "Delete from Disk"}));
    ContextMenuFacts offline;
    offline.isOffline = true;
    // An offline event gets Relink and a separator ahead of the rest.
    EXPECT_EQ(titles(eventContextMenu(offline)).mid(0, 3), QStringList({"Relink Event…", "--", "Tags…"}));
    ContextMenuFacts renamed;
    renamed.nameMatches = false;
    renamed.colourDiffers = true;
    renamed.hasTags = true;
    // With the folder's name not matching, its colour differing and tags present, three folder
    // entries come first, Apply All leading.
    EXPECT_EQ(titles(eventContextMenu(renamed)).mid(0, 4),
              QStringList({"Apply All to Folder", "Rename Folder to Match Event",
                           "Color Folder to Match Tags", "Tags…"}));
    ContextMenuFacts untaggedColoured;
    untaggedColoured.colourDiffers = true;
    // A colour that differs with no tags offers to clear the folder's colour rather than match it.
    EXPECT_EQ(titles(eventContextMenu(untaggedColoured)).first(), "Clear Folder Color");
    ContextMenuFacts customName;
    customName.nameMatches = false;
    EXPECT_EQ(titles(eventContextMenu(customName)).first(), "Rename Folder to Match Event");
    ContextMenuFacts batch;
    batch.selectedCount = 3;
    batch.clickedIsSelected = true;
    // The move entry counts the selection only when the clicked row is one of the three selected;
    // otherwise its title is the single event's.
    EXPECT_TRUE(titles(eventContextMenu(batch)).contains("Move 3 Events to Folder…"));
    batch.clickedIsSelected = false;
    EXPECT_TRUE(titles(eventContextMenu(batch)).contains("Move to Folder…"));
    const auto menu = eventContextMenu(plain);
    EXPECT_TRUE(menu.last().destructive);
    EXPECT_EQ(menu.last().command, LibraryCommand::deleteFromDisk);
    // The trailing slash is ignored and the folder's last path component is compared with the
    // name.
    EXPECT_TRUE(folderNameMatches("/a/2024-05-01_10-00-00/", "2024-05-01_10-00-00"));
    // A precomposed é matches e followed by a combining acute accent, so the two forms count as
    // one name; a difference in case does not match.
    EXPECT_TRUE(folderNameMatches(QString("/a/Caf") + QChar(0xE9), QString("Cafe") + QChar(0x301)));
    EXPECT_FALSE(folderNameMatches("/a/Trip", "trip"));
}

TEST(LibraryMenusTest, BatchTagSwatchesAndTheirClicks)
{
    // Three events: one green, one green and red, one with no tag.
    const QList<QSet<EventTag>> sets = {{EventTag::green}, {EventTag::green, EventTag::red}, {}};
    const TagMenu menu = batchTagMenu(sets, 3);
    EXPECT_EQ(menu.title, "Tags — 3 Events");
    ASSERT_EQ(menu.swatches.size(), 7);
    // Green on some but not all: the "minus" symbol, help offering to add it to all, and a click
    // touching only index 2, the event without it.
    const TagSwatch green = menu.swatches[EventTag::green];
    EXPECT_EQ(green.symbol, "minus");
    EXPECT_EQ(green.help, "Add Green to all");
    EXPECT_EQ(batchTagToggles(EventTag::green, sets, green.allHave), QList<int>({2}));
    // Blue on none: no symbol, and a click adds it to all three events.
    const TagSwatch blue = menu.swatches[EventTag::blue];
    EXPECT_EQ(blue.symbol, "");
    EXPECT_EQ(blue.help, "Add Blue");
    EXPECT_EQ(batchTagToggles(EventTag::blue, sets, blue.allHave), QList<int>({0, 1, 2}));
    EXPECT_TRUE(menu.showClearAll);
    // Every event green: the checkmark, and a click removes it from all.
    const QList<QSet<EventTag>> allGreen = {{EventTag::green}, {EventTag::green}};
    const TagSwatch g2 = batchTagMenu(allGreen, 2).swatches[EventTag::green];
    EXPECT_EQ(g2.symbol, "checkmark");
    EXPECT_EQ(g2.help, "Remove Green from all");
    EXPECT_EQ(batchTagToggles(EventTag::green, allGreen, g2.allHave), QList<int>({0, 1}));
    // No events: checkmarks everywhere and clicks change nothing.
    const TagMenu none = batchTagMenu({}, 0);
    // Symbol and toggles are checked for each of the seven swatches of the empty menu.
    for (const TagSwatch &s : none.swatches) {
        EXPECT_EQ(s.symbol, "checkmark");
        EXPECT_TRUE(batchTagToggles(s.tag, {}, s.allHave).isEmpty());
    }
    EXPECT_FALSE(none.showClearAll);
    const TagMenu single = singleTagMenu({EventTag::blue});
    EXPECT_EQ(single.title, "Tags");
    EXPECT_EQ(single.swatches[EventTag::blue].symbol, "checkmark");
    EXPECT_TRUE(single.showClearAll);
    EXPECT_FALSE(singleTagMenu({}).showClearAll);
    QList<EventTag> all;
    for (EventTag t : EventTag::allCases())
        all << t;
    // The set carries no order, so the fixed list shows the function imposes its own label order.
    const QList<EventTag> dots = tagsInLabelOrder(QSet<EventTag>(all.begin(), all.end()));
    EXPECT_EQ(dots, QList<EventTag>({EventTag::gray, EventTag::green, EventTag::purple, EventTag::blue,
                                     EventTag::yellow, EventTag::red, EventTag::orange}));
}

TEST(LibraryTextsTest, MoveFlowTexts)
{
    using namespace librarytexts;
    EXPECT_EQ(moveFolderPanelMessage(1),
              "Choose the folder where this event will be moved. All edits will be preserved.");
    EXPECT_EQ(moveFolderPanelMessage(3),
              "Choose the folder where 3 events will be moved. All edits will be preserved.");
    EXPECT_EQ(moveProgressTitle(0, 1), "Moving Event…");
    EXPECT_EQ(moveProgressTitle(0, 3), "Moving Event 1 of 3…");
    EXPECT_EQ(moveProgressTitle(2, 3), "Moving Event 3 of 3…");
    EXPECT_EQ(
        moveSummary({"Trip: An event folder with the same name already exists at the destination."},
                    {"Other"}),
        "Move failed for:\nTrip: An event folder with the same name already exists at the destination.");
    EXPECT_EQ(
        moveSummary({}, {"A", "B"}),
        "Moved successfully, but the original source folder(s) could not be moved to Trash — please delete "
        "them manually:\n\nA\nB");
    EXPECT_EQ(moveSummary({}, {}), "");
    EXPECT_EQ(relinkPanelMessage("Trip"), "Select the new location of the event folder 'Trip'");
    EXPECT_EQ(bannerTitle("TESLA"), "\"TESLA\" connected");
    EXPECT_EQ(bannerDetail(1), "1 offline event — grant access to restore");
    EXPECT_EQ(bannerDetail(0), "0 offline events — grant access to restore");
    EXPECT_EQ(bannerDetail(12), "12 offline events — grant access to restore");
    EXPECT_EQ(batchTrashTitle(3), "Delete 3 Events from Disk");
    EXPECT_EQ(batchBarCaption(2), "2 events selected");
}

TEST(LibraryTextsTest, MigrationTexts)
{
    using namespace librarytexts;
    EXPECT_EQ(migrationEventCount(1), "1 event");
    EXPECT_EQ(migrationEventCount(0), "0 events");
    EXPECT_EQ(migrationMoveButton(1), "Move 1 Event");
    EXPECT_EQ(migrationMoveButton(3), "Move 3 Events");
    EXPECT_EQ(
        migrationSpaceWarning(2'500'000'000, 1'000'000'000),
        "Estimated space needed (2.5 GB) exceeds available space (1.0 GB). Migration will be verified before "
        "starting.");
    EXPECT_TRUE(migrationSpaceWarningShown(2'500'000'000, 1'000'000'000));
    EXPECT_FALSE(migrationSpaceWarningShown(2'500'000'000, 3'000'000'000));
    EXPECT_FALSE(migrationSpaceWarningShown(2'500'000'000, 0));
    EXPECT_EQ(migrationProgressCounts(2, 5), "2 of 5 events moved");
    EXPECT_EQ(migrationMovedLine(1), "1 event moved.");
    EXPECT_EQ(migrationFailedLine(1), "1 event could not be moved (name conflict or permission error).");
    EXPECT_EQ(migrationFailedLine(2), "2 events could not be moved (name conflict or permission error).");
    EXPECT_EQ(migrationNoSpaceLine(12'300'000'000, 4'000'000'000),
              "Need 12.3 GB but only 4.0 GB is available on the destination. Free up space and try again.");
    EXPECT_EQ(migrationNoSpaceLine(12'300'000'000, 600'000'000),
              "Need 12.3 GB but only 600 MB is available on the destination. Free up space and try again.");
}

TEST(MigrationPlanTest, EventsToMoveFollowTheTickedRoots)
{
    // folderURL, id and cacheKey all hold the path, so the plan can match clips, roots and sizes
    // by path.
    auto at = [](const QString &path) {
        ClipModel c;
        c.folderURL = c.id = c.cacheKey = path;
        return c;
    };
    MigrationPlanInput in;
    in.clips = {at("/A/B/C/2024-05-01_10-00-00"), at("/A/x/2024-05-02_10-00-00"),
                at("/Big/Archive/2024-05-03_10-00-00"), at("/Other/2024-05-04_10-00-00")};
    // /A/B is nested in /A; the destination /Big/Archive and /Other lie under neither.
    in.libraryRoots = {{"/A", "A", std::nullopt}, {"/A/B", "B", std::nullopt}};
    in.destination = "/Big/Archive";
    in.sizes = {{"/A/B/C/2024-05-01_10-00-00", 2'000'000'000}, {"/A/x/2024-05-02_10-00-00", 500'000'000}};
    in.selectedRoots = {"/A", "/A/B"};
    MigrationPlan plan = planMigration(in);
    EXPECT_EQ(plan.events.size(), 2); // nothing directly in the destination, nothing under no root
    // 2'000'000'000 + 500'000'000 = 2'500'000'000, from the two events planned; the others have no
    // size given.
    EXPECT_EQ(plan.neededBytes, 2'500'000'000);
    // The event under /A/B belongs to /A/B: unticking it drops the event.
    in.selectedRoots = {"/A"};
    plan = planMigration(in);
    ASSERT_EQ(plan.events.size(), 1);
    EXPECT_EQ(plan.events[0].id, "/A/x/2024-05-02_10-00-00");
    // Nothing ticked: every event not directly in the destination.
    in.selectedRoots = {};
    // Three of the four: only the event directly in /Big/Archive is left out.
    EXPECT_EQ(planMigration(in).events.size(), 3);
    // A hand-added root is listed after the library's, once.
    in.manualRoots = {{"/Other", "Other", std::nullopt}, {"/A", "A", std::nullopt}};
    // "/A" is already a library root, so only "/Other" adds a row: three shown, the first being
    // "/A/B" rather than the input's first root.
    plan = planMigration(in);
    ASSERT_EQ(plan.displayedRoots.size(), 3);
    EXPECT_EQ(plan.displayedRoots[0].path, "/A/B");
    EXPECT_TRUE(plan.manualPaths.contains("/Other"));
}

TEST(EventRowLayoutTest, PartsDoNotOverlapAndHitTestFindsThem)
{
    const EventRowMetrics m;
    const int h = EventRowLayout::rowHeight(m);
    // Default metrics, a 600-wide row starting at y 100, laid out with a details line.
    const EventRowLayout l = EventRowLayout::compute(QRect(0, 100, 600, h), m, true);
    EXPECT_EQ(l.thumbnail.size(), QSize(80, 50));
    EXPECT_GE(l.thumbnail.top(), 100);
    EXPECT_LE(l.thumbnail.bottom(), 100 + h);
    // Buttons, indicator, thumbnail and title run left to right; title, details, badges and note
    // stack top to bottom.
    EXPECT_FALSE(l.tagButton.intersects(l.renameButton));
    EXPECT_LT(l.trashButton.right(), l.indicator.left());
    EXPECT_LT(l.indicator.right(), l.thumbnail.left());
    EXPECT_LT(l.thumbnail.right(), l.title.left());
    EXPECT_LT(l.title.bottom(), l.details.top());
    EXPECT_LT(l.details.bottom(), l.badges.top());
    EXPECT_LT(l.badges.bottom(), l.note.top());
    EXPECT_EQ(l.hitTest(l.tagButton.center()), EventRowLayout::Part::tagButton);
    EXPECT_EQ(l.hitTest(l.trashButton.center()), EventRowLayout::Part::trashButton);
    EXPECT_EQ(l.hitTest(l.thumbnail.center()), EventRowLayout::Part::thumbnail);
    EXPECT_EQ(l.hitTest(l.note.center()), EventRowLayout::Part::note);
    // The title's centre reports the row's main area, not a part of its own.
    EXPECT_EQ(l.hitTest(l.title.center()), EventRowLayout::Part::mainArea);
    // A point 2 px in from the row's left edge lies in no part.
    EXPECT_EQ(l.hitTest(QPoint(2, 102)), EventRowLayout::Part::none);
    // No details line: the column is shorter and still centred.
    const EventRowLayout bare = EventRowLayout::compute(QRect(0, 0, 600, h), m, false);
    EXPECT_TRUE(bare.details.isNull());
    // The bare row starts at 0 and the full one at 100, so with that offset taken away the title
    // sits lower when there is no details line.
    EXPECT_GT(bare.title.top(), l.title.top() - 100);
}

TEST(StrobePreviewTest, FramesWrapSafelyAndFlashOnEachReturnToTheFirst)
{
    // nextIndex is the index after `i` taken modulo the frame count, 0 when there are none: (7 +
    // 1) mod 3 = 2, (1 + 1) mod 2 = 0.
    EXPECT_EQ(StrobePreview::nextIndex(0, 0), 0);
    EXPECT_EQ(StrobePreview::nextIndex(5, 0), 0);
    EXPECT_EQ(StrobePreview::nextIndex(1, 2), 0);
    EXPECT_EQ(StrobePreview::nextIndex(7, 3), 2); // an index out of range comes back in range
    QImage a(16, 10, QImage::Format_RGB32), b(16, 10, QImage::Format_RGB32);
    StrobePreview two({a, b});
    EXPECT_EQ(two.index(), 0);
    EXPECT_EQ(two.flashOpacity(), 0.0);
    two.advance();
    EXPECT_EQ(two.index(), 1);
    EXPECT_EQ(two.flashOpacity(), 0.0);
    two.advance();
    EXPECT_EQ(two.index(), 0);
    // The flash shows only on coming back to frame 0 after a full cycle, not on the first frame at
    // the start.
    EXPECT_DOUBLE_EQ(two.flashOpacity(), 0.7);
    StrobePreview none({});
    none.advance(); // no frames: nothing to show, nothing breaks
    EXPECT_EQ(none.index(), 0);
}

} // namespace library_rules_test
