// The sheets of the real viewer window over generated footage fit a 1280 × 800 window: the export
// sheet scrolls its options between the range strip and its buttons, and the Trash dialog keeps
// its footer in view.
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/common/SheetFit.h"
#include "ui/export/ExportDialogView.h"
#include "ui/export/ViewerExportHost.h"
#include "ui/viewer/TrashClipsDialogView.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace viewer_sheets_fit_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;

// Three minutes of two seconds.
struct Fixture : viewer_window_test::GeneratedEvent {
    Fixture() : GeneratedEvent(QTime(9, 0, 0), 3, 2) {}
};

// The part of `child` that shows inside `sheet` (its own rectangle, clipped by every ancestor).
QRect shownPart(const QWidget *child, const QWidget *sheet)
{
    QRect r(QPoint(0, 0), child->size());
    for (const QWidget *w = child; w && w != sheet; w = w->parentWidget()) {
        r = r.intersected(QRect(QPoint(0, 0), w->size()));
        r.translate(w->pos());
    }
    return r.intersected(QRect(QPoint(0, 0), sheet->size()));
}

bool wholeInside(const QWidget *child, const QWidget *sheet)
{
    return child->isVisible() && shownPart(child, sheet).size() == child->size();
}

// Where the style draws the scroll bar's thumb (the rectangle a press must hit to drag it).
QRect thumbOf(const QScrollBar *bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

// How far the rows [from, to] of the scroll bar, as drawn in the sheet, stand out from the
// sheet's background: the mean grey difference over the middle of the bar's width.
double standOut(const QImage &drawn, const QScrollBar *bar, const QWidget *sheet, int from, int to)
{
    const QPoint origin = bar->mapTo(sheet, QPoint(0, 0));
    const int background = qGray(sheet->palette().color(QPalette::Window).rgb());
    double sum = 0;
    int count = 0;
    for (int y = std::max(from, 0); y <= std::min(to, bar->height() - 1); ++y)
        for (int x = bar->width() * 3 / 10; x < bar->width() * 7 / 10; ++x) {
            sum += std::abs(qGray(drawn.pixel(origin.x() + x, origin.y() + y)) - background);
            ++count;
        }
    return count ? sum / count : 0;
}

// Opens the export sheet the way the user does, from the control bar of `window` at 1280 x 800.
void openExportSheet(ViewerWindow &window, ViewerExportHost *&host, ExportDialogView *&sheet)
{
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerView &view = *window.view();
    view.controlBar()->button(ViewerControlBar::Command::exportEvent)->click();
    host = view.findChild<ViewerExportHost *>();
    ASSERT_TRUE(host);
    sheet = host->dialog();
    ASSERT_TRUE(sheet);
    pumpFor(50);
    ASSERT_TRUE(sheet->isVisible());
}

} // namespace

// A popover, panel or tip window is moved in from the screen edges it would cross.
TEST(ViewerSheetsFit, PopupsKeepInsideTheScreen)
{
    const QRect area(0, 0, 1280, 776);
    struct Case {
        const char *what;
        QRect wanted;
        QPoint at;
    } cases[] = {
        {"inside stays", QRect(100, 100, 300, 200), QPoint(100, 100)},
        {"past the right edge", QRect(1044, 90, 300, 160), QPoint(980, 90)},
        {"past the bottom", QRect(20, 700, 240, 180), QPoint(20, 596)},
        {"past the left and top", QRect(-40, -10, 200, 100), QPoint(0, 0)},
        {"wider than the screen: at its left edge", QRect(300, 10, 1400, 100), QPoint(0, 10)},
        {"exactly at the edge", QRect(980, 616, 300, 160), QPoint(980, 616)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sheetfit::keepInside(c.wanted, area), c.at) << c.what;
    // A second screen to the right: its own area.
    EXPECT_EQ(sheetfit::keepInside(QRect(3000, 50, 300, 100), QRect(1280, 0, 1920, 1080)), QPoint(2900, 50));
}

TEST(ViewerSheetsFit, ExportSheetFitsA1280x800WindowAndScrollsItsOptions)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ViewerExportHost *host = nullptr;
    ExportDialogView *sheet = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExportSheet(window, host, sheet));
    const QSize room = sheetfit::room(&window);
    EXPECT_LE(room.height(), 800);
    EXPECT_LE(sheet->height(), room.height());
    EXPECT_LE(sheet->width(), room.width());
    // Cancel and Export always show; the last option is reached by scrolling.
    EXPECT_TRUE(wholeInside(sheet->cancelButton(), sheet));
    EXPECT_TRUE(wholeInside(sheet->exportButton(), sheet));
    QCheckBox *last = sheet->switchNamed("Bake LUT into export");
    ASSERT_TRUE(last);
    sheet->optionsScrollArea()->ensureWidgetVisible(last);
    pumpFor(20);
    EXPECT_TRUE(wholeInside(last, sheet));
    // Cancel closes it.
    sheet->cancelButton()->click();
    pumpFor(20);
    EXPECT_FALSE(host->dialog());
}

