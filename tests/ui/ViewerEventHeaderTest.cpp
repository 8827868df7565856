// The event header: its decisions as data, and the widget's popovers and menu.
#include "platform/drawing/Symbols.h"
#include "ui/viewer/EventHeader.h"
#include "ui/viewer/EventHeaderModel.h"
#include "ui/viewer/TagButton.h"
#include "ui/viewer/ViewerEventLibrary.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace viewer_event_header_test
{

TEST(ViewerEventHeader, LabelDotsPopoverAndRenameButton)
{
    using T = EventTag;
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
        EXPECT_EQ(m.clearAllShown, !c.tags.isEmpty());
        ASSERT_EQ(m.popoverTags.size(), 7u);
        const std::vector<EventTag> order{T::red,  T::orange, T::yellow, T::green,
                                          T::blue, T::purple, T::gray};
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(m.popoverTags[i].first, order[i]);
            EXPECT_EQ(m.popoverTags[i].second, c.tags.contains(order[i]));
        }
    }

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
    for (const Rename &r : renames)
        EXPECT_EQ(EventHeaderModel::make({}, r.name, r.folder).renameFolderShown, r.shown) << r.name;

    EXPECT_EQ(EventHeaderModel::committedName("  Trip \n", "/v/2024-03-01_10-15-00"), "Trip");
    EXPECT_EQ(EventHeaderModel::committedName(" \t\n", "/v/2024-03-01_10-15-00/"), "2024-03-01_10-15-00");
}

TEST(ViewerEventHeader, CurrentClipByIdentifierThenFolderThenInitial)
{
    ClipModel initial;
    initial.id = "/v/SavedClips/A";
    initial.folderURL = "/v/SavedClips/A";
    initial.name = "A";
    ClipModel renamed = initial;
    renamed.folderURL = "/v/SavedClips/Trip";
    renamed.name = "Trip";
    ClipModel other;
    other.id = "/v/SavedClips/B";
    other.folderURL = "/v/SavedClips/B";
    other.name = "B";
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

TEST(ViewerEventHeader, PopoversToggleOnceAndRenameReportsItsText)
{
    EventHeader header;
    std::vector<EventTag> toggled;
    int cleared = 0;
    QStringList committed;
    std::vector<bool> renaming;
    int removed = 0, deleted = 0, folderRenames = 0;
    header.onToggleTag = [&](EventTag t) { toggled.push_back(t); };
    header.onClearTags = [&] { ++cleared; };
    header.onCommitRename = [&](const QString &s) { committed << s; };
    header.onRenamingChanged = [&](bool open) { renaming.push_back(open); };
    header.onRemoveFromLibrary = [&] { ++removed; };
    header.onDeleteFromDisk = [&] { ++deleted; };
    header.onRenameFolder = [&] { ++folderRenames; };
    header.setModel(EventHeaderModel::make({}, "2024-03-01_10-15-00", "/v/2024-03-01_10-15-00"));
    header.show();

    EXPECT_EQ(header.nameButton()->text(), "2024-03-01_10-15-00");
    EXPECT_TRUE(header.renameFolderButton()->isHidden());
    EXPECT_EQ(header.tagButton()->toolTip(), "Tag event");
    EXPECT_EQ(header.removeButton()->toolTip(), "Remove or delete event");

    // The tag popover: seven dots in declaration order, none on, no "Clear All".
    header.openTagPopover();
    ASSERT_TRUE(header.tagPopover()->isVisible());
    const QList<TagButton *> dots = header.popoverTagButtons();
    ASSERT_EQ(dots.size(), 7);
    EXPECT_EQ(dots[0]->tag(), EventTag::red);
    EXPECT_EQ(dots[6]->tag(), EventTag::gray);
    EXPECT_EQ(dots[3]->toolTip(), "Green");
    EXPECT_FALSE(dots[0]->isOn());
    EXPECT_TRUE(header.clearAllButton()->isHidden());
    // One click toggles once; the popover stays open and follows the model.
    dots[3]->click();
    EXPECT_EQ(toggled, std::vector<EventTag>{EventTag::green});
    header.setModel(
        EventHeaderModel::make({EventTag::green}, "2024-03-01_10-15-00", "/v/2024-03-01_10-15-00"));
    EXPECT_TRUE(header.tagPopover()->isVisible());
    EXPECT_TRUE(dots[3]->isOn());
    EXPECT_FALSE(header.clearAllButton()->isHidden());
    header.clearAllButton()->click();
    EXPECT_EQ(cleared, 1);
    // The tick leaves the disc as it was.
    EXPECT_EQ(TagButton::render(EventTag::red, true).size(), TagButton::render(EventTag::red, false).size());
    EXPECT_NE(TagButton::render(EventTag::red, true), TagButton::render(EventTag::red, false));
    header.tagPopover()->hide();

    // The label: the symbol without tags, else one 9-point dot per tag, 3 apart.
    EXPECT_EQ(EventHeader::tagLabel({EventTag::gray, EventTag::red}, 1.0).width(), 21);
    EXPECT_FALSE(EventHeader::tagLabel({}, 1.0).isNull());

    // The rename popover starts from the shown name; Return commits the field's text.
    header.openRenamePopover();
    ASSERT_TRUE(header.renamePopover()->isVisible());
    EXPECT_EQ(header.renameField()->text(), "2024-03-01_10-15-00");
    EXPECT_EQ(header.renameField()->placeholderText(), "Event name");
    header.renameField()->setText("Trip: day 1/2");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(header.renameField(), &enter);
    EXPECT_EQ(committed, QStringList{"Trip: day 1/2"});
    EXPECT_FALSE(header.renamePopover()->isVisible());
    EXPECT_EQ(renaming, (std::vector<bool>{true, false}));
    // Cancel changes nothing.
    header.openRenamePopover();
    header.renameField()->setText("Other");
    header.renamePopover()->findChildren<QPushButton *>()[0]->click();
    EXPECT_EQ(committed.size(), 1);

    header.setModel(EventHeaderModel::make({}, "Trip: day 1/2", "/v/2024-03-01_10-15-00"));
    EXPECT_FALSE(header.renameFolderButton()->isHidden());
    header.renameFolderButton()->click();
    EXPECT_EQ(folderRenames, 1);

    // The menu as it opens: the draft item only where a screen offers it (a viewer in the library).
    const auto shownItems = [&] {
        emit header.removeMenu()->aboutToShow();
        QList<QAction *> shown;
        for (QAction *action : header.removeMenu()->actions())
            if (action->isVisible() && !action->isSeparator())
                shown << action;
        return shown;
    };
    QList<QAction *> items = shownItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Remove from Library");
    EXPECT_EQ(items[1]->text(), "Delete from Disk");
    items[1]->trigger();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(removed, 0);
    int drafts = 0;
    header.onDraftReelFromMoments = [&] { ++drafts; };
    items = shownItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Draft Reel from Moments");
    items[0]->trigger();
    EXPECT_EQ(drafts, 1);
}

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
    const quint64 before = Symbols::svgParseCount();
    for (int i = 0; i < 5; ++i) {
        (void)EventHeader::tagLabel({}, 2.0);
        (void)EventHeader::tagLabel({EventTag::red}, 2.0);
    }
    EXPECT_EQ(Symbols::svgParseCount(), before);
}

} // namespace viewer_event_header_test
