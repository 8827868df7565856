// The library window reads under a light and a dark desktop palette: every text and glyph of an
// event row (the reason and category chips, the place, the badges and moments, the note, the
// row's buttons and the day's header), selected or not, and the sidebar's secondary texts and
// coloured controls stand 4.5:1 from what they are drawn on, measured in the real window's
// pixels; and the search strip opens its field wherever it is clicked.

#include "ScriptedChooser.h"
#include "library/LibraryTestBed.h"
#include "sample/DesktopPalettes.h"
#include "sample/SampleFootage.h"
#include "support/DriveEvent.h"
#include "support/DesktopPaletteScope.h"
#include "support/InkContrast.h"
#include "support/UserInput.h"
#include "support/WindowWait.h"
#include "ui/common/SelectionInk.h"
#include "ui/library/ContentView.h"
#include "ui/library/EventListModel.h"
#include "ui/library/EventListView.h"
#include "ui/library/EventRowDelegate.h"
#include "ui/library/LibrarySidebar.h"
#include "ui/library/LibraryWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace library_readability_test
{

namespace
{
using window_test::waitUntil;

const QDateTime kDay(QDate(2024, 5, 1), QTime(12, 30, 45));

QString writeEvent(const QString &parent, const QDateTime &start, sample::DriveKind drive,
                   const QString &reason)
{
    sample::EventSpec spec = driveEventSpec(drive, start);
    spec.reason = reason;
    QString error;
    const QString folder = sample::writeEvent(parent, spec, &error);
    EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
    return folder;
}

// The library window, in a desktop palette handed to the application as the desktop does (with
// the selection's text kept readable, as the program starts), over a saved event (manually
// saved, with moments), a sentry event and a recent one, its rows listed with their details and
// moments.
struct ShownLibrary {
    desktop_palette::Scope palette;
    SelectionInk selectionInk;
    LibraryTestBed bed;
    ScriptedChooser chooser;
    std::unique_ptr<ContentView> view;

    explicit ShownLibrary(sample::DesktopPalette which) : palette(which)
    {
        writeEvent(bed.root + "/lib/SavedClips", kDay, sample::DriveKind::moments,
                   "user_interaction_dashcam_panel_save");
        writeEvent(bed.root + "/lib/SentryClips", kDay.addSecs(3600), sample::DriveKind::ordinary,
                   "sentry_aware_object_detection");
        writeEvent(bed.root + "/lib/RecentClips", kDay.addSecs(7200), sample::DriveKind::ordinary,
                   "user_interaction_dashcam_panel_save");
        bed.momentExecutor = [](MomentIndex::Work work, MomentIndex::Done done) { done(work()); };
        LibraryViewModel &model = bed.makeModel();
        view = std::make_unique<ContentView>(model, *bed.defaults, bed.undo, chooser);
        view->resize(900, 600);
        view->show();
        model.importFolders({bed.root + "/lib"});
    }

    LibraryWindowController &controller() { return view->controller(); }
    EventListView &list() { return *view->findChild<EventListView *>(); }
    LibrarySidebar &sidebar() { return *view->findChild<LibrarySidebar *>(); }

    bool loaded()
    {
        LibraryViewModel &model = *bed.model;
        return waitUntil([&] {
            if (!model.isLoaded() || model.clips().size() != 3 || model.momentIndex().isWorking())
                return false;
            for (const ClipModel &clip : model.clips())
                if (!model.eventMetadata(clip))
                    return false;
            return true;
        });
    }
};

// The bounding box of the coloured pixels (a channel 20 or more from another) in `rect`: a chip
// or badge among grey text.
QRect colouredBox(const QImage &image, const QRect &rect)
{
    QRect box;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) >= 20)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

const char *nameOf(sample::DesktopPalette palette)
{
    return palette == sample::DesktopPalette::light ? "light" : "dark";
}

// Measures every text and glyph of the rows the list shows; counts what it measured into
// `measured`.
void expectRowsRead(EventListView &list, const QString &shotName, int &measured)
{
    EventRowDelegate &rows = list.rowDelegate();
    QWidget &viewport = *list.viewport();
    window_test::pumpFor(100); // the list lays its rows out
    if (const QString dir = qEnvironmentVariable("VP_SHOT_DIR"); !dir.isEmpty())
        ink_contrast::render(viewport, viewport.rect(), 2).save(dir + "/library-rows-" + shotName + ".png");
    auto expectReads = [&](const QString &what, const QRect &rect) {
        const ink_contrast::Reading r = ink_contrast::read(viewport, rect);
        EXPECT_GE(r.ratio, contrast::kText) << what.toStdString() << ": " << r;
        ++measured;
    };
    // A chip or badge among grey text: measured in the box of its coloured pixels less its round
    // ends (where the row shows through); returns the box in the viewport's coordinates.
    auto expectChipReads = [&](const QString &what, const QRect &line) {
        const QImage image = ink_contrast::render(viewport, line);
        const QRect box = colouredBox(image, image.rect());
        EXPECT_FALSE(box.isEmpty()) << what.toStdString() << " is not there";
        const ink_contrast::Reading r =
            ink_contrast::measure(image, box.adjusted(box.height() / 2, 0, -box.height() / 2, 0));
        EXPECT_GE(r.ratio, contrast::kText) << what.toStdString() << ": " << r;
        ++measured;
        const double scale = ink_contrast::kScale;
        return QRect(line.left() + int(box.left() / scale), line.top() + int(box.top() / scale),
                     int(box.width() / scale), int(box.height() / scale));
    };
    for (int row = 0; row < list.rows().rowCount(); ++row) {
        const QRect rowRect = list.visualRect(list.rows().index(row));
        if (list.rows().kind(row) == EventListModel::RowKind::header) {
            expectReads("the day's header", rowRect.adjusted(12, 4, -12, 0));
            continue;
        }
        const ClipModel clip = *list.rows().event(row);
        const QString name = clip.name + ": ";
        const EventRowLayout l = rows.layoutFor(rowRect, clip, list.font());
        expectReads(name + "the tag button", l.tagButton);
        expectReads(name + "the rename button", l.renameButton);
        expectReads(name + "the trash button", l.trashButton);
        expectChipReads(name + "the category badge", l.title);
        const QRect chip = expectChipReads(name + "the reason chip", l.details);
        expectReads(name + "the place", QRect(l.details.left(), l.details.top(),
                                              chip.left() - 4 - l.details.left(), l.details.height()));
        for (const auto &item :
             rows.badgeItems(l.badges, clip, false, EventRowDelegate::caption2Font(list.font()),
                             QColor(Qt::black), ink_contrast::kScale)) {
            if (item.kind == EventRowDelegate::BadgeItem::Kind::label) {
                // The glyph and its text, each on its own.
                expectReads(name + item.help + " (glyph)",
                            QRect(item.rect.topLeft(), QSize(item.pointSize, item.rect.height())));
                expectReads(name + item.help + " (text)", item.rect.adjusted(item.pointSize + 2, 0, 0, 0));
            } else {
                expectReads(name + item.help, item.rect);
            }
        }
        expectReads(name + "the note's placeholder", l.note);
    }
}

} // namespace

