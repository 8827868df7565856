// Golden pictures of every export overlay element, made with the project's own artwork and
// fonts. Regenerate after an intended change of a drawing with
//     VP_UPDATE_GOLDEN=1 ./build/tests/test_telemetry --gtest_filter='ExportOverlayGolden*'
// and look at the PNGs under tests/telemetry/golden/ before committing them.
#include "OverlayTestFrames.h"

#include "platform/drawing/Symbols.h"
#include "platform/map/MapRenderer.h"
#include "support/GoldenImage.h"
#include "telemetry/overlay/ExportOverlayLayout.h"

namespace export_overlay_golden_test
{

using namespace overlaytest;

namespace
{

// Every golden frame is 1280 × 720; cut() needs H to turn the layout's y-up rectangles into image
// rows.
constexpr int W = 1280, H = 720;

// Sets most bar and panel inputs to non-rest values, so each element has a reading to draw: a
// speed, a negative steering angle, a pedal position, the left blinker, autosteer and all three
// accelerations.
TelemetrySample drivingSample()
{
    TelemetrySample s = sampleAt(0);
    s.speedKMH = 104;
    s.steeringAngle = -24.5f;
    s.acceleratorPosition = 37;
    s.brakeApplied = false;
    s.blinkerLeft = true;
    s.autopilotState = TelemetrySample::AutopilotState::autosteer;
    s.accelX = -2.0f;
    s.accelY = -1.5f;
    s.accelZ = 1.0f;
    return s;
}

QImage mapPicture()
{
    const GeoCoordinate centre{47.3769, 8.5417};
    std::vector<GeoCoordinate> route;
    // 41 route points pass through the centre; latitude steps evenly while longitude grows with
    // i², so the route bends on both sides.
    for (int i = -20; i <= 20; ++i)
        route.push_back({centre.latitude + i * 0.0001, centre.longitude + i * i * 0.000004});
    MapRenderer::Scene scene;
    scene.camera = {centre, 600, 0};
    scene.route = route;
    scene.marker = MapRenderer::Marker{centre};
    // The picture is rendered at 220 px square, the map panel's size in the layout tests.
    return MapRenderer::render(scene, QSize(220, 220));
}

// Every golden frame shares these inputs, one sample at time 0 and the same smoothed g. configure
// switches on the element under test, so each picture holds only that element over the grey frame.
QImage frameWith(void (*configure)(ExportOverlayInputs &))
{
    ExportOverlayInputs in;
    EditSegment seg;
    seg.id = QUuid::createUuid();
    seg.startTime = MediaTime::zero();
    seg.cameraLabel = QStringLiteral("Front");
    in.segments = {seg};
    in.sourceDuration = MediaTime::fromSeconds(60);
    in.telemetryEntries = {{0, drivingSample()}};
    in.speedUnit = SpeedUnit::kmh;
    in.hasAutopilotTier = true;
    configure(in);
    QImage frame = greyFrame(W, H);
    // OverlaySymbols() supplies the project's artwork, unlike the probe tests' block symbols, so
    // the goldens also cover the real icons.
    ExportOverlayRenderer renderer(std::move(in), OverlaySymbols(), QStringLiteral("en_GB"), "UTC");
    // All three components are non-zero, so the G-meter, energy and Z-bounce readings each sit off
    // their rest position.
    SmoothedG g{0.2, -0.15, 0.3};
    renderer.drawExportOverlays(frame, 0.2, g);
    return frame;
}

// The element's y-up rectangle cut out of the frame, with a margin.
QImage cut(const QImage &frame, const QRectF &yUp, int margin = 6)
{
    // Layout rectangles count y from the frame's bottom, while QImage rows count from the top, so
    // top = H − y − height. For example, the replay strip at y 0 and 60 high becomes rows 660 to
    // 720. The rectangle is then aligned to whole pixels, grown by the margin and clipped to the
    // frame.
    const QRect r = QRectF(yUp.x(), H - yUp.y() - yUp.height(), yUp.width(), yUp.height())
                        .toAlignedRect()
                        .adjusted(-margin, -margin, margin, margin)
                        .intersected(frame.rect());
    return frame.copy(r);
}

// The cut rectangles come from a layout built once at the frame size, with its third argument true
// like the renderer's inputs in frameWith.
const ExportOverlayLayout layout(W, H, true);

} // namespace

TEST(ExportOverlayGolden, TelemetryBar)
{
    const QImage f = frameWith([](ExportOverlayInputs &in) { in.burnTelemetryBar = true; });
    golden::expectMatches(cut(f, layout.bar()), "telemetry", "export-bar");
}

TEST(ExportOverlayGolden, GMeter)
{
    const QImage f = frameWith([](ExportOverlayInputs &in) { in.burnGMeter = true; });
    golden::expectMatches(cut(f, layout.gMeter()), "telemetry", "export-gmeter");
}

TEST(ExportOverlayGolden, ZBounce)
{
    const QImage f = frameWith([](ExportOverlayInputs &in) { in.burnZBounce = true; });
    golden::expectMatches(cut(f, layout.zBounce()), "telemetry", "export-zbounce");
}

TEST(ExportOverlayGolden, EnergyBar)
{
    const QImage f = frameWith([](ExportOverlayInputs &in) { in.burnEnergyBar = true; });
    golden::expectMatches(cut(f, layout.energyTrack()), "telemetry", "export-energy");
}

TEST(ExportOverlayGolden, HeadsUpDisplay)
{
    const QImage f = frameWith([](ExportOverlayInputs &in) { in.burnHUD = true; });
    golden::expectMatches(cut(f, layout.headsUpDisplay()), "telemetry", "export-hud");
}

TEST(ExportOverlayGolden, MapPanel)
{
    const QImage f = frameWith([](ExportOverlayInputs &in) {
        MapEntry entry;
        entry.image = mapPicture();
        entry.address = QStringLiteral("Bahnhofstrasse 1\nZürich");
        in.mapEntries = {entry};
    });
    const QRectF panel = layout.mapPanel();
    // The cut grows 20 px to each side and 70 px below the panel, where the address lines are
    // drawn under the map.
    golden::expectMatches(cut(f, panel.adjusted(-20, -70, 20, 0)), "telemetry", "export-map");
}

TEST(ExportOverlayGolden, TimestampAndReplayPill)
{
    const QImage f = frameWith([](ExportOverlayInputs &in) {
        in.burnTimestamp = true;
        in.eventStart = 1714566645; // 2024-05-01 12:30:45 UTC
        in.timestampFormat = TimestampFormat::us;
        in.segments.front().replaySourceStart = MediaTime::fromSeconds(3);
    });
    // With no margin, the timestamp is cut from a 420 × 60 strip along the frame's top and the
    // replay pill from a 200 × 60 strip at its bottom left.
    golden::expectMatches(cut(f, QRectF(0, H - 60, 420, 60), 0), "telemetry", "export-timestamp");
    golden::expectMatches(cut(f, QRectF(0, 0, 200, 60), 0), "telemetry", "export-replay");
}

TEST(ExportOverlayGolden, Badge)
{
    const QImage f = frameWith([](ExportOverlayInputs &in) {
        in.burnPromoBadge = true;
        in.badgeImage = Symbols::namedImage(u"logo_app");
    });
    // The badge's rectangle depends on the logo's size, so the same logo is loaded here to find
    // it. The assertion keeps a missing image from turning into a meaningless cut.
    const QImage logo = Symbols::namedImage(u"logo_app");
    ASSERT_FALSE(logo.isNull());
    golden::expectMatches(cut(f, layout.badge(logo.width(), logo.height())), "telemetry", "export-badge");
}

} // namespace export_overlay_golden_test
