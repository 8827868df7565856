// The event header: its decisions as data, and the widget's popovers and menus.
#include "platform/drawing/Symbols.h"
#include "support/UserInput.h"
#include "ui/viewer/EventHeader.h"
#include "ui/viewer/EventHeaderModel.h"
#include "ui/viewer/TagButton.h"
#include "ui/viewer/ViewerEventLibrary.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace viewer_event_header_test
{

// Checks EventHeaderModel::make as plain data, with no widget: the label's dots, "Clear All", the
// popover's seven entries, when the rename-folder button shows, and the name a rename commits.
TEST(ViewerEventHeader, LabelDotsPopoverAndRenameButton)
{
    using T = EventTag;
    // Each case pairs a tag set with the dots the label must show. The input is a QSet, so it has
    // no order of its own, and every order in `dots` comes from the model. For all seven tags the
    // expected order is neither the popover's order nor its reverse.
    struct Case {
        QSet<EventTag> tags;
        std::vector<EventTag> dots;
    } cases[] = {
        {{}, {}},
        {{T::red, T::gray}, {T::gray, T::red}},
        {{T::orange, T::red, T::yellow, T::blue, T::purple, T::green, T::gray},
         {T::gray, T::green, T::purple, T::blue, T::yellow, T::red, T::orange}},
    };
    for (const Case &c : cases) {
        const auto m = EventHeaderModel::make(c.tags, "Trip", "/x/Trip");
        EXPECT_EQ(m.labelDots, c.dots);
        // "Clear All" is offered exactly when at least one tag is set, including the empty-set
        // case.
        EXPECT_EQ(m.clearAllShown, !c.tags.isEmpty());
        // The popover always lists all seven tags, whatever is set. Each entry is a tag and
        // whether it is on.
        ASSERT_EQ(m.popoverTags.size(), 7u);
        const std::vector<EventTag> order{T::red,  T::orange, T::yellow, T::green,
                                          T::blue, T::purple, T::gray};
        // The popover's order is fixed by index. With {red, gray}, only entries 0 and 6 are on.
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(m.popoverTags[i].first, order[i]);
            EXPECT_EQ(m.popoverTags[i].second, c.tags.contains(order[i]));
        }
    }

    // Each case gives an event name, its folder, and whether the rename-folder button should show.
    // The third case shows that ':' and '/' in the name compare as '-' against the folder's last
    // component.
    struct Rename {
        const char *name, *folder;
        bool shown;
    } renames[] = {
        {"Trip: day 1/2", "/v/SavedClips/2024-03-01_10-15-00", true},
        {"Trip- day 1-2", "/v/SavedClips/Trip- day 1-2", false}, // equal after the replacement
        {"Trip: day 1/2", "/v/SavedClips/Trip- day 1-2", false},
        {"  Trip  ", "/v/SavedClips/Trip", false}, // only surrounding blanks differ
        {"   ", "/v/SavedClips/Trip", false},
    };
    // Every case is built without tags. The name is printed when a case fails.
    for (const Rename &r : renames)
        EXPECT_EQ(EventHeaderModel::make({}, r.name, r.folder).renameFolderShown, r.shown) << r.name;

    // The committed name is trimmed of blanks, tabs and newlines. A name that is blank after
    // trimming falls back to the folder's last component, and a trailing slash on the folder is
    // ignored.
    EXPECT_EQ(EventHeaderModel::committedName("  Trip \n", "/v/2024-03-01_10-15-00"), "Trip");
    EXPECT_EQ(EventHeaderModel::committedName(" \t\n", "/v/2024-03-01_10-15-00/"), "2024-03-01_10-15-00");
}