// The export sheet's scroll bar runs the way its options do: with the first options in view its
// thumb is at the top; dragging the thumb down brings the last options into view, and a press
// on the track above the thumb goes back up.
TEST(ViewerSheetsFit, ExportSheetScrollBarFollowsItsOptions)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    ViewerExportHost *host = nullptr;
    ExportDialogView *sheet = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExportSheet(window, host, sheet));
    QScrollBar *bar = sheet->optionsScrollArea()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "the options do not fit a 1280 x 800 window";
    ASSERT_GT(bar->maximum(), bar->minimum());
    QCheckBox *first = sheet->switchNamed("All Telemetry");
    QCheckBox *last = sheet->switchNamed("Include music and voice-overs");
    ASSERT_TRUE(first && last);
    const QRect groove = bar->rect();

    // Opened at the top: the first options show and the thumb is at the top of its track, where
    // it is seen: it stands out from the sheet, and its track does not.
    EXPECT_TRUE(wholeInside(first, sheet));
    EXPECT_FALSE(wholeInside(last, sheet));
    QRect thumb = thumbOf(bar);
    ASSERT_FALSE(thumb.isEmpty());
    EXPECT_LT(thumb.center().y(), groove.center().y()) << "thumb " << thumb.y() << " in " << groove.height();
    ASSERT_LT(thumb.bottom() + 8, groove.bottom());
    const QImage drawn = sheet->grab().toImage();
    const double thumbInk = standOut(drawn, bar, sheet, thumb.top() + 4, thumb.bottom() - 4);
    const double trackInk = standOut(drawn, bar, sheet, thumb.bottom() + 4, groove.bottom() - 4);
    EXPECT_GT(thumbInk, 30) << "the thumb is seen";
    EXPECT_GT(thumbInk, 3 * trackInk)
        << "the track below the thumb reads as the thumb: " << thumbInk << " vs " << trackInk;

    // Dragged down to the end of its track: the last options show, the first have gone up.
    const QPoint grip = thumb.center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grip);
    for (int y = grip.y(); y <= groove.bottom() + thumb.height(); y += 8)
        QTest::mouseMove(bar, QPoint(grip.x(), y));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier,
                        QPoint(grip.x(), groove.bottom() + thumb.height()));
    pumpFor(20);
    EXPECT_TRUE(wholeInside(last, sheet)) << "value " << bar->value() << " of " << bar->maximum();
    EXPECT_FALSE(wholeInside(first, sheet));
    thumb = thumbOf(bar);
    EXPECT_GT(thumb.center().y(), groove.center().y());

    // A press on the track above the thumb pages back up, toward the first options.
    const int lastTop = last->mapTo(sheet, QPoint(0, 0)).y();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(groove.center().x(), thumb.top() / 2));
    pumpFor(20);
    EXPECT_GT(last->mapTo(sheet, QPoint(0, 0)).y(), lastTop) << "the options moved down";
    for (int k = 0; k < 20 && !wholeInside(first, sheet); ++k) {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          QPoint(groove.center().x(), 2 + thumbOf(bar).top() / 2));
        pumpFor(10);
    }
    EXPECT_TRUE(wholeInside(first, sheet));
    sheet->cancelButton()->click();
    pumpFor(20);
}

TEST(ViewerSheetsFit, TrashDialogKeepsItsFooterInA1280x800Window)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    TrashHome home(fx.dir.filePath("data"));
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current());
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerViewModel &vm = window.view()->viewModel();
    ASSERT_TRUE(waitUntil([&] { return vm.cameraSources().availableMinuteKeys.size() == 3; }));
    window.view()->refresh();
    QToolButton *trash = window.view()->controlBar()->button(ViewerControlBar::Command::trash);
    ASSERT_TRUE(trash->isEnabled());
    trash->click();
    auto *dialog = qobject_cast<TrashClipsDialogView *>(window.presentedSheet());
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->rowsLoaded(); }, 60000));
    pumpFor(50);
    const QSize room = sheetfit::room(&window);
    EXPECT_LE(dialog->height(), room.height());
    EXPECT_LE(dialog->width(), room.width());
    EXPECT_TRUE(wholeInside(dialog->moveButton(), dialog));
    dialog->reject();
}

} // namespace viewer_sheets_fit_test
