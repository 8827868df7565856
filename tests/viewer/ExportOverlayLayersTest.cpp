// The cached overlay layers of a rendered export against drawing every frame anew.

#include "viewer/export/ExportOverlayLayers.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>

namespace export_overlay_layers_test
{

namespace
{
constexpr double kFps = 30;
constexpr int kFrames = 60;

// Two seconds of telemetry at the frame rate: parked (the same values, new identities) for the
// first second, then driving with changing speed, steering and acceleration.
std::vector<TelemetryEntry> drive()
{
    std::vector<TelemetryEntry> entries;
    for (int i = 0; i < kFrames; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i / kFps);
        s.gearState = TelemetrySample::GearState::park;
        s.latitude = 48.1;
        s.longitude = 11.5;
        if (i >= kFrames / 2) {
            const int k = i - kFrames / 2;
            s.gearState = TelemetrySample::GearState::drive;
            s.speedKMH = 20 + k;
            s.steeringAngle = float(k * 3);
            s.acceleratorPosition = float(k);
            s.accelX = float(0.2 * k);
            s.accelY = float(-0.1 * k);
            s.accelZ = 9.81f;
            s.blinkerLeft = k > 10;
        }
        entries.push_back({s.time.seconds(), s});
    }
    return entries;
}

ExportOverlayInputs everything()
{
    ExportOverlayInputs in;
    in.telemetryEntries = drive();
    EditSegment segment;
    segment.id = QUuid::createUuid();
    segment.cameraLabel = QStringLiteral("Front");
    in.segments = {segment};
    in.sourceDuration = MediaTime::fromSeconds(kFrames / kFps);
    in.burnTelemetryBar = in.burnHUD = in.burnGMeter = in.burnZBounce = in.burnEnergyBar = true;
    in.hasAutopilotTier = true;
    for (int i = 0; i < 4; ++i) {
        MapEntry e;
        e.outputTime = i * 0.5;
        e.image = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
        e.image.fill(QColor::fromHsv(i * 60, 200, 200));
        e.address = QStringLiteral("Main St %1").arg(i);
        in.mapEntries.push_back(e);
    }
    in.burnTimestamp = true;
    in.eventStart = 1710000000.0;
    in.burnPromoBadge = true;
    in.badgeImage = QImage(60, 20, QImage::Format_ARGB32_Premultiplied);
    in.badgeImage.fill(QColor(255, 255, 255, 200));
    return in;
}

QImage background(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(1, QColor(200, 140, 40));
    p.fillRect(image.rect(), g);
    return image;
}

struct Difference {
    int largest = 0;
    int beyondRounding = 0; // pixels more than 3 levels apart
};

Difference difference(const QImage &a, const QImage &b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int worst =
                std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                          std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            d.largest = std::max(d.largest, worst);
            d.beyondRounding += worst > 3;
        }
    }
    return d;
}
} // namespace

TEST(ExportOverlayLayers, FramesDrawnOutOfOrderOnSeveralDrawersMatchDrawingEveryFrame)
{
    const QSize size(480, 320);
    const ExportOverlayInputs in = everything();

    // Reference: one renderer, every frame in order, straight onto the picture.
    ExportOverlayRenderer renderer(in);
    SmoothedG running;
    std::vector<QImage> expected;
    for (int k = 0; k < kFrames; ++k) {
        QImage frame = background(size);
        renderer.drawExportOverlays(frame, k / kFps, running);
        expected.push_back(frame);
    }

    // Layers: the smoothing steps taken in order, the frames dealt to three drawers and drawn
    // last frame first, as parallel workers may.
    std::vector<SmoothedG> before;
    SmoothedG state;
    for (int k = 0; k < kFrames; ++k) {
        before.push_back(state);
        ExportOverlayLayers::advance(in, k / kFps, state);
    }
    EXPECT_EQ(state.gx, running.gx);
    EXPECT_EQ(state.z, running.z);
    std::vector<std::unique_ptr<ExportOverlayLayers>> drawers;
    for (int i = 0; i < 3; ++i)
        drawers.push_back(std::make_unique<ExportOverlayLayers>(in, size));
    std::vector<QImage> drawn(kFrames);
    for (int k = kFrames - 1; k >= 0; --k) {
        QImage frame = background(size);
        drawers[size_t(k % 3)]->draw(frame, k / kFps, before[size_t(k)]);
        drawn[size_t(k)] = frame;
    }
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        // Composited through a premultiplied layer: shapes are rounding apart; text edges on a
        // transparent layer blend without the raster engine's gamma step for opaque targets,
        // so a few glyph-edge pixels differ more, never a whole element.
        const Difference d = difference(drawn[size_t(k)], expected[size_t(k)]);
        EXPECT_LE(d.largest, 48);
        EXPECT_LT(d.beyondRounding, size.width() * size.height() / 200);
    }
    // Each frame differs from the bare picture: the overlays are there.
    EXPECT_GT(difference(drawn[0], background(size)).beyondRounding, 2000);
}