// The record the viewer shows is chosen from the library's records: first by identifier, else by
// the folder now shown, else the record it was opened with.
TEST(ViewerEventHeader, CurrentClipByIdentifierThenFolderThenInitial)
{
    // Identifier and folder are the same path here, so the identifier match and the folder match
    // can be told apart only by the records below.
    ClipModel initial;
    initial.id = "/v/SavedClips/A";
    initial.folderURL = "/v/SavedClips/A";
    initial.name = "A";
    // Same identifier as `initial`, but it now lives in another folder under another name.
    ClipModel renamed = initial;
    renamed.folderURL = "/v/SavedClips/Trip";
    renamed.name = "Trip";
    ClipModel other;
    other.id = "/v/SavedClips/B";
    other.folderURL = "/v/SavedClips/B";
    other.name = "B";
    // Shares the folder `initial` was opened from but has a different identifier. This lets the
    // tests below tell the folder rule from the identifier rule.
    ClipModel relinked = other;
    relinked.id = "/w/B";
    relinked.folderURL = "/v/SavedClips/A";
    relinked.name = "Relinked";

    // The same identifier wins even when an earlier record has the shown folder.
    EXPECT_EQ(ViewerEventLibrary::currentClip({relinked, renamed}, initial, "/v/SavedClips/A").name, "Trip");
    // Else the record of the folder shown now, compared standardized.
    EXPECT_EQ(ViewerEventLibrary::currentClip({other, relinked}, initial, "/v/SavedClips/x/../A/").name,
              "Relinked");
    // Gone from the library: the record the viewer was opened with.
    EXPECT_EQ(ViewerEventLibrary::currentClip({other}, initial, "/v/SavedClips/A").name, "A");
}

