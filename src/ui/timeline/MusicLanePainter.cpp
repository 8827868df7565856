/*
 * Paints the music lane. A dark background is drawn first; when there is a song and a music lane,
 * its waveform follows, shifted by the clip's offset and trims, then the edit overlay and a note
 * badge. overlay takes every handle and line position from effectiveMusicValues, so a running
 * drag's live values are drawn instead of the model's. The overlay is either the plain volume
 * trapezoid or, when keyframes or ducking apply, the live envelope with keyframe diamonds.
 * envelopePolyline thins that envelope to a few points per pixel column before it is stroked.
 */
#include "ui/timeline/MusicLanePainter.h"

#include "platform/drawing/Symbols.h"
#include "platform/drawing/SystemColors.h"
#include "ui/timeline/AudioLaneStamp.h"
#include "ui/timeline/LiveMusicEnvelope.h"
#include "ui/timeline/WaveformLaneCanvas.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace
{
// The duck marker's colour (the platform's standard cyan; the shared table has no cyan).
QColor musicLaneCyan()
{
    return QColor(50, 173, 230);
}

QColor musicLaneAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

void paintMusicLaneOverlay(QPainter &p, const MusicLanePainter::Overlay &o, const TimelineAudioInputs &in,
                           const MusicLaneGeometry &g)
{
    const double base = g.baseline();
    const QColor orange = systemcolors::orange();
    // Each stamp is 14 by 18 points, centred on cx and on the baseline.
    const auto trimHandle = [&](double cx, const QColor &fill, const QColor &stroke) {
        drawAudioLaneStamp(p, QPointF(cx - 7, base - 9), QSizeF(14, 18), fill, stroke, 1.5, false);
    };
    // The right handle is drawn first, so the left one lies on top where they overlap.
    trimHandle(o.rightX, orange, Qt::white);
    trimHandle(o.leftX, QColor::fromRgbF(0.95f, 0.95f, 0.95f), Qt::black);

    QPen line(QColor::fromRgbF(1, 1, 1, 0.9f), 1.5);
    line.setCapStyle(Qt::FlatCap);
    line.setJoinStyle(Qt::MiterJoin);
    if (o.useEnvelope) {
        if (!o.envelope.empty()) {
            // A polyline of a few points a column: a path of every sample (thousands over a long
            // song) cost far more to stroke than the lane's whole paint may take.
            // Drawn as two one-point lines half a point apart, a line 1.5 points thick: one-point
            // lines take the rasteriser's fast path, a wider pen's outline costs several times more.
            const QPolygonF polyline = MusicLanePainter::envelopePolyline(o.envelope, g);
            QPen thin = line;
            thin.setWidthF(1);
            p.setPen(thin);
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(polyline.translated(0, -0.25));
            p.drawPolyline(polyline.translated(0, 0.25));
        }
        QPainterPath diamonds;
        for (const QPointF &centre : MusicLanePainter::keyframeDiamonds(o.keyframes, g)) {
            const double x = centre.x(), y = centre.y();
            // The diamond is 8 points across. Repeating the first point closes the polygon before
            // it joins the shared path.
            QPolygonF d({QPointF(x, y - 4), QPointF(x + 4, y), QPointF(x, y + 4), QPointF(x - 4, y)});
            d << d.front();
            diamonds.addPolygon(d);
            diamonds.closeSubpath();
        }
        // All diamonds share one path, so they are filled and stroked once rather than once per
        // keyframe.
        if (!diamonds.isEmpty()) {
            p.fillPath(diamonds, Qt::black);
            p.strokePath(diamonds, QPen(Qt::white, 1.4));
        }
    } else {
        // The trapezoid rises from the baseline at the clip's left edge to the volume at the
        // fade-in handle, runs flat to the fade-out handle, then falls to the baseline at the
        // right edge.
        QPainterPath path;
        path.moveTo(o.leftX, base);
        path.lineTo(o.fadeInX, o.volumeY);
        path.lineTo(o.fadeOutX, o.volumeY);
        path.lineTo(o.rightX, base);
        p.strokePath(path, line);
    }
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(orange);
    // The handles are 12-point circles. Their y comes from overlay, which places them on the
    // envelope when one is drawn.
    p.drawEllipse(QRectF(o.fadeInX - 6, o.fadeInY - 6, 12, 12));
    p.drawEllipse(QRectF(o.fadeOutX - 6, o.fadeOutY - 6, 12, 12));

    if (o.showDuckMarkers) {
        QPen dash(musicLaneAlpha(musicLaneCyan(), 0.85), 1.5);
        dash.setCapStyle(Qt::FlatCap);
        dash.setJoinStyle(Qt::MiterJoin);
        // Qt's dash pattern is in line widths.
        dash.setDashPattern({5 / 1.5, 4 / 1.5});
        const auto timeToX = [&g](double t) { return g.timeToX(t); };
        for (const AudioSegment &seg : in.voiceSegments) {
            // Each voice segment gets its own dashed marker line and a 5-point handle at the
            // ducked level.
            const DuckMarkerGeometry m = duckMarker(seg, timeToX, o.duckFade, o.duckY);
            p.setPen(dash);
            p.drawLine(QPointF(m.x0, m.y), QPointF(m.x1, m.y));
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(musicLaneCyan());
            p.drawEllipse(m.handleCentre(), 5, 5);
        }
    }
}

void paintMusicLaneBadge(QPainter &p, double H)
{
    // Without a paint device, the image is requested at scale 1.
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage note =
        Symbols::cachedTinted(u"music.note", 7, Symbols::Weight::bold, systemcolors::orange(), dpr);
    // A missing image still leaves a 7 by 7 space, so the capsule is drawn at its usual size.
    const double w = note.isNull() ? 7 : note.width() / note.devicePixelRatio();
    const double h = note.isNull() ? 7 : note.height() / note.devicePixelRatio();
    // The capsule is centred vertically: with H 60 and h 7, it is 9 points tall and its top sits
    // at 27.5.
    const QRectF capsule(3, (H - (h + 2)) / 2 + 1, w + 8, h + 2);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.45f));
    if (!note.isNull())
        p.drawImage(QPointF(capsule.left() + 4, capsule.top() + 1), note);
}
} // namespace