TEST(ExportOverlayLayers, UnchangedInputsReuseTheLayers)
{
    const QSize size(480, 320);
    struct Case {
        const char *name;
        int firstFrame;
        int frames;
        int maxRedraws;
    };
    // Parked: the telemetry is drawn twice (onto the first frame, then into its layer) and the
    // rest twice per map step. Driving: the telemetry is drawn for every frame.
    for (const Case c : {Case{"parked", 0, 14, 6}, Case{"driving", 31, 14, 14 + 4}}) {
        SCOPED_TRACE(c.name);
        const ExportOverlayInputs in = everything();
        ExportOverlayLayers layers(in, size);
        SmoothedG state;
        for (int k = 0; k < c.firstFrame; ++k)
            ExportOverlayLayers::advance(in, k / kFps, state);
        for (int k = c.firstFrame; k < c.firstFrame + c.frames; ++k) {
            QImage frame = background(size);
            const SmoothedG before = state;
            ExportOverlayLayers::advance(in, k / kFps, state);
            layers.draw(frame, k / kFps, before);
        }
        EXPECT_LE(layers.redraws(), c.maxRedraws);
        EXPECT_GE(layers.redraws(), 2); // both layers were drawn at least once
    }
}

// Placed on a canvas of another size, moved and cut to a clip (as a mosaic places each
// element), the layers give every frame, reused layers included, the overlays drawn on that
// canvas, moved by the offset, within the clip; nothing outside it changes. And a frame comes
// out the same to the bit whichever frames its drawer drew before.
TEST(ExportOverlayLayers, APlacedDrawerMovesTheCanvasIntoItsClip)
{
    const QSize size(480, 320);
    const ExportOverlayInputs in = everything();
    const ExportOverlayLayers::Placement placement{QSizeF(400, 300), QPointF(50, 30),
                                                   QRect(60, 40, 300, 250)};
    ExportOverlayRenderer renderer(in);
    ExportOverlayLayers layers(in, size, placement);
    SmoothedG running, state;
    for (int k = 0; k < 14; ++k) { // parked: from the second frame on, composited from the layers
        SCOPED_TRACE(k);
        QImage canvas(placement.canvas.toSize(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        renderer.drawExportOverlays(canvas, k / kFps, running);
        QImage expected = background(size);
        {
            QPainter p(&expected);
            p.setClipRect(placement.clip);
            p.drawImage(placement.offset, canvas);
        }
        QImage frame = background(size);
        const SmoothedG before = state;
        ExportOverlayLayers::advance(in, k / kFps, state);
        layers.draw(frame, k / kFps, before);
        const Difference d = difference(frame, expected);
        EXPECT_LE(d.largest, 48);
        EXPECT_LT(d.beyondRounding, size.width() * size.height() / 200);
        QImage outside = frame;
        QPainter(&outside).fillRect(placement.clip, Qt::black);
        QImage bare = background(size);
        QPainter(&bare).fillRect(placement.clip, Qt::black);
        EXPECT_EQ(difference(outside, bare).largest, 0);
    }
    EXPECT_LT(layers.redraws(), 14);

    std::vector<SmoothedG> before;
    SmoothedG stepped;
    for (int k = 0; k < kFrames; ++k) {
        before.push_back(stepped);
        ExportOverlayLayers::advance(in, k / kFps, stepped);
    }
    ExportOverlayLayers forward(in, size, placement), backward(in, size, placement);
    std::vector<QImage> inOrder(kFrames), reversed(kFrames);
    for (int k = 0; k < kFrames; ++k) {
        inOrder[size_t(k)] = background(size);
        forward.draw(inOrder[size_t(k)], k / kFps, before[size_t(k)]);
    }
    for (int k = kFrames - 1; k >= 0; k -= 2) { // every other frame, last first
        reversed[size_t(k)] = background(size);
        backward.draw(reversed[size_t(k)], k / kFps, before[size_t(k)]);
        EXPECT_EQ(reversed[size_t(k)], inOrder[size_t(k)]) << k;
    }
}

} // namespace export_overlay_layers_test