// Drives the EventHeader widget itself. Each callback only records what it was asked to do, so
// every expectation below counts calls.
TEST(ViewerEventHeader, PopoversToggleOnceAndRenameReportsItsText)
{
    EventHeader header;
    std::vector<EventTag> toggled;
    int cleared = 0;
    QStringList committed;
    // Records every open and close of the rename popover, in order.
    std::vector<bool> renaming;
    int removed = 0, deleted = 0, folderRenames = 0;
    header.onToggleTag = [&](EventTag t) { toggled.push_back(t); };
    header.onClearTags = [&] { ++cleared; };
    header.onCommitRename = [&](const QString &s) { committed << s; };
    header.onRenamingChanged = [&](bool open) { renaming.push_back(open); };
    header.onRemoveFromLibrary = [&] { ++removed; };
    header.onDeleteFromDisk = [&] { ++deleted; };
    header.onRenameFolder = [&] { ++folderRenames; };
    // The name equals the folder's last component, so the rename-folder button must stay hidden.
    header.setModel(EventHeaderModel::make({}, "2024-03-01_10-15-00", "/v/2024-03-01_10-15-00"));
    header.show();

    EXPECT_EQ(header.nameButton()->text(), "2024-03-01_10-15-00");
    EXPECT_TRUE(header.renameFolderButton()->isHidden());
    EXPECT_EQ(header.tagButton()->toolTip(), "Tag event");
    EXPECT_EQ(header.removeButton()->toolTip(), "Remove or delete event");

    // The tag popover: seven dots in declaration order, none on, no "Clear All".
    header.openTagPopover();
    ASSERT_TRUE(header.tagPopover()->isVisible());
    // The popover's buttons come back in the model's popover order, so index 3 is green.
    const QList<TagButton *> dots = header.popoverTagButtons();
    ASSERT_EQ(dots.size(), 7);
    EXPECT_EQ(dots[0]->tag(), EventTag::red);
    EXPECT_EQ(dots[6]->tag(), EventTag::gray);
    EXPECT_EQ(dots[3]->toolTip(), "Green");
    EXPECT_FALSE(dots[0]->isOn());
    EXPECT_TRUE(header.clearAllButton()->isHidden());
    // One click toggles once; the popover stays open and follows the model.
    dots[3]->click();
    // One click reports exactly one toggle.
    EXPECT_EQ(toggled, std::vector<EventTag>{EventTag::green});
    // The test feeds the new tag state back through setModel, as the owner of the callbacks would.
    // The popover stays open, and the same button objects caught in `dots` follow the new model.
    header.setModel(
        EventHeaderModel::make({EventTag::green}, "2024-03-01_10-15-00", "/v/2024-03-01_10-15-00"));
    EXPECT_TRUE(header.tagPopover()->isVisible());
    EXPECT_TRUE(dots[3]->isOn());
    // "Clear All" appears as soon as a tag is on. Its click reports once through onClearTags.
    EXPECT_FALSE(header.clearAllButton()->isHidden());
    header.clearAllButton()->click();
    EXPECT_EQ(cleared, 1);
    // The tick leaves the disc as it was.
    EXPECT_EQ(TagButton::render(EventTag::red, true).size(), TagButton::render(EventTag::red, false).size());
    EXPECT_NE(TagButton::render(EventTag::red, true), TagButton::render(EventTag::red, false));
    header.tagPopover()->hide();

    // The label: the symbol without tags, else one 9-point dot per tag, 3 apart.
    EXPECT_EQ(EventHeader::tagLabel({EventTag::gray, EventTag::red}, 1.0).width(), 21);
    // With no tags the label is the symbol, not an empty image.
    EXPECT_FALSE(EventHeader::tagLabel({}, 1.0).isNull());

    // The rename popover starts from the shown name; Return commits the field's text.
    header.openRenamePopover();
    ASSERT_TRUE(header.renamePopover()->isVisible());
    EXPECT_EQ(header.renameField()->text(), "2024-03-01_10-15-00");
    EXPECT_EQ(header.renameField()->placeholderText(), "Event name");
    header.renameField()->setText("Trip: day 1/2");
    // Return is sent straight to the field. The commit reports the text as typed, with ':' and '/'
    // kept. Folder-safe replacement happens only in the model's comparison.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(header.renameField(), &enter);
    EXPECT_EQ(committed, QStringList{"Trip: day 1/2"});
    EXPECT_FALSE(header.renamePopover()->isVisible());
    // Opening reports true and committing reports false.
    EXPECT_EQ(renaming, (std::vector<bool>{true, false}));
    // Cancel changes nothing.
    header.openRenamePopover();
    header.renameField()->setText("Other");
    // The popover's first QPushButton child is taken to be Cancel. No second commit must follow.
    header.renamePopover()->findChildren<QPushButton *>()[0]->click();
    EXPECT_EQ(committed.size(), 1);

    // The name now differs from the folder's last component, so the button shows. Its click only
    // calls onRenameFolder.
    header.setModel(EventHeaderModel::make({}, "Trip: day 1/2", "/v/2024-03-01_10-15-00"));
    EXPECT_FALSE(header.renameFolderButton()->isHidden());
    header.renameFolderButton()->click();
    EXPECT_EQ(folderRenames, 1);

    // The trash can holds removal only.
    QStringList items;
    // Separators are written as "-". The expected list has none, so the trash menu holds exactly
    // these two actions.
    for (QAction *action : header.removeMenu()->actions())
        items << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(items, QStringList({"Remove from Library", "Delete from Disk"}));
    // Index 1 is "Delete from Disk". It must call only the delete callback, never the remove one.
    header.removeMenu()->actions()[1]->trigger();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(removed, 0);
}

