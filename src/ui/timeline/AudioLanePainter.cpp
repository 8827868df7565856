/*
 * Draws one audio lane: it clips to the lane's rounded rectangle, fills the dark strip, and then
 * draws each segment in list order. For each segment it computes the drag-aware values and
 * geometry, moves the origin to the clip's top-left, and draws the body, waveform, accent bar,
 * badge, trim handles and envelope. Sharing audioClipGeometry with the drag's hit test keeps the
 * drawn handles where a press takes them. Each segment is bracketed by save and restore, so
 * neither its translation nor its opacity carries over to the next.
 */
#include "ui/timeline/AudioLanePainter.h"

#include "platform/drawing/Symbols.h"
#include "platform/drawing/SystemColors.h"
#include "ui/timeline/AudioClipGeometry.h"
#include "ui/timeline/AudioLaneStamp.h"
#include "ui/timeline/WaveformLaneCanvas.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace
{
const QFont &audioLaneBadgeFont()
{
    // The font is built once, on the first call, and shared by every badge.
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(6);
        f.setBold(true);
        return f;
    }();
    return font;
}

// A handle's size on a clip `width` points wide: full size from a clip three handles wide, smaller
// below that, and none on a clip too short to show one without covering it.
double audioLaneHandleScale(double width, double fullSize)
{
    const double size = std::min(fullSize, width / 3);
    // Example: a width of 30 with a full size of 14 gives a size of 10, a scale of about 0.71. A
    // width of 12 gives 4, which is under 5, so no handle is drawn.
    return size < 5 ? 0.0 : size / fullSize;
}

void paintAudioLaneHandles(QPainter &p, const AudioClipGeometry &g, const QColor &c)
{
    const double b = g.baseline;
    const double scale = audioLaneHandleScale(g.width, 14);
    if (scale <= 0)
        return;
    // At full size, a trim handle is 14 by 18 points, centred on the baseline at each end of the
    // clip.
    const double w = 14 * scale, h = 18 * scale;
    const auto handle = [&](double cx, const QColor &fill, const QColor &stroke) {
        drawAudioLaneStamp(p, QPointF(cx - w / 2, b - h / 2), QSizeF(w, h), fill, stroke, 1.5, false);
    };
    // The tail handle uses the lane's colour and sits at the right end. The front handle, light
    // with a black stroke, is drawn second, so it lies on top where the two overlap.
    handle(g.width, c, Qt::white);
    handle(0, QColor::fromRgbF(0.95f, 0.95f, 0.95f), Qt::black);
}

void paintAudioLaneEnvelope(QPainter &p, const AudioClipGeometry &g, const QColor &c)
{
    const double b = g.baseline;
    QPainterPath line;
    // The envelope runs from the baseline at the left end up to the volume line at the fade-in
    // handle, along it to the fade-out handle, and down to the baseline at the right end.
    line.moveTo(0, b);
    line.lineTo(g.fadeInX, g.volumeY);
    line.lineTo(g.fadeOutX, g.volumeY);
    line.lineTo(g.width, b);
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.9f), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.strokePath(line, pen);
    const double scale = audioLaneHandleScale(g.width, 12);
    if (scale <= 0)
        return;
    // At full size, an envelope handle is a 12-point square centred on the volume line, scaled the
    // same way as the trim handles.
    const double s = 12 * scale;
    for (double x : {g.fadeInX, g.fadeOutX})
        drawAudioLaneStamp(p, QPointF(x - s / 2, g.volumeY - s / 2), QSizeF(s, s), c, Qt::white, 1, true);
}

