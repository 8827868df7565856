// The export options sheet offscreen: its rows follow the state, the strip's handles write the
// range, and "Export..." stores the settings and hands over the record.
#include "ui/export/ExportDialogView.h"
#include "ui/export/ExportProgressSheet.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

namespace export_dialog_view_test
{

namespace
{
MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s);
}

ExportDialogState::Inputs inputs()
{
    ExportDialogState::Inputs in;
    EditSegment front;
    front.id = QUuid::createUuid();
    front.cameraLabel = "Front";
    front.startTime = sec(0);
    front.endTime = sec(60);
    EditSegment rear;
    rear.id = QUuid::createUuid();
    rear.cameraLabel = "Rear";
    rear.startTime = sec(60);
    in.segments = {front, rear};
    in.duration = sec(100);
    in.playhead = sec(25);
    PlateTrack track;
    track.keyframes.push_back({QRectF(0.1, 0.1, 0.1, 0.05), sec(70)});
    track.keyframes.push_back({QRectF(0.1, 0.1, 0.1, 0.05), sec(80)});
    in.plateTracks = {track};
    in.showTelemetryBar = in.showGMeter = in.showZBounce = in.showEnergyBar = true;
    in.showMap = in.showTimestamp = true;
    return in;
}

void mouse(QWidget *w, QEvent::Type type, QPointF at)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

