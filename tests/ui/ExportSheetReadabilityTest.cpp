// The export sheet of the real viewer window over a generated event reads under a light and a
// dark desktop palette: every text and glyph of it (the title, In and Out marked, the length, the
// switches and their notes, the popups, the hints and the buttons, the options scrolled to as
// the user does) stands 4.5:1 from what it is drawn on, measured in the sheet's pixels.

#include "support/DesktopPaletteScope.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowTexts.h"
#include "support/WindowWait.h"
#include "ui/export/ExportDialogView.h"
#include "ui/export/ViewerExportHost.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace export_sheet_readability_test
{

class ExportSheetReadability : public ::testing::TestWithParam<sample::DesktopPalette>
{
};

TEST_P(ExportSheetReadability, EveryTextAndGlyphReads)
{
    const desktop_palette::Scope palette(GetParam());
    const std::string name = std::string("export-sheet-") + desktop_palette::nameOf(GetParam());
    viewer_window_test::GeneratedEvent fx(QTime(9, 30, 0), 1, 6);
    ASSERT_FALSE(fx.folder.isEmpty());
    ViewerWindow window(fx.folder, *fx.defaults, nullptr, nullptr, /*readOnly=*/true);
    ASSERT_TRUE(viewer_window_test::showReady(window, QSize(1280, 800)));

    // In and Out marked (as I and O do): the sheet shows them in green and red.
    ViewerViewModel &vm = window.view()->viewModel();
    vm.setInPoint(MediaTime::fromSeconds(1));
    vm.setOutPoint(MediaTime::fromSeconds(4));

    // Opened as the user does, from the control bar.
    window.view()->controlBar()->button(ViewerControlBar::Command::exportEvent)->click();
    auto *host = window.view()->findChild<ViewerExportHost *>();
    ASSERT_NE(host, nullptr);
    ExportDialogView *sheet = host->dialog();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(window_test::waitUntil([&] { return sheet->isVisible(); }, 5000));
    window_test::pumpFor(100);
    if (const QString dir = qEnvironmentVariable("VP_SHOT_DIR"); !dir.isEmpty())
        ink_contrast::render(*sheet, sheet->rect(), 1)
            .save(dir + "/" + QString::fromStdString(name) + ".png");
    ASSERT_TRUE(sheet->labelText("in").startsWith("In: 00:00:01")) << sheet->labelText("in").toStdString();
    EXPECT_GT(window_texts::expectEveryTextReads(*sheet, name), 25);
    sheet->cancelButton()->click();
    window_test::pumpFor(20);
}

INSTANTIATE_TEST_SUITE_P(Palettes, ExportSheetReadability,
                         ::testing::Values(sample::DesktopPalette::light, sample::DesktopPalette::dark),
                         [](const auto &info) { return std::string(desktop_palette::nameOf(info.param)); });

} // namespace export_sheet_readability_test