// The event menu as data: the event's commands, with the draft where a screen offers it, enabled
// once the event has moments; the button beside the count shows with both.
TEST(ViewerEventHeader, EventMenuFollowsTheModel)
{
    // Each case sets whether the name differs from the folder, whether a draft reel is offered,
    // and whether the event has moments. It then gives the menu titles expected, with "-" for
    // separators, the draft item's enabled state and the button's visibility.
    struct Case {
        const char *name;
        bool renameFolder, offered, hasMoments;
        QStringList titles;
        bool draftEnabled, buttonShown;
    } cases[] = {
        {"outside the library",
         false,
         false,
         true,
         {"Tags…", "Rename Event…", "-", "Remove from Library", "Delete from Disk"},
         false,
         false},
        {"moments not found (yet)",
         false,
         true,
         false,
         {"Tags…", "Rename Event…", "-", "Draft Reel from Moments", "-", "Remove from Library",
          "Delete from Disk"},
         false,
         false},
        {"moments, folder named otherwise",
         true,
         true,
         true,
         {"Tags…", "Rename Event…", "Rename Folder to Match Event", "-", "Draft Reel from Moments", "-",
          "Remove from Library", "Delete from Disk"},
         true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // "Trip" differs from the folder's last component, which adds "Rename Folder to Match
        // Event". The timestamp name matches it, which leaves that item out.
        EventHeaderModel m = EventHeaderModel::make({}, c.renameFolder ? "Trip" : "2024-03-01_10-15-00",
                                                    "/v/2024-03-01_10-15-00");
        // These two flags are set on the model after make, not passed to it.
        m.draftReelOffered = c.offered;
        m.hasMoments = c.hasMoments;
        QStringList titles;
        bool draftEnabled = false;
        for (const MenuNode &n : m.eventMenu()) {
            titles << (n.kind == MenuNode::Kind::separator ? QString("-") : n.title);
            // The draft item is found by its id. Without an offer there is no item, and
            // draftEnabled stays false.
            if (n.id == EventHeaderModel::draftReelId)
                draftEnabled = n.enabled;
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(draftEnabled, c.draftEnabled);
        // The button needs both an offer and moments. The second case, offered but without
        // moments, keeps it hidden.
        EXPECT_EQ(m.draftReelButtonShown(), c.buttonShown);
    }
}

// A right-click anywhere on the header opens the event menu; each item does what it names, and
// the button beside the moments count drafts the reel.
TEST(ViewerEventHeader, RightClickOpensTheEventMenuAndEveryItemRuns)
{
    EventHeader header;
    QStringList ran;
    header.onRenameFolder = [&] { ran << "rename folder"; };
    header.onDraftReelFromMoments = [&] { ran << "draft"; };
    header.onRemoveFromLibrary = [&] { ran << "remove"; };
    header.onDeleteFromDisk = [&] { ran << "delete"; };
    // "Trip" differs from the folder, so "Rename Folder to Match Event" is in the menu for the
    // clicks below.
    EventHeaderModel m = EventHeaderModel::make({}, "Trip", "/v/2024-03-01_10-15-00");
    m.momentsText = "3 moments";
    m.draftReelOffered = m.hasMoments = true;
    header.setModel(m);
    // Sized to its hint so every child has a geometry to click and right-click at.
    header.resize(header.sizeHint());
    header.show();

    // Beside the count, and pressed like any button.
    ASSERT_FALSE(header.draftReelButton()->isHidden());
    // The button must sit in the layout right after the moments label.
    EXPECT_EQ(header.layout()->indexOf(header.draftReelButton()),
              header.layout()->indexOf(header.momentsLabel()) + 1);
    EXPECT_EQ(header.draftReelButton()->toolTip(), "Draft Reel from Moments");
    user_input::click(header.draftReelButton());
    EXPECT_EQ(ran, QStringList({"draft"}));
    ran.clear();

    // Sends a mouse-reason context-menu event to the child's center. It expects the header's
    // shared event menu to open, finds the action whose object name is the item's id, clicks at
    // that action's geometry, and expects the menu to close.
    const auto rightClickAndChoose = [&](QWidget *on, const QString &id) {
        const QPoint at = on->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, on->mapToGlobal(at));
        QApplication::sendEvent(on, &event);
        QMenu *menu = header.eventMenu();
        ASSERT_TRUE(menu->isVisible());
        QAction *action = menu->findChild<QAction *>(id);
        ASSERT_NE(action, nullptr) << id.toStdString();
        user_input::click(menu, menu->actionGeometry(action).center());
        EXPECT_FALSE(menu->isVisible());
    };
    // All four are chosen from the name button, so `ran` must list them in this order.
    for (const QString &id : {EventHeaderModel::renameFolderId, EventHeaderModel::draftReelId,
                              EventHeaderModel::removeId, EventHeaderModel::deleteId})
        rightClickAndChoose(header.nameButton(), id);
    EXPECT_EQ(ran, QStringList({"rename folder", "draft", "remove", "delete"}));
    // Right-clicks on the moments label and the tag button open the same menu. Its Tags… and
    // Rename Event… items open the popovers.
    rightClickAndChoose(header.momentsLabel(), EventHeaderModel::tagsId);
    ASSERT_NE(header.tagPopover(), nullptr);
    EXPECT_TRUE(header.tagPopover()->isVisible());
    header.tagPopover()->hide();
    rightClickAndChoose(header.tagButton(), EventHeaderModel::renameId);
    ASSERT_NE(header.renamePopover(), nullptr);
    EXPECT_TRUE(header.renamePopover()->isVisible());
    header.renamePopover()->hide();

    // Without moments the button goes and the item stays, disabled.
    m.momentsText.clear();
    m.hasMoments = false;
    // Without moments the button hides, but the draft item stays in the menu, disabled.
    header.setModel(m);
    EXPECT_TRUE(header.draftReelButton()->isHidden());
    header.openEventMenu(header.mapToGlobal(QPoint(1, 1)));
    QAction *draft = header.eventMenu()->findChild<QAction *>(EventHeaderModel::draftReelId);
    ASSERT_NE(draft, nullptr);
    EXPECT_FALSE(draft->isEnabled());
    header.eventMenu()->hide();
}

// Every symbol name used by the control bar, the event header and the angle picker must be known
// to Symbols.
TEST(ViewerSymbols, EverySymbolOfTheControlBarHeaderAndPickerHasAPicture)
{
    const char *const names[] = {// control bar
                                 "play.fill", "pause.fill", "gobackward.10", "goforward.10", "scissors",
                                 "rectangle.dashed.badge.record", "camera.filters", "video.badge.plus",
                                 "trash.slash", "gauge.with.needle.fill", "chevron.left.to.line",
                                 "chevron.right.to.line", "minus.square", "plus.square", "xmark.circle",
                                 "square.and.arrow.up", "speedometer",
                                 // event header
                                 "tag", "pencil.and.outline", "trash", "xmark.bin",
                                 // angle picker
                                 "xmark.circle.fill", "plus.rectangle.on.rectangle"};
    for (const char *name : names)
        EXPECT_TRUE(Symbols::lookup(QString::fromLatin1(name))) << name;
    // Drawing the glyphs needs the icon theme's files, so the rest is skipped when a known theme
    // icon cannot be found.
    if (Symbols::themeIconFile(QStringLiteral("edit-delete")).isEmpty())
        GTEST_SKIP() << "Breeze icon theme not installed";
    for (const char *name : names)
        EXPECT_FALSE(Symbols::glyph(QString::fromLatin1(name), 18).isNull()) << name;
}

// The tag button's label is drawn again on every change of the event's tags: its symbol comes
// from the shared picture cache, not from the SVG file each time.
TEST(ViewerEventHeader, TheTagLabelIsDrawnAgainWithoutParsingItsSymbol)
{
    (void)EventHeader::tagLabel({}, 2.0);
    // The call before this line fills the cache, so the count read here excludes that first parse.
    // The ten calls that follow, with and without tags, must parse nothing.
    const quint64 before = Symbols::svgParseCount();
    for (int i = 0; i < 5; ++i) {
        (void)EventHeader::tagLabel({}, 2.0);
        (void)EventHeader::tagLabel({EventTag::red}, 2.0);
    }
    EXPECT_EQ(Symbols::svgParseCount(), before);
}

} // namespace viewer_event_header_test
