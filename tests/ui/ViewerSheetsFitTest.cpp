// The sheets of the real viewer window over generated footage fit a 1280 × 800 window: the export
// sheet scrolls its options between the range strip and its buttons, and the Trash dialog keeps
// its footer in view.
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
#include <QTemporaryDir>
#include <QToolButton>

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
    ViewerWindow window(fx.folder, *fx.defaults, nullptr, nullptr, /*readOnly=*/true);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.view() != nullptr; }));
    ViewerView &view = *window.view();
    view.controlBar()->button(ViewerControlBar::Command::exportEvent)->click();
    auto *host = view.findChild<ViewerExportHost *>();
    ASSERT_TRUE(host);
    ExportDialogView *sheet = host->dialog();
    ASSERT_TRUE(sheet);
    pumpFor(50);
    ASSERT_TRUE(sheet->isVisible());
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

TEST(ViewerSheetsFit, TrashDialogKeepsItsFooterInA1280x800Window)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    TrashHome home(fx.dir.filePath("data"));
    ViewerWindow window(fx.folder, *fx.defaults);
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
    ASSERT_TRUE(waitUntil([&] { return dialog->rowsLoaded(); }, 10000));
    pumpFor(50);
    const QSize room = sheetfit::room(&window);
    EXPECT_LE(dialog->height(), room.height());
    EXPECT_LE(dialog->width(), room.width());
    EXPECT_TRUE(wholeInside(dialog->moveButton(), dialog));
    dialog->reject();
}

} // namespace viewer_sheets_fit_test
