// The help texts of the painted rows: event rows and highlight reel rows answer tool-tip events
// from the areas they are painted in.

#include "ScriptedChooser.h"
#include "highlights/CompilationStore.h"
#include "library/LibraryTestBed.h"
#include "ui/library/EventListModel.h"
#include "ui/library/EventListView.h"
#include "ui/library/EventRowDelegate.h"
#include "ui/library/HighlightReelList.h"
#include "ui/library/HighlightReelRows.h"
#include "ui/library/LibraryWindowController.h"

#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdlib>

namespace library_help_texts_test
{

namespace
{
// The help texts met walking along a line from left to right, each once per stretch.
QStringList helpAlong(const EventRowDelegate &delegate, const QRect &row, const ClipModel &clip,
                      const QRect &line, const QFont &font)
{
    // Samples every x of the line at its vertical centre with a scale of 1.0. A text is recorded
    // only when it differs from the previous sample and is not empty. A text met in two stretches
    // split by a gap therefore appears twice, and a line with no help gives an empty list.
    QStringList seen;
    QString last;
    for (int x = line.left(); x <= line.right(); ++x) {
        const QString help = delegate.helpText(row, clip, QPoint(x, line.center().y()), font, 1.0);
        if (help != last && !help.isEmpty())
            seen << help;
        last = help;
    }
    return seen;
}

QString toolTipAt(QAbstractItemView *view, const QPoint &at)
{
    // Hides any tip left from an earlier call, so a stale tip cannot be taken for this point's
    // answer.
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    // Delivers the tool-tip event to the viewport with both local and global positions, as the
    // desktop would. An area with no help leaves no tip visible, and the function returns an empty
    // string.
    QApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}
} // namespace

TEST(LibraryHelpTexts, EventRowsAnswerFromTheirPaintedAreas)
{
    LibraryTestBed bed;
    const QString fresh = LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-01_10-00-00");
    const QString opened = LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-02_10-00-00");
    const QString plain = LibraryTestBed::makeEvent(bed.root + "/lib/SavedClips/2024-05-03_10-00-00");
    // This event sits on the default attached drive. The one on "OTHER" can only be written after
    // that drive is attached.
    const QString attached =
        LibraryTestBed::makeEvent(bed.drive() + "/TeslaCam/SavedClips/2024-05-04_10-00-00");
    bed.attach("OTHER");
    const QString unplugged =
        LibraryTestBed::makeEvent(bed.drive("OTHER") + "/TeslaCam/SavedClips/2024-05-05_10-00-00");
    LibraryViewModel &model = bed.makeModel();
    // All three sources are imported before "OTHER" is detached, so its event is known to the
    // library but unplugged.
    model.importFolders({bed.root + "/lib", bed.drive(), bed.drive("OTHER")});
    model.markOpened(bed.listed(opened));
    model.markOpened(bed.listed(plain));
    // Marked opened and then unopened, this event ends as neither new nor opened, so its indicator
    // has no help.
    model.markUnopened(plain);
    bed.detach("OTHER");
    // Only the fresh event gets a duration (3725 s), a size (1,500,000,000 bytes) and all six edit
    // badges. This is what gives its badges line every statistics text.
    model.storeRowCache(LibraryViewModel::DurationCache{{fresh, 3725.0}});
    model.storeRowCache(LibraryViewModel::SizeCache{{fresh, 1500000000}});
    model.storeRowCache(LibraryViewModel::EditBadgeCache{{fresh, {true, true, true, true, true, true}}});

    ScriptedChooser chooser;
    LibraryWindowController controller(model, *bed.defaults, chooser);
    EventListView list(controller);
    EventRowDelegate &delegate = list.rowDelegate();
    const QFont font;
    const QRect row(0, 0, 900, EventRowLayout::rowHeight(delegate.metrics(font)));
    // Copies the listed clip and overrides only its offline and moved flags. The model is left
    // untouched, so cases cannot affect one another.
    auto with = [&](const QString &folder, bool offline, bool moved) {
        ClipModel clip = bed.listed(folder);
        clip.isOffline = offline;
        clip.isMoved = moved;
        return clip;
    };
    const QString durationHelp = "Approximate event duration";
    const QString sizeHelp = "Disk space used by this event";
    const QStringList editHelp = {"Camera angle or cut edited", "In/out trim points set",
                                  "License plate blur marked",  "LUT color grade applied",
                                  "Contains replay segment",    "Audio track configured"};

    // Chooses which rectangle of the row's layout a case walks along.
    enum class Area { tag, rename, trash, indicator, thumbnail, title, badges };
    struct Case {
        const char *name;
        ClipModel clip;
        Area area;
        // In the badges line, a case with an unplugged drive and offline set expects only the
        // not-found text, because offline takes precedence over the drive notice.
        QStringList expected; // for the badges line: every text met from left to right
    };
    const Case cases[] = {
        {"tag button", with(fresh, false, false), Area::tag, {"Tag event"}},
        {"rename button", with(fresh, false, false), Area::rename, {"Rename event"}},
        {"trash menu", with(fresh, false, false), Area::trash, {"Remove or delete event"}},
        {"new import", with(fresh, false, false), Area::indicator, {"Newly imported"}},
        {"opened", with(opened, false, false), Area::indicator, {"Mark as unopened"}},
        {"neither new nor opened", with(plain, false, false), Area::indicator, {}},
        {"thumbnail", with(fresh, false, false), Area::thumbnail, {}},
        {"title", with(fresh, false, false), Area::title, {}},
        {"every badge, offline and moved", with(fresh, true, true), Area::badges,
         QStringList{durationHelp, sizeHelp} + editHelp +
             QStringList{"Event folder not found — right-click to relink",
                         "Event moved in the file manager — click Auto-Relink to restore"}},
        {"statistics only", with(fresh, false, false), Area::badges,
         QStringList{durationHelp, sizeHelp} + editHelp},
        {"on a drive that is attached, relinked",
         with(attached, false, true),
         Area::badges,
         {"Stored on external drive — keep drive connected to play",
          "Event was auto-relinked to a new location"}},
        {"on a drive that was unplugged",
         with(unplugged, false, false),
         Area::badges,
         {"Drive disconnected — reconnect to play"}},
        {"offline wins over the drive",
         with(unplugged, true, false),
         Area::badges,
         {"Event folder not found — right-click to relink"}},
        {"nothing to show", with(plain, false, false), Area::badges, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The layout is computed per case because it depends on the clip being painted.
        const EventRowLayout l = delegate.layoutFor(row, c.clip, font);
        QRect area;
        switch (c.area) {
        case Area::tag:
            area = l.tagButton;
            break;
        case Area::rename:
            area = l.renameButton;
            break;
        case Area::trash:
            area = l.trashButton;
            break;
        case Area::indicator:
            area = l.indicator;
            break;
        case Area::thumbnail:
            area = l.thumbnail;
            break;
        case Area::title:
            area = l.title;
            break;
        case Area::badges:
            area = l.badges;
            break;
        }
        EXPECT_EQ(helpAlong(delegate, row, c.clip, area, font), c.expected);
    }

    // Through the list as the user meets it: a tool-tip event over a row's button.
    list.resize(900, 500);
    list.show();
    QApplication::processEvents();
    // Tool tips are asked of the first row in the controller's order, at the centre of each
    // button's part rectangle.
    const ClipModel first = controller.orderedEvents().first();
    EXPECT_EQ(toolTipAt(&list, list.partRect(first.id, int(EventRowLayout::Part::tagButton)).center()),
              "Tag event");
    EXPECT_EQ(toolTipAt(&list, list.partRect(first.id, int(EventRowLayout::Part::trashButton)).center()),
              "Remove or delete event");
}

TEST(LibraryHelpTexts, ReelRowsAnswerFromTheirButtonsAndHangPopoversFromThem)
{
    QTemporaryDir dir;
    // The store lives in a temporary directory so each run starts with exactly the two reels
    // created here.
    CompilationStore store(dir.filePath("compilations.json"));
    store.createCompilation("older");
    store.createCompilation("newer");
    HighlightReelList reels(store);
    reels.resize(360, 400);
    reels.show();
    QApplication::processEvents();
    QListView *view = reels.listView();
    // Rebuilds row layouts the way the list paints them, from the row's visual rectangle and
    // whether that reel in the store has tags. The store is indexed by row number, so rows are
    // assumed to follow store order.
    auto buttonsOf = [&](int row) {
        const QModelIndex index = view->model()->index(row, 0);
        return highlightreelrows::rowLayout(view->visualRect(index),
                                            !store.compilations()[size_t(row)].tags.isEmpty(), 80);
    };

    using highlightreelrows::Hit;
    const struct {
        Hit button;
        const char *help;
    } cases[] = {{Hit::tag, "Tag highlight reel"},
                 {Hit::rename, "Rename highlight reel"},
                 {Hit::remove, "Delete highlight reel"}};
    const auto layout = buttonsOf(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.help);
        EXPECT_EQ(toolTipAt(view, highlightreelrows::buttonRect(layout, c.button).center()), c.help);
    }
    // The rest of the row (name, summary, note) has none.
    for (const QRect &area : {layout.name, layout.summary, layout.notes, layout.icon})
        EXPECT_EQ(highlightreelrows::helpText(highlightreelrows::hitTest(layout, area.center())), "");

    // A click on the second row's buttons opens the popover just below the button clicked.
    auto click = [&](const QPoint &at) {
        // A press with the left button held, followed by a release with no buttons held, both sent
        // to the viewport at the same point.
        const QPointF global = view->viewport()->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                            {});
        QApplication::sendEvent(view->viewport(), &release);
    };
    const auto second = buttonsOf(1);
    // Hangs just below the button (the window system may shift a popup by its frame).
    auto expectBelow = [&](QFrame *popover, const QRect &button) -> QPoint {
        EXPECT_TRUE(popover);
        if (!popover)
            return {};
        // The expected anchor is 4 pixels below the button's bottom-left corner, in global
        // coordinates. Up to 3 pixels of offset either way is accepted for window frames.
        const QPoint anchor = view->viewport()->mapToGlobal(button.bottomLeft() + QPoint(0, 4));
        const QPoint offset = popover->frameGeometry().topLeft() - anchor;
        EXPECT_LE(std::abs(offset.x()), 3) << offset.x();
        EXPECT_LE(std::abs(offset.y()), 3) << offset.y();
        return popover->frameGeometry().topLeft();
    };
    click(second.tagButton.center());
    // A click on row 1's tag button targets the store's second reel, so a hit on the wrong row
    // would show up as the wrong id.
    EXPECT_EQ(reels.compilationTaggingID(), store.compilations()[1].id);
    const QPoint tagAt = expectBelow(reels.tagPopover(), second.tagButton);
    // The tag popover is closed before the rename click, so only one popover is open at a time.
    reels.closeTagPopover();
    click(second.renameButton.center());
    EXPECT_EQ(reels.compilationRenamingID(), store.compilations()[1].id);
    const QPoint renameAt = expectBelow(reels.renamePopover(), second.renameButton);
    // The horizontal gap between the two popovers equals the gap between their buttons. This shows
    // each popover hangs from its own button rather than from a fixed point.
    EXPECT_EQ(renameAt.x() - tagAt.x(), second.renameButton.left() - second.tagButton.left());
    // Cancelling closes the rename popover without renaming, so the store keeps both reels' names.
    reels.cancelRename();
}

} // namespace library_help_texts_test