TEST(ExportDialogView, RowsFollowTheStateAndTheStripWritesTheRange)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    int requests = 0;
    ExportRangeTimelineView::Thumbnails thumbs{[](const EditSegment &) { return std::optional<QImage>(); },
                                               [&](const EditSegment &) { ++requests; }};
    ExportDialogView dialog(ExportDialogState::open(inputs(), defaults), defaults, thumbs);
    dialog.resize(640, 800);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(requests, 2) << "each block asks for its picture once while the placeholder shows";

    // No telemetry: the telemetry switches are greyed but keep their start values.
    for (const char *title : {"All Telemetry", "Telemetry Bar", "G-Meter", "Z-Bounce", "Energy Bar", "HUD"})
        EXPECT_FALSE(dialog.switchNamed(title)->isEnabled()) << title;
    EXPECT_TRUE(dialog.switchNamed("All Telemetry")->isChecked());
    EXPECT_FALSE(dialog.switchNamed("Map overlay")->isEnabled()) << "no position fix";
    EXPECT_TRUE(dialog.isRowShown("Speed unit:"));
    EXPECT_TRUE(dialog.isRowShown("Refresh:"));
    EXPECT_EQ(dialog.labelText("refreshHint"), "faster export");
    EXPECT_EQ(dialog.labelText("in"), "In: 00:00:00");
    EXPECT_EQ(dialog.labelText("out"), "Out: 00:01:40");
    EXPECT_EQ(dialog.labelText("plateCount"), "(1 plate, 2 keyframes)");
    EXPECT_TRUE(dialog.switchNamed("Blur license plates")->isEnabled());
    EXPECT_FALSE(dialog.resetRangeButton()->isEnabled());
    EXPECT_TRUE(dialog.isRowShown("Load a LUT in the viewer first using the color grade button"));
    EXPECT_FALSE(dialog.switchNamed("Bake LUT into export")->isEnabled());

    // Switching rows off hides their indented rows; the values stay.
    dialog.switchNamed("Timestamp overlay")->click();
    EXPECT_FALSE(dialog.isRowShown("Format:"));
    dialog.switchNamed("Map overlay")->setEnabled(true); // a map needs positions; here only the row rule
    dialog.switchNamed("Map overlay")->click();
    EXPECT_FALSE(dialog.isRowShown("Refresh:"));
    EXPECT_FALSE(dialog.isRowShown("Fade edges"));
    // A plate track in the range: the blur starts on.
    EXPECT_TRUE(dialog.switchNamed("Blur license plates")->isChecked());
    EXPECT_TRUE(dialog.state().blurLicensePlates);

    // Drag the In handle from the left edge to the middle of the strip: the range passes the
    // plate keyframes (70-80 s), so the blur goes off and its hint shows.
    ExportRangeTimelineView *strip = dialog.rangeTimeline();
    const double left = ExportRangeTimelineView::kSideInset;
    const double w = strip->width() - 2 * left;
    const double y = ExportRangeTimelineView::kStripTop + 30;
    mouse(strip, QEvent::MouseButtonPress, {left + 2, y});
    mouse(strip, QEvent::MouseMove, {left + w * 0.5, y});
    mouse(strip, QEvent::MouseMove, {left + w * 0.854, y});
    mouse(strip, QEvent::MouseButtonRelease, {left + w * 0.854, y});
    ASSERT_TRUE(dialog.state().exportInPoint.has_value());
    EXPECT_NEAR(dialog.state().exportInPoint->seconds(), 85.4, 0.2);
    EXPECT_FALSE(dialog.state().blurLicensePlates);
    EXPECT_FALSE(dialog.switchNamed("Blur license plates")->isEnabled());
    EXPECT_TRUE(dialog.isRowShown("No marked plates fall within the selected in/out range"));
    EXPECT_TRUE(dialog.resetRangeButton()->isEnabled());
    EXPECT_EQ(dialog.labelText("in"), "In: 00:01:25");
    EXPECT_EQ(dialog.labelText("duration"), "Duration: 00:00:15") << "14.6 s, to the nearest second";

    // Reset Range: the blur can be switched on again but stays off.
    dialog.resetRangeButton()->click();
    EXPECT_FALSE(dialog.state().exportInPoint.has_value());
    EXPECT_TRUE(dialog.switchNamed("Blur license plates")->isEnabled());
    EXPECT_FALSE(dialog.switchNamed("Blur license plates")->isChecked());

    // Export...: the fourteen keys are stored, the record handed over; the sheet stays open.
    std::vector<ExportConfiguration> exported;
    QObject::connect(&dialog, &ExportDialogView::exportRequested,
                     [&](const ExportConfiguration &c) { exported.push_back(c); });
    int cancelled = 0;
    QObject::connect(&dialog, &ExportDialogView::cancelRequested, [&] { ++cancelled; });
    dialog.exportButton()->click();
    ASSERT_EQ(exported.size(), 1u);
    const ExportConfiguration config = exported[0];
    EXPECT_FALSE(config.burnTimestamp);
    EXPECT_FALSE(config.burnMap);
    EXPECT_TRUE(config.burnTelemetryBar) << "a disabled switch passes its value on";
    EXPECT_EQ(config.plateTracks.size(), 1u);
    EXPECT_EQ(defaults.boolValue("exportBurnTimestamp"), std::optional<bool>(false));
    EXPECT_EQ(defaults.doubleValue("exportMapRefreshInterval"), std::optional<double>(0.5));
    EXPECT_TRUE(dialog.isVisible());
    // Escape means Cancel.
    dialog.reject();
    EXPECT_EQ(cancelled, 1);
}

TEST(ExportProgressSheet, PercentLineAndCancel)
{
    ExportProgressSheet sheet;
    sheet.show();
    EXPECT_EQ(sheet.statusText(), "Preparing…");
    EXPECT_EQ(sheet.percentText(), "");
    sheet.setProgress(0.999, "Encoding video…");
    EXPECT_EQ(sheet.percentText(), "99%");
    EXPECT_EQ(sheet.progressPermille(), 999);
    int cancel = 0;
    QObject::connect(&sheet, &ExportProgressSheet::cancelRequested, [&] { ++cancel; });
    sheet.close(); // the window manager's close is refused
    EXPECT_TRUE(sheet.isVisible());
    sheet.reject(); // Escape
    sheet.cancelButton()->click();
    EXPECT_EQ(cancel, 2);
}

} // namespace export_dialog_view_test