class LibraryReadability : public ::testing::TestWithParam<sample::DesktopPalette>
{
};

TEST_P(LibraryReadability, EveryTextAndGlyphOfTheRowsReads)
{
    ShownLibrary lib(GetParam());
    ASSERT_TRUE(lib.loaded());
    EventListView &list = lib.list();
    const QString palette = QString::fromLatin1(nameOf(GetParam()));
    int measured = 0;
    ASSERT_TRUE(waitUntil([&] { return list.rows().rowCount() == 3; }, 5000))
        << "a day's header, the saved and the sentry event; not " << list.rows().rowCount() << " rows";
    expectRowsRead(list, "all-" + palette, measured);

    // The recent event, under its own tab, chosen as the user does.
    auto *recent = lib.view->findChild<QAbstractButton *>("tab-Recent");
    ASSERT_NE(recent, nullptr);
    user_input::click(recent);
    ASSERT_TRUE(waitUntil([&] { return list.rows().rowCount() == 2; }, 5000))
        << "a day's header and the recent event; not " << list.rows().rowCount() << " rows";
    expectRowsRead(list, "recent-" + palette, measured);
    EXPECT_GT(measured, 30);
}

TEST_P(LibraryReadability, TheSidebarsSecondaryTextsAndColouredControlsRead)
{
    ShownLibrary lib(GetParam());
    ASSERT_TRUE(lib.loaded());
    LibrarySidebar &sidebar = lib.sidebar();
    auto expectReads = [&](const char *what, QWidget &widget) {
        ASSERT_TRUE(widget.isVisible()) << what;
        // Drawn in the window, over what the widget lies on.
        const ink_contrast::Reading r =
            ink_contrast::read(*lib.view, QRect(widget.mapTo(lib.view.get(), QPoint()), widget.size()));
        EXPECT_GE(r.ratio, contrast::kText) << what << ": " << r;
    };
    // The recent event is unseen: its count stands over the tabs.
    expectReads("the unseen count", sidebar.unseenBadge());

    // Two events selected: the batch bar says so and offers to delete them.
    QSet<QString> two;
    for (const ClipModel &clip : lib.controller().orderedEvents())
        two.insert(clip.id);
    ASSERT_EQ(two.size(), 2);
    lib.controller().setSelectedClipIDs(two);
    ASSERT_TRUE(waitUntil([&] { return sidebar.batchBar().isVisible(); }));
    window_test::pumpFor(50);
    QLabel *caption = nullptr;
    QPushButton *remove = nullptr;
    for (QLabel *label : sidebar.batchBar().findChildren<QLabel *>())
        caption = label;
    for (QPushButton *button : sidebar.batchBar().findChildren<QPushButton *>())
        if (button->text() == "Delete from Disk")
            remove = button;
    ASSERT_TRUE(caption && remove);
    expectReads("the batch bar's caption", *caption);
    expectReads("Delete from Disk", *remove);

    // The search field's placeholder.
    lib.controller().expandSearch();
    ASSERT_TRUE(waitUntil([&] { return sidebar.searchField().isVisible(); }));
    expectReads("the search field's placeholder", sidebar.searchField());
}