void paintAudioLaneBadge(QPainter &p, int index, const AudioClipGeometry &g,
                         const AudioLanePainter::Style &style)
{
    // With no device, a ratio of 1 is assumed.
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage symbol = Symbols::cachedTinted(style.symbol, 6, Symbols::Weight::bold, style.color, dpr);
    const QString text = QString::number(index + 1);
    const QFontMetricsF fm(audioLaneBadgeFont());
    // Pixel sizes are divided by the image's ratio to give points. A null image takes no width and
    // leaves no gap before the number.
    const double symbolW = symbol.isNull() ? 0 : symbol.width() / symbol.devicePixelRatio();
    const double symbolH = symbol.isNull() ? 0 : symbol.height() / symbol.devicePixelRatio();
    const double contentW = symbolW + (symbolW > 0 ? 2 : 0) + fm.horizontalAdvance(text);
    const double contentH = std::max(symbolH, fm.height());
    // The capsule starts 7 points from the clip's left edge, is centred vertically, and pads its
    // content by 3 points on each side and 1 point above and below.
    const QRectF capsule(7, (g.height - contentH - 2) / 2, contentW + 6, contentH + 2);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.45f));
    double x = capsule.left() + 3;
    if (!symbol.isNull()) {
        p.drawImage(QPointF(x, capsule.center().y() - symbolH / 2), symbol);
        x += symbolW + 2;
    }
    p.setFont(audioLaneBadgeFont());
    p.setPen(style.color);
    // The text's baseline is the capsule's centre minus half the font's height plus its ascent,
    // which centres the glyphs vertically.
    p.drawText(QPointF(x, capsule.center().y() - fm.height() / 2 + fm.ascent()), text);
}
} // namespace

namespace AudioLanePainter
{
Style voiceStyle()
{
    return {systemcolors::teal(), QStringLiteral("mic.fill")};
}

Style sfxStyle()
{
    return {systemcolors::purple(), QStringLiteral("sparkles")};
}

void paint(QPainter &painter, const QRectF &rect, const AudioLaneContent &lane,
           const AudioLaneDragState &drag, bool editEnabled, const Style &style)
{
    const double W = rect.width(), H = rect.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    // The rounded clip is intersected with any clip already set, never widening it.
    clip.addRoundedRect(rect, 6, 6);
    painter.setClipPath(clip, Qt::IntersectClip);
    // From here, lane coordinates start at (0, 0), the same lane x that the drag receives.
    painter.translate(rect.topLeft());
    painter.fillRect(QRectF(0, 0, W, H), QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.95f));

    const QColor c = style.color;
    QColor body = c;
    body.setAlphaF(0.18f);
    QColor wave = c;
    wave.setAlphaF(0.9f);
    // A lane with no list draws as an empty strip.
    const std::vector<AudioSegment> empty;
    const std::vector<AudioSegment> &segments = lane.segments ? *lane.segments : empty;
    for (size_t i = 0; i < segments.size(); ++i) {
        const AudioSegment &seg = segments[i];
        const AudioClipValues v = effectiveAudioClipValues(seg, drag);
        const AudioClipGeometry g = audioClipGeometry(v, lane.window, W, H);
        painter.save();
        // The rest of the segment draws in coordinates from the clip's top-left.
        painter.translate(g.x, g.y);

        QPainterPath bodyPath;
        bodyPath.addRoundedRect(QRectF(0, 0, g.width, g.height), 3, 3);
        painter.fillPath(bodyPath, body);

        if (lane.waveforms) {
            const auto it = lane.waveforms->find(seg.id);
            if (it != lane.waveforms->end()) {
                WaveformLaneCanvas canvas;
                canvas.peaks = &it->second.peaks;
                canvas.bucketSeconds = it->second.bucketSeconds;
                // The canvas turns positions into file time through audioSegmentFileTime, so it
                // draws only the audio the clip shows.
                canvas.timelineToFileTime = audioSegmentFileTime(v, g, lane.window, it->second.duration);
                canvas.color = wave;
                canvas.clipWidth = W;
                painter.save();
                // The waveform is inset 1.5 points from the top and drawn 2 points shorter than
                // the body.
                painter.translate(0, 1.5);
                canvas.draw(painter, g.width, g.height - 2);
                painter.restore();
            }
        }
        painter.fillRect(QRectF(0, 0, 2, g.height), c);
        // Only clips wider than 20 points get a badge; it shows the segment's position in the
        // list, counted from 1.
        if (g.width > 20)
            paintAudioLaneBadge(painter, int(i), g, style);

        // The opacity is set after the body, waveform and badge, so it dims only the handles and
        // envelope; the restore that follows clears it.
        painter.setOpacity(editEnabled ? 1.0 : 0.3);
        paintAudioLaneHandles(painter, g, c);
        paintAudioLaneEnvelope(painter, g, c);
        painter.restore();
    }
    painter.restore();
}
} // namespace AudioLanePainter
