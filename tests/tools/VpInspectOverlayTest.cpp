/*
 * Tests the vp-inspect overlay command. It draws the chosen overlay elements of a sample event
 * onto a grey frame, saves it as an image and prints a JSON summary, and on bad arguments it exits
 * non-zero and prints an error object. The map test rebuilds the expected panel in-process through
 * CameraSources, TelemetryLoader, ExportMapPhase and ExportOverlayRenderer on the same event, then
 * compares that panel pixel for pixel with the tool's image.
 */
#include "platform/Json.h"
#include "sample/SampleFootage.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "model/CameraSources.h"
#include "support/ToolRun.h"
#include "telemetry/TelemetryLoader.h"
#include "telemetry/overlay/ExportOverlayRenderer.h"
#include "viewer/export/ExportMapPhase.h"

namespace vp_inspect_overlay_test
{

namespace
{

ToolRun inspectOverlay(const QStringList &args)
{
    return runTool("vp-inspect", QStringList{QStringLiteral("overlay")} + args, 60000);
}

QString writeSmallEvent(const QString &root)
{
    // A one-minute, front-only event of 2 seconds at 10 fps; an empty returned path means writing
    // failed, which each caller asserts against.
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {QStringLiteral("front")};
    QString error;
    return sample::writeEvent(root, spec, &error);
}

} // namespace

TEST(VpInspectOverlay, DrawsTheChosenElementsOnAGreyFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = writeSmallEvent(dir.path());
    ASSERT_FALSE(folder.isEmpty());
    const QString out = dir.filePath(QStringLiteral("o.png"));

    const ToolRun run =
        inspectOverlay({folder, "--at", "1", "--size", "960x540", out, "--elements", "bar,timestamp"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto doc = json::parse(run.out);
    ASSERT_TRUE(doc && doc->is_object());
    EXPECT_EQ((*doc)["width"], 960);
    EXPECT_EQ((*doc)["elements"], Json::array({"bar", "timestamp"}));
    EXPECT_TRUE((*doc)["sampleTime"].is_number());

    const QImage image(out);
    ASSERT_EQ(image.size(), QSize(960, 540));
    // The centre is left untouched by the bar and timestamp, so it keeps the grey fill of 128.
    EXPECT_EQ(image.pixelColor(480, 270), QColor(128, 128, 128));
    // At half scale the bar's middle line is 52 px up; just right of the gear letter it is dark.
    EXPECT_LT(image.pixelColor(632, 540 - 1 - 52).red(), 100);
}

TEST(VpInspectOverlay, FailuresPrintAnErrorObject)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("o.png"));
    // Each call departs from a plain call in one argument: too small a size, a non-numeric time,
    // an unknown element, a missing folder, no --at. The folder is the empty temporary directory
    // throughout, so only the exit status and the error object are checked, not which problem is
    // named.
    const QList<QStringList> bad = {
        {dir.path(), "--at", "1", "--size", "10x10", out},
        {dir.path(), "--at", "nan", "--size", "100x100", out},
        {dir.path(), "--at", "1", "--size", "100x100", out, "--elements", "bar,radar"},
        {dir.filePath("missing"), "--at", "1", "--size", "100x100", out},
        {dir.path(), "--size", "100x100", out},
    };
    for (const QStringList &args : bad) {
        const ToolRun run = inspectOverlay(args);
        EXPECT_NE(run.exitCode, 0) << args.join(' ').toStdString();
        const auto doc = json::parse(run.out);
        ASSERT_TRUE(doc && doc->is_object() && doc->contains("error")) << run.out.toStdString();
    }
}

TEST(VpInspectOverlay, MapPanelIsTheExportsSnapshotAtTheFrameScale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = writeSmallEvent(dir.path());
    ASSERT_FALSE(folder.isEmpty());
    const QString out = dir.filePath(QStringLiteral("map.png"));
    const ToolRun run =
        inspectOverlay({folder, "--at", "1", "--size", "3840x2160", out, "--elements", "map"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Converted so that the tool's image and the reference share one format for the equality check
    // below.
    const QImage drawn = QImage(out).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(drawn.size(), QSize(3840, 2160));

    // The picture an export of the whole event makes for second 1 on a 3840-pixel frame: 440
    // pixels square, drawn at that size rather than a 220-pixel picture stretched.
    const CameraSources sources = CameraSources::resolve(folder);
    ExportMapPhase phase;
    phase.telemetry = TelemetryLoader::loadTelemetry(folder, sources.minuteDurations());
    // The range ends at 2 seconds to match the event's length, giving the whole event as an export
    // would.
    phase.rangeEndSeconds = 2;
    phase.pixelSize = ExportMapPhase::panelPixels(3840);
    const std::vector<MapEntry> entries = phase.run();
    ASSERT_EQ(entries.size(), 4u);
    // The test relies on the third entry being the one for second 1.
    const MapEntry &atOne = entries[2];
    ASSERT_EQ(atOne.outputTime, 1.0);
    ASSERT_EQ(atOne.image.size(), QSize(440, 440));

    ExportOverlayInputs in;
    in.mapEntries = {atOne};
    QImage expected(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    expected.fill(QColor(128, 128, 128));
    SmoothedG smoothing;
    ExportOverlayRenderer(in).drawExportOverlays(expected, 1, smoothing);
    // The panel's square, 16 s from the top-right corner (s = 2); the address lines lie below.
    const QRect panel(3840 - 440 - 32, 32, 440, 440);
    EXPECT_TRUE(drawn.copy(panel) == expected.copy(panel));
}

} // namespace vp_inspect_overlay_test