// The desktop's selection colour with its text: Breeze Dark pairs #fcfcfc with #3daee9 (2.5:1),
// Fusion white with #308cc6 (3.7:1). A row the user selects draws its texts and glyphs 4.5:1
// from the selection all the same.
TEST_P(LibraryReadability, ASelectedRowsTextsAndGlyphsReadOnTheSelection)
{
    ShownLibrary lib(GetParam());
    ASSERT_TRUE(lib.loaded());
    EventListView &list = lib.list();
    ASSERT_TRUE(waitUntil([&] { return list.rows().rowCount() == 3; }, 5000));
    // The saved event: its row has a reason chip and moments.
    int row = 0;
    while (row < list.rows().rowCount() &&
           !(list.rows().event(row) && list.rows().event(row)->id.contains("/SavedClips/")))
        ++row;
    ASSERT_TRUE(list.rows().event(row));
    const ClipModel clip = *list.rows().event(row);
    const QRect rowRect = list.visualRect(list.rows().index(row));
    const EventRowLayout l = list.rowDelegate().layoutFor(rowRect, clip, list.font());

    // Clicked, as the user does.
    user_input::click(list.viewport(), l.title.center());
    ASSERT_TRUE(
        waitUntil([&] { return lib.controller().selectedClipIDs() == QSet<QString>{clip.id}; }, 5000));
    window_test::pumpFor(50);
    QWidget &viewport = *list.viewport();
    if (const QString dir = qEnvironmentVariable("VP_SHOT_DIR"); !dir.isEmpty())
        ink_contrast::render(viewport, viewport.rect(), 2)
            .save(dir + "/library-selected-" + nameOf(GetParam()) + ".png");
    const QColor highlight = list.palette().color(QPalette::Active, QPalette::Highlight);
    struct Part {
        const char *what;
        QRect rect;
    } parts[] = {
        {"the name", QRect(l.title.topLeft(), QSize(60, l.title.height()))},
        {"the place and the reason", l.details},
        {"the moments", l.badges},
        {"the note's placeholder", l.note},
        {"the tag button", l.tagButton},
        {"the rename button", l.renameButton},
        {"the trash button", l.trashButton},
    };
    double lowest = 21;
    for (const Part &part : parts) {
        const ink_contrast::Reading r = ink_contrast::read(viewport, part.rect);
        EXPECT_EQ(r.surface, highlight) << part.what << " is on the selection";
        EXPECT_GE(r.ratio, contrast::kText) << part.what << ": " << r;
        lowest = std::min(lowest, r.ratio);
    }
    std::cout << "[ readable ] library-selected-" << nameOf(GetParam()) << ": the lowest " << lowest << ":1"
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Palettes, LibraryReadability,
                         ::testing::Values(sample::DesktopPalette::light, sample::DesktopPalette::dark),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

TEST(LibrarySearchStrip, AClickAnywhereOnTheStripOpensTheFieldWithTheKeyboardInIt)
{
    ShownLibrary lib(sample::DesktopPalette::light);
    ASSERT_TRUE(lib.loaded());
    QWidget *strip = lib.view->findChild<QWidget *>("searchStrip");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->isVisible());
    QLineEdit &field = lib.sidebar().searchField();
    EXPECT_FALSE(field.isVisible());

    // Far to the right of the magnifier, on the strip itself.
    const auto *magnifier = strip->findChild<QToolButton *>();
    ASSERT_NE(magnifier, nullptr);
    const QPoint at(strip->width() * 3 / 4, strip->height() / 2);
    ASSERT_FALSE(magnifier->geometry().contains(at));
    ASSERT_EQ(strip->childAt(at), nullptr);
    // The user's window is the active one when they click in it (headless, nothing makes it so).
    QApplication::setActiveWindow(strip->window());
    ASSERT_TRUE(waitUntil([&] { return strip->window()->isActiveWindow(); }));
    user_input::click(strip, at);

    EXPECT_TRUE(lib.controller().isSearchExpanded());
    EXPECT_TRUE(field.isVisible());
    EXPECT_FALSE(strip->isVisible());
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &field; }))
        << "the keyboard is in the field";
    user_input::type(&field, "Spring");
    EXPECT_EQ(lib.controller().eventSearchText(), "Spring");

    // Another button than the left one does not open it.
    lib.controller().clearSearch();
    ASSERT_TRUE(strip->isVisible());
    user_input::click(strip, at, Qt::RightButton);
    EXPECT_FALSE(lib.controller().isSearchExpanded());
}

// The window closed with the keyboard in the search field: the field's losing the focus, which
// the controller hears of, comes while the controller still exists (a sanitizer build reads any
// use of it after it went).
TEST(LibrarySearchStrip, TheWindowGoesWithTheKeyboardInTheSearchField)
{
    ShownLibrary lib(sample::DesktopPalette::light);
    ASSERT_TRUE(lib.loaded());
    QApplication::setActiveWindow(lib.view.get());
    ASSERT_TRUE(waitUntil([&] { return lib.view->isActiveWindow(); }));
    lib.controller().expandSearch();
    QLineEdit &field = lib.sidebar().searchField();
    ASSERT_TRUE(waitUntil([&] { return field.isVisible(); }));
    field.setFocus();
    ASSERT_TRUE(waitUntil([&] { return field.hasFocus(); }));
    lib.view.reset();
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

} // namespace library_readability_test