namespace MusicLanePainter
{
QPolygonF envelopePolyline(const std::vector<std::pair<double, double>> &envelope, const MusicLaneGeometry &g)
{
    QPolygonF out;
    // The reserve is capped at four points per column plus 8, matching the most a column can emit.
    out.reserve(int(std::min<size_t>(envelope.size(), size_t(std::max(g.width, 1.0) * 4 + 8))));
    // The points of the column being gathered: its first, lowest, highest and last.
    std::optional<long> column;
    QPointF first, low, high, last;
    size_t lowAt = 0, highAt = 0;
    // A column emits its first point, its two extremes in the order they occurred, and its last
    // point. put drops a point equal to the previous one, so a flat column adds a single point.
    auto flush = [&] {
        if (!column)
            return;
        const auto put = [&out](const QPointF &p) {
            if (out.isEmpty() || out.back() != p)
                out << p;
        };
        put(first);
        // Keeping the extremes in sample order stops the line from jumping back in the wrong
        // direction.
        if (lowAt <= highAt) {
            put(low);
            put(high);
        } else {
            put(high);
            put(low);
        }
        put(last);
    };
    bool before = true;
    std::optional<QPointF> lastBefore;
    for (size_t i = 0; i < envelope.size(); ++i) {
        const QPointF p(g.timeToX(envelope[i].first), g.levelToY(envelope[i].second));
        // Points more than a point left of the lane are skipped; only the last of them is kept.
        if (p.x() < -1) {
            lastBefore = p; // the line enters the lane from the last point before it
            continue;
        }
        if (before) {
            before = false;
            if (lastBefore)
                out << *lastBefore;
        }
        // Points share a column by the floor of their x: 3.2 and 3.7 both fall in column 3.
        const long c = long(std::floor(p.x()));
        if (column != c) {
            flush();
            column = c;
            first = low = high = last = p;
            lowAt = highAt = i;
        } else {
            // y grows downwards: the lowest level has the largest y.
            if (p.y() > low.y()) {
                low = p;
                lowAt = i;
            }
            if (p.y() < high.y()) {
                high = p;
                highAt = i;
            }
            last = p;
        }
        // The point past the lane is gathered before the loop stops, so the line reaches the right
        // edge.
        if (p.x() > g.width + 1)
            break; // the first point past the lane ends the line
    }
    flush();
    // When every point lies before the lane, the last of them alone is returned.
    if (out.isEmpty() && lastBefore)
        out << *lastBefore;
    // Points on a straight run (a flat level, a linear ramp between keyframes) add nothing to
    // the line: a point stays only where the line bends by more than a quarter of a point.
    if (out.size() < 3)
        return out;
    QPolygonF line;
    line.reserve(out.size());
    line << out.front();
    // Each middle point is checked against the line from the last point kept to the next one. From
    // (0, 10) through (1, 10.1) to (2, 10.2), the offset is 0, so (1, 10.1) is dropped.
    for (qsizetype i = 1; i + 1 < out.size(); ++i) {
        const QPointF a = line.back(), b = out[i], c = out[i + 1];
        const QPointF ac = c - a;
        const double length = std::hypot(ac.x(), ac.y());
        const double off = length > 1e-9
                               ? std::fabs(ac.x() * (b.y() - a.y()) - ac.y() * (b.x() - a.x())) / length
                               : std::hypot(b.x() - a.x(), b.y() - a.y());
        if (off > 0.25)
            line << b;
    }
    line << out.back();
    return line;
}

std::vector<QPointF> keyframeDiamonds(const std::vector<MusicVolumeKeyframe> &keyframes,
                                      const MusicLaneGeometry &g)
{
    std::vector<QPointF> out;
    for (const MusicVolumeKeyframe &k : keyframes) {
        const double x = g.timeToX(k.time);
        // Only a zoomed lane skips diamonds more than 10 points beyond either side; an unzoomed
        // lane keeps them all.
        if (g.window.zoomed() && (x < -10 || x > g.width + 10))
            continue;
        out.emplace_back(x, g.levelToY(k.volume));
    }
    return out;
}

Overlay overlay(const TimelineAudioInputs &in, const MusicLaneDragState &drag, const MusicLaneGeometry &g)
{
    Overlay o;
    const MusicLaneValues v = effectiveMusicValues(in, drag);
    const double D = g.window.duration;
    o.clip = musicClipSpan(v.startOffset, in.musicLeadIn, v.trimFront, v.trimEnd,
                           in.musicWaveform ? in.musicWaveform->duration : 0.0, D);
    o.clipEnd = o.clip.end(D);
    // The right edge uses clipEnd, so a clip that runs past the timeline stops at the timeline's
    // end.
    std::tie(o.leftX, o.rightX) = g.clipEdges(o.clip.start, o.clipEnd - o.clip.start);
    o.volumeY = g.volumeY(v.volume);
    std::tie(o.fadeInX, o.fadeOutX) = g.fadeHandleXs(o.clip, v.fadeIn, v.fadeOut);
    o.useEnvelope = !v.keyframes.empty() || (in.musicDuckingEnabled && !in.voiceSegments.empty());
    o.envelope = liveMusicEnvelope(in, drag, v.keyframes, o.clip.start, o.clipEnd);
    o.keyframes = v.keyframes;
    const auto handleY = [&](double x) {
        // Reading the envelope needs at least two points. x goes back to timeline time through the
        // inverse of timeToX.
        if (o.useEnvelope && o.envelope.size() >= 2)
            return g.baseline() -
                   g.usableHeight() * musicEnvelopeLevel(o.envelope, x / g.laneScale() + g.laneOrigin());
        return o.volumeY;
    };
    o.fadeInY = handleY(o.fadeInX);
    o.fadeOutY = handleY(o.fadeOutX);
    // Duck markers are hidden while the volume is near zero.
    o.showDuckMarkers = in.musicDuckingEnabled && !in.voiceSegments.empty() && v.volume > 0.001;
    // The fade shown is at least 0.05 seconds.
    o.duckFade = std::max(in.musicDuckFade, 0.05);
    const double gain = 1 - std::clamp(in.musicDuckReduction, 0.0, 1.0);
    // The marker sits at volume × (1 - reduction): volume 0.8 with reduction 0.75 puts it at level
    // 0.2.
    o.duckY = g.baseline() - g.usableHeight() * std::clamp(v.volume * gain, 0.0, 1.0);
    return o;
}

void paint(QPainter &painter, const QRectF &rect, const TimelineAudioInputs &in,
           const MusicLaneDragState &drag, const LaneTimeWindow &window)
{
    const double W = rect.width(), H = rect.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Intersecting with the current clip keeps drawing within both the lane and any clip the
    // caller set.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.topLeft());
    painter.fillRect(QRectF(0, 0, W, H), QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.95f));
    if (in.musicWaveform && hasMusicLane(in)) {
        const MusicLaneGeometry g{window, W, H};
        const MusicLaneValues v = effectiveMusicValues(in, drag);
        const MusicClipSpan clip = musicClipSpan(v.startOffset, in.musicLeadIn, v.trimFront, v.trimEnd,
                                                 in.musicWaveform->duration, window.duration);
        WaveformLaneCanvas canvas;
        canvas.peaks = &in.musicWaveform->peaks;
        canvas.bucketSeconds = in.musicWaveform->bucketSeconds;
        canvas.timelineToFileTime = musicFileTime(clip, in.musicLeadIn, v.trimFront, window);
        const QColor orange = systemcolors::orange();
        canvas.color = musicLaneAlpha(orange, 0.85);
        // The canvas is shifted 56 points left and drawn 112 points wider, so it reaches 56 points
        // past each lane edge. The lane's clip rect hides the excess.
        canvas.overflowMargin = 56;
        canvas.clipWidth = W;
        canvas.dimColor = musicLaneAlpha(orange, 0.22);
        painter.save();
        painter.translate(-56, 1);
        // The waveform is inset a point top and bottom and is at least 10 points tall.
        canvas.draw(painter, W + 112, std::max(10.0, H - 2));
        painter.restore();

        painter.save();
        // The overlay is drawn at 0.3 opacity while editing is off. The badge follows the restore,
        // so it is always drawn at full opacity.
        painter.setOpacity(in.audioEditEnabled ? 1.0 : 0.3);
        paintMusicLaneOverlay(painter, overlay(in, drag, g), in, g);
        painter.restore();
        paintMusicLaneBadge(painter, H);
    }
    painter.restore();
}
} // namespace MusicLanePainter
