// The export sheet of the real viewer window over a generated event reads under a light and a
// dark desktop palette: every text and glyph of it (the title, In and Out marked, the length, the
// switches and their notes, the popups, the hints and the buttons, the options scrolled to as
// the user does, and on the range strip the camera's name and the handles' letters) stands 4.5:1
// from what it is drawn on, measured in the sheet's pixels.

#include "platform/AppPools.h"
#include "support/DesktopPaletteScope.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowTexts.h"
#include "support/WindowWait.h"
#include "ui/export/ExportDialogView.h"
#include "ui/export/ExportRangeTimelineView.h"
#include "ui/export/ViewerExportHost.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QAbstractButton>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <iostream>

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
    ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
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

    // What the range strip paints over the event's pictures: the camera's name on its block and
    // the letters of the In and Out handles.
    ExportRangeTimelineView &strip = *sheet->rangeTimeline();
    const ExportRangeTimeline tl = strip.geometry();
    const ExportDialogState &state = sheet->state();
    auto expectStripReads = [&](const char *what, const QRectF &inStrip) {
        const QRect r =
            inStrip.translated(ExportRangeTimelineView::kSideInset, ExportRangeTimelineView::kStripTop)
                .toAlignedRect();
        const ink_contrast::Reading reading =
            ink_contrast::read(*sheet, QRect(strip.mapTo(sheet, r.topLeft()), r.size()));
        EXPECT_GE(reading.ratio, contrast::kText) << name << ": " << what << ": " << reading;
        std::cout << "[ readable ] " << name << ": " << what << ": " << reading << std::endl;
    };
    const QRectF block = tl.segmentBlocks(state.inputs.segments, state.inputs.duration).at(0);
    QFont font = strip.font();
    font.setPointSizeF(9);
    const QFontMetricsF metrics(font);
    expectStripReads("the camera's name",
                     QRectF(block.x() + 4, block.y() + 4,
                            metrics.horizontalAdvance(state.inputs.segments.at(0).cameraLabel),
                            metrics.height()));
    // The middle of each 18-point badge, where its letter is.
    const double in = tl.inHandleX(state.exportInPoint);
    const double out = tl.outHandleX(state.exportOutPoint, state.inputs.duration);
    expectStripReads("the In handle's letter", QRectF(in - 5, -8, 10, 10));
    expectStripReads("the Out handle's letter", QRectF(out - 5, -8, 10, 10));
    sheet->cancelButton()->click();
    window_test::pumpFor(20);
}

INSTANTIATE_TEST_SUITE_P(Palettes, ExportSheetReadability,
                         ::testing::Values(sample::DesktopPalette::light, sample::DesktopPalette::dark),
                         [](const auto &info) { return std::string(desktop_palette::nameOf(info.param)); });

} // namespace export_sheet_readability_test
