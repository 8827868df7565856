// Painting of EditTimeline: the minimap, the ruler, the video track and its marks. Reads cached
// pictures only.
#include "ui/timeline/EditTimeline.h"

#include "platform/AppPools.h"
#include "platform/TsanHandOver.h"
#include "platform/drawing/Symbols.h"
#include "ui/timeline/MinimapDrag.h"
#include "ui/timeline/MomentMarkers.h"
#include "ui/timeline/TimelineRuler.h"
#include "ui/timeline/VideoTrackLayout.h"

#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <cmath>

namespace
{

// Returns a copy of the colour with its alpha replaced by `a` (0 to 1), not multiplied by it. The
// colour is taken by value, so the caller's colour is left as it was.
QColor editTimelineAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

const QColor kTimelineYellow(255, 214, 10);
const QColor kTimelineMint(99, 230, 226);
const QColor kTimelineGreen(48, 209, 88);

// Uses the system fixed-pitch font when `mono` is set, else the default font. The size is set in
// pixels and rounded, so a size of 9 gives a 9-pixel font whatever the screen.
QFont editTimelineFont(double pointSize, QFont::Weight weight, bool mono)
{
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    f.setPixelSize(int(std::lround(pointSize)));
    f.setWeight(weight);
    return f;
}

// fontsUsed() walks the indices from 0 up to this count, so it must match the number of entries in
// the table below.
constexpr int kEditTimelineFonts = 7;

// The fonts are built once, on the first call, into a function-local static array. Callers pass
// the index noted beside each entry; valid indices run from 0 to kEditTimelineFonts - 1.
const QFont &editTimelineCachedFont(int which)
{
    static const QFont fonts[kEditTimelineFonts] = {
        editTimelineFont(9, QFont::Normal, true),   // 0 ruler labels
        editTimelineFont(9, QFont::Medium, true),   // 1 zoom badge
        editTimelineFont(10, QFont::Medium, false), // 2 camera label
        editTimelineFont(8, QFont::Medium, false),  // 3 short camera label
        editTimelineFont(9, QFont::DemiBold, true), // 4 speed badge
        editTimelineFont(10, QFont::Medium, true),  // 5 badges
        editTimelineFont(8, QFont::Bold, false),    // 6 minute labels
    };
    return fonts[which];
}

// The symbols the track draws (name, size, colour); prepareTimelineSymbols() renders them ahead.
struct TimelineSymbol {
    const char *name;
    // This is the glyph size passed to the symbol cache. The replay symbol inside blocks is drawn
    // at the block's own replaySymbolSize instead.
    double size;
    QColor color;
};
// Painting and prepareTimelineSymbols() both read these entries, so the warm-up asks for the same
// name, size, colour and weight that painting later requests.
const TimelineSymbol kReplayCutSymbol{"repeat", 9, editTimelineAlpha(kTimelineMint, 0.95)};
const TimelineSymbol kPlateBadgeSymbol{"car.fill", 6, QColor(191, 90, 242, 230)};
// The small and large replay symbols share name and colour and differ only in size, 9 against 12,
// so the warm-up renders both sizes.
const TimelineSymbol kReplaySymbolSmall{"arrow.uturn.left.circle.fill", 9, kTimelineMint};
const TimelineSymbol kReplaySymbolLarge{"arrow.uturn.left.circle.fill", 12, kTimelineMint};

// Requests the tinted glyph at the painter device's pixel ratio, or 1 when the painter has no
// device. A null image is skipped, leaving a gap rather than drawing anything.
void drawTimelineSymbol(QPainter &p, const char *name, double size, const QColor &color,
                        const QPointF &topLeft)
{
    const QImage glyph = Symbols::cachedTinted(QString::fromLatin1(name), size, Symbols::Weight::regular,
                                               color, p.device() ? p.device()->devicePixelRatioF() : 1.0);
    if (!glyph.isNull())
        p.drawImage(topLeft, glyph);
}

// A capsule with text, padded; answers its size. Drawn with its top-left at `at`.
QSizeF timelineCapsuleSize(const QFont &font, const QString &text, double padX, double padY)
{
    // The width is the text advance plus padding on both sides, and the height is the line height
    // plus padding. For example, text 40 wide with padX 6 gives a width of 52.
    const QFontMetricsF fm(font);
    return QSizeF(fm.horizontalAdvance(text) + 2 * padX, fm.height() + 2 * padY);
}

// The corner radius is half the height, so the ends are full semicircles. The text is centred in
// the pill. Afterwards the painter keeps `fill` as its brush, `ink` as its pen and this font, so
// later drawing must set its own.
void drawTimelineCapsule(QPainter &p, const QFont &font, const QString &text, double padX, double padY,
                         const QPointF &at, const QColor &fill, const QColor &ink)
{
    const QSizeF size = timelineCapsuleSize(font, text, padX, padY);
    const QRectF r(at, size);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, size.height() / 2, size.height() / 2);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, text);
}

// Draws three bars, 6 wide and h tall, centred on cx and spaced h + 3 apart. With h = 1.5 the bar
// centres sit at cy - 4.5, cy and cy + 4.5.
void drawGripLines(QPainter &p, double cx, double cy, const QColor &color, double h)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = -1; i <= 1; ++i)
        p.drawRoundedRect(QRectF(cx - 3, cy + i * (h + 3) - h / 2, 6, h), 0.5, 0.5);
}

} // namespace

void prepareTimelineSymbols(double scale)
{
    // The theme's files are looked up and parsed here, on a worker, so the first paint with a
    // replay or plate badge finds its glyphs in the shared cache.
    AppPools::current().general().start(handover::carry([scale] {
        // These are the same four symbols and parameters that painting asks for, requested at the
        // `scale` given by the caller.
        for (const TimelineSymbol &s :
             {kReplayCutSymbol, kPlateBadgeSymbol, kReplaySymbolSmall, kReplaySymbolLarge})
            Symbols::cachedTinted(QString::fromLatin1(s.name), s.size, Symbols::Weight::regular, s.color,
                                  scale);
    }));
}

// Returns every cached painter font in table order, building the table on first use.
QList<QFont> EditTimeline::fontsUsed()
{
    QList<QFont> fonts;
    for (int which = 0; which < kEditTimelineFonts; ++which)
        fonts << editTimelineCachedFont(which);
    return fonts;
}

// m_paintRect holds the exposed area only while this paint runs; the lane loop and the track's
// dirty test use it to skip work. Resetting it to null afterwards means any other call to
// renderStrip paints everything.
void EditTimeline::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    m_paintRect = event->rect();
    renderStrip(p);
    m_paintRect = QRectF();
}

// Paints in a fixed order: minimap, ruler, video track, audio lanes, the empty-audio hint, then
// the badges last so they lie over the ruler and track. The mapping is computed once and shared by
// every part.
void EditTimeline::renderStrip(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const TimelineMapping m = mapping();
    paintMinimap(p, minimapRect(), m);
    paintRuler(p, rulerRect(), m);
    paintTrack(p, trackRect(), m);
    // A lane that is empty, or that misses the exposed area, is skipped. Each painted lane is
    // clipped to its own rectangle under save/restore, so it cannot draw over its neighbours.
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        const QRectF r = laneRect(i);
        if (r.isEmpty() || (!m_paintRect.isNull() && !r.intersects(m_paintRect)))
            continue;
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        m_lanes[i]->paint(p, laneContext(i, m), r);
        p.restore();
    }
    // The hint is drawn only when there is an empty audio area. Its text is inset 6 points on each
    // side and centred vertically.
    if (const QRectF empty = emptyAudioRect(); !empty.isEmpty()) {
        p.save();
        p.setPen(QColor(235, 235, 245, 150)); // 5.6:1 on the viewer's #1e1e1e
        p.setFont(editTimelineCachedFont(3));
        p.drawText(empty.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Click to add music, voice-overs or sound effects"));
        p.restore();
    }
    paintBadges(p, trackRect(), m);
}

// Draws in the strip's local coordinates, 20 points tall. The layers are the background, dimming
// outside the zoom window, one bar per segment, the window box, the export range and finally the
// playhead line.
void EditTimeline::paintMinimap(QPainter &p, const QRectF &r, const TimelineMapping &m)
{
    p.save();
    // A rectangular clip keeps every fill on the fast path; the rounded corners come from the
    // background and from what is drawn inside them.
    p.setClipRect(r, Qt::IntersectClip);
    p.translate(r.topLeft());
    const double W = r.width();
    const minimapdrag::Geometry g = minimapdrag::geometry(m_inputs, m_state.window, W);
    // Every x below is a time's fraction of D scaled to the strip width W.
    const double D = g.duration;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    p.drawRoundedRect(QRectF(0, 0, W, 20), 6, 6);
    if (m.zoomed()) {
        // When zoomed, the areas left and right of the window are darkened. max(..., 0) keeps both
        // widths non-negative when the window reaches past an edge.
        p.fillRect(QRectF(0, 0, std::max(g.windowX, 0.0), 20), QColor(0, 0, 0, 89));
        const double after = g.windowX + g.windowWidth;
        p.fillRect(QRectF(after, 0, std::max(W - after, 0.0), 20), QColor(0, 0, 0, 89));
    }
    p.setPen(Qt::NoPen);
    for (size_t i = 0; i < m_inputs.segments.size(); ++i) {
        const auto [start, length] = m.timelineRange(i);
        // Each bar's width is the segment's share of W, with a minimum of 1 point so tiny segments
        // stay visible. For example, W 400, D 100 and a segment from 10 to 10.1 give 0.4, drawn at
        // 1.
        const double w = std::max(W * ((start + length) / D - start / D), 1.0);
        p.setBrush(editTimelineAlpha(videotrack::cameraColor(m_inputs.segments[i].cameraLabel), 0.5));
        p.drawRoundedRect(QRectF(W * start / D, 4, w, 12), 2, 2);
    }
    const QRectF box(g.windowX, 1, g.windowWidth, 18);
    p.setBrush(QColor(255, 255, 255, 15));
    p.setPen(QPen(QColor(255, 255, 255, 179), 1.5));
    p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    p.setPen(Qt::NoPen);
    // Either point alone is enough: a missing in point counts as 0 and a missing out point as the
    // full length, so an out point alone shades from 0 to it. An edge line is drawn only for a
    // point that is set.
    if (m_inputs.exportInPoint || m_inputs.exportOutPoint) {
        const double in = m_inputs.exportInPoint ? timelinetime::seconds(*m_inputs.exportInPoint) / D : 0;
        const double out = m_inputs.exportOutPoint ? timelinetime::seconds(*m_inputs.exportOutPoint) / D : 1;
        const double x0 = W * in, w = std::max(W * (out - in), 1.0);
        p.fillRect(QRectF(x0, 0, w, 20), editTimelineAlpha(kTimelineYellow, 0.25));
        if (m_inputs.exportInPoint)
            p.fillRect(QRectF(x0, 0, 1.5, 20), editTimelineAlpha(kTimelineYellow, 0.8));
        if (m_inputs.exportOutPoint)
            p.fillRect(QRectF(x0 + w - 1.5, 0, 1.5, 20), editTimelineAlpha(kTimelineYellow, 0.8));
    }
    p.fillRect(QRectF(W * timelinetime::seconds(m_inputs.currentTime) / D - 0.75, 0, 1.5, 20), Qt::white);
    p.restore();
}

std::vector<timelineruler::Tick> EditTimeline::rulerTicks() const
{
    // Uses the current mapping and the ruler's present width; paintRuler calls the two-argument
    // form to reuse the mapping it already has.
    return rulerTicks(mapping(), rulerRect().width());
}

std::vector<timelineruler::Tick> EditTimeline::rulerTicks(const TimelineMapping &m, double width) const
{
    return timelineruler::ticks(m.shownStart(), m.shownEnd(), width, timelineruler::clockOf(m_inputs));
}

// The layers are ticks with centred labels, a hairline along the bottom, moment markers, and then
// the zoom badge.
void EditTimeline::paintRuler(QPainter &p, const QRectF &r, const TimelineMapping &m)
{
    p.save();
    p.translate(r.topLeft());
    const double w = r.width(), h = r.height();
    p.fillRect(QRectF(0, 0, w, h), QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    const QFont &font = editTimelineCachedFont(0);
    p.setFont(font);
    const QFontMetricsF fm(font);
    for (const timelineruler::Tick &tick : rulerTicks(m, w)) {
        p.setPen(QPen(QColor(255, 255, 255, 64), 1));
        p.drawLine(QPointF(tick.x, h - 1), QPointF(tick.x, 0.35 * h));
        p.setPen(QColor(255, 255, 255, 115));
        const double tw = fm.horizontalAdvance(tick.label);
        // Each label is centred on its tick. The baseline is chosen so the text's middle sits at
        // 20% of the ruler's height.
        p.drawText(QPointF(tick.x - tw / 2, 0.2 * h + (fm.ascent() - fm.descent()) / 2), tick.label);
    }
    p.fillRect(QRectF(0, h - 0.5, w, 0.5), QColor(255, 255, 255, 26));
    // Moments: a line through the ruler ending in a pointer on the track's edge, outlined in the
    // ruler's own dark so neighbouring markers and ticks stay apart.
    const auto markXs = momentmarkers::xPositions(m_inputs.momentMarks, m, w);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (size_t i = 0; i < markXs.size(); ++i) {
        if (!markXs[i])
            continue;
        const double x = *markXs[i];
        const QColor color = m_inputs.momentMarks[i].color;
        // The pointer's half-width is one less than kHalfWidth. The stem stops where the pointer
        // starts, and the pointer runs from its base at h - half - 2 down to its tip on the bottom
        // edge.
        const double half = momentmarkers::kHalfWidth - 1;
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(x - 1, 0, 2, h - half));
        const QPointF pointer[] = {{x - half, h - half - 2}, {x + half, h - half - 2}, {x, h}};
        p.setPen(QPen(QColor::fromRgbF(0.1f, 0.1f, 0.1f), 1));
        p.drawPolygon(pointer, 3);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    // An empty badge string draws nothing. Otherwise the badge is right-aligned, 4 points in from
    // the right edge.
    const QString badge = timelineruler::zoomBadge(m.zoom());
    if (!badge.isEmpty()) {
        p.setFont(editTimelineCachedFont(1));
        p.setPen(QColor(255, 255, 255, 89));
        p.drawText(QRectF(0, 0, w - 4, h), Qt::AlignRight | Qt::AlignVCenter, badge);
    }
    p.restore();
}

// The cache key holds the image's cacheKey, the tile size and the device pixel ratio, so the same
// thumbnail at a new size or ratio makes a new entry. The pixel size is rounded up and at least
// 1x1; for example, 37.2 x 50 at ratio 2 gives 75 x 100.
QPixmap EditTimeline::tilePixmap(const QImage &image, double tw, double th)
{
    const qreal dpr = devicePixelRatioF();
    const QString key = QString::number(image.cacheKey()) + QLatin1Char('/') + QString::number(tw) +
                        QLatin1Char('x') + QString::number(th) + QLatin1Char('@') + QString::number(dpr);
    if (const QPixmap *cached = m_tiles.find(key))
        return *cached;
    const QSize px(std::max(1, int(std::ceil(tw * dpr))), std::max(1, int(std::ceil(th * dpr))));
    // Fill the tile with the aspect ratio kept, centred, cut to the tile.
    const QImage scaled = image.scaled(px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Expanding scaling makes the image at least px in both directions, so the centred copy is
    // fully covered. For example, a 16:9 frame scaled into 75x100 becomes about 178x100, and the
    // copy keeps columns 51 to 125.
    const QImage cut = scaled.copy((scaled.width() - px.width()) / 2, (scaled.height() - px.height()) / 2,
                                   px.width(), px.height());
    QPixmap pixmap = QPixmap::fromImage(cut);
    pixmap.setDevicePixelRatio(dpr);
    // The cost is the pixel bytes, so the cache's limit counts memory rather than entries.
    m_tiles.insert(key, pixmap, int64_t(cut.sizeInBytes()));
    return pixmap;
}

// Layers are drawn in this order, each over the last: background, blocks, dashed cut lines, in/out
// shading and tint, trim handles, tint edges, cut symbols, minute markers, in/out handles, then
// the playhead. Everything is clipped to the track and drawn in its local coordinates.
void EditTimeline::paintTrack(QPainter &p, const QRectF &r, const TimelineMapping &m)
{
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    p.translate(r.topLeft());
    const double W = r.width(), H = r.height();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(44, 44, 48));
    p.drawRoundedRect(QRectF(0, 0, W, H), 6, 6);
    // Only what the repaint needs: the playhead's column while playing.
    const QRectF dirty = m_paintRect.isNull() ? QRectF(0, 0, W, H) : m_paintRect.translated(-r.topLeft());

    // Segment blocks.
    const std::vector<videotrack::Block> blocks = videotrack::blocks(m, m_inputs.plateTracks, W);
    // A block wholly off the track, or not touching the dirty area, is skipped. For the dirty test
    // its frame is widened by 2 on the sides and top and by 3 below, to take in the margin and the
    // shadow.
    for (const videotrack::Block &b : blocks) {
        const QRectF frame(b.x, 1, b.frameWidth, H - 2);
        if (frame.left() >= W || frame.right() <= 0 || !frame.adjusted(-2, -2, 2, 3).intersects(dirty))
            continue;
        const EditSegment &segment = m_inputs.segments[size_t(b.index)];
        std::optional<QImage> image;
        // Covered blocks neither get a thumbnail nor request one. A null image counts as none and
        // triggers requestThumbnail, so an uncovered block without a picture asks again on each
        // repaint that reaches it.
        if (!b.covered && m_callbacks.thumbnailProvider)
            image = m_callbacks.thumbnailProvider(segment);
        if (image && image->isNull())
            image.reset();
        if (!image && !b.covered && m_callbacks.requestThumbnail)
            m_callbacks.requestThumbnail(segment);
        // Each block is drawn once into a picture of its own and blitted: many antialiased shapes
        // per block would cost far more than the copy on every repaint.
        p.drawImage(QPointF(videotrack::drawnLeft(b) - kBlockMargin, frame.top() - kBlockMargin),
                    blockImage(b, frame.size(), image));
    }

    // Cut lines.
    const std::vector<videotrack::CutMarker> cuts = videotrack::cutMarkers(m, W);
    for (const videotrack::CutMarker &c : cuts) {
        // In trim mode every cut line is yellow. Otherwise replay cuts are mint and the other cuts
        // translucent white.
        const QColor color = m_inputs.isTrimModeEnabled ? kTimelineYellow
                             : c.replayCut              ? editTimelineAlpha(kTimelineMint, 0.9)
                                                        : QColor(255, 255, 255, 153);
        QPen pen(color, c.replayCut ? 2 : 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths are in pen-width units, so 3 divided by the width gives dashes and gaps of
        // 3 points at both the 2 and the 1.5 width.
        pen.setDashPattern({3 / pen.widthF(), 3 / pen.widthF()});
        p.setPen(pen);
        p.drawLine(QPointF(c.x, 0), QPointF(c.x, H));
    }

    // In/Out shading and tint.
    const auto inOut = videotrack::inOutLayer(m, m_inputs.exportInPoint, m_inputs.exportOutPoint, W, H);
    // There is no layer when no export range applies. With a layer, the tint is always drawn, and
    // the shading before and after is drawn only where each exists.
    if (inOut) {
        if (inOut->shadeBefore)
            p.fillRect(*inOut->shadeBefore, QColor(0, 0, 0, 115));
        if (inOut->shadeAfter)
            p.fillRect(*inOut->shadeAfter, QColor(0, 0, 0, 115));
        p.fillRect(inOut->tint, editTimelineAlpha(kTimelineYellow, 0.12));
    }

    // Trim handles.
    if (m_inputs.isTrimModeEnabled) {
        // Each handle body is 12x40, starting at the handle frame's left edge and centred on its
        // middle. A dark outline sits 1 point larger on every side.
        for (const videotrack::TrimHandle &h : videotrack::trimHandles(m, W)) {
            const QRectF body(h.frame.left(), h.frame.center().y() - 20, 12, 40);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 77));
            p.drawRoundedRect(body.adjusted(-1, -1, 1, 1), 5, 5);
            p.setBrush(h.color);
            p.drawRoundedRect(body, 4, 4);
            drawGripLines(p, body.center().x(), body.center().y(), QColor(255, 255, 255, 179), 1);
        }
    }
    // Yellow bars 2 points tall mark the top and bottom of the tinted range. They are drawn after
    // the trim handles, so they lie over them.
    if (inOut) {
        p.fillRect(QRectF(inOut->tint.left(), 0, inOut->tint.width(), 2),
                   editTimelineAlpha(kTimelineYellow, 0.8));
        p.fillRect(QRectF(inOut->tint.left(), H - 2, inOut->tint.width(), 2),
                   editTimelineAlpha(kTimelineYellow, 0.8));
    }

    // Cut symbols.
    for (const videotrack::CutMarker &c : cuts) {
        // Outside trim mode, replay cuts show the repeat symbol. Every other cut, and in trim mode
        // every cut, shows a diamond centred at H/2 - 2. The symbol's top-left is offset so its
        // 9-point box sits near that same centre.
        if (c.replayCut && !m_inputs.isTrimModeEnabled) {
            drawTimelineSymbol(p, kReplayCutSymbol.name, kReplayCutSymbol.size, kReplayCutSymbol.color,
                               QPointF(c.x - 5.5, H / 2 - 2 - 5));
        } else {
            const QColor color = m_inputs.isTrimModeEnabled ? kTimelineYellow : QColor(255, 255, 255, 153);
            const QPointF ctr(c.x, H / 2 - 2);
            const QPolygonF diamond(
                {ctr + QPointF(0, -4), ctr + QPointF(3.5, 0), ctr + QPointF(0, 4), ctr + QPointF(-3.5, 0)});
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPolygon(diamond);
        }
    }

    // Minute markers.
    if (!m_inputs.minuteBoundaryTLTimes.empty()) {
        // Boundaries are timeline seconds, turned into mapping time with at600. Each boundary gets
        // a green triangle pointing down from the top edge and one pointing up from the bottom
        // edge, all filled as one path.
        QPainterPath triangles;
        for (double b : m_inputs.minuteBoundaryTLTimes) {
            const double xb = m.xPosition(timelinetime::at600(b), W);
            triangles.addPolygon(QPolygonF({{xb - 3.5, 0}, {xb + 3.5, 0}, {xb, 7}, {xb - 3.5, 0}}));
            triangles.addPolygon(QPolygonF({{xb - 3.5, H}, {xb + 3.5, H}, {xb, H - 7}, {xb - 3.5, H}}));
        }
        p.fillPath(triangles, kTimelineGreen);
        const QFont &font = editTimelineCachedFont(6);
        p.setFont(font);
        // The loop runs one more time than there are boundaries; circle k + 1 marks the minute
        // starting at 0 for k = 0, then at each boundary. For example, boundaries at 60 and 120
        // give circles 1, 2 and 3 at 0, 60 and 120 seconds, each just right of its x.
        for (size_t k = 0; k <= m_inputs.minuteBoundaryTLTimes.size(); ++k) {
            const double t = k == 0 ? 0 : m_inputs.minuteBoundaryTLTimes[k - 1];
            const double xk = m.xPosition(timelinetime::at600(t), W);
            const QRectF circle(xk + 3, H - 15, 14, 14);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 191));
            p.drawEllipse(circle);
            p.setPen(Qt::white);
            p.drawText(circle, Qt::AlignCenter, QString::number(k + 1));
        }
    }

    // In/Out handles.
    if (inOut) {
        // A handle is drawn only for a point that is set. Each one is a yellow bar 12x40 from y 8
        // to 48, centred on its x, with grip lines at its middle, y 28.
        for (const std::optional<double> &x : {inOut->inHandleX, inOut->outHandleX}) {
            if (!x)
                continue;
            const QRectF bar(*x - 6, 8, 12, 40);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 102));
            p.drawRoundedRect(bar.adjusted(-1, -1, 1, 1), 4, 4);
            p.setBrush(kTimelineYellow);
            p.drawRoundedRect(bar, 3, 3);
            drawGripLines(p, *x, 28, QColor(0, 0, 0, 89), 1.5);
        }
    }

    // Playhead.
    const double x = m.xPosition(m_inputs.currentTime, W);
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(x - 3, 6, 6, H - 6), QColor(255, 255, 255, 30));
    p.fillRect(QRectF(x - 1, 6, 2, H - 6), QColor(255, 255, 255, 204));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({{x - 5, 0}, {x + 5, 0}, {x, 6}}));
    p.restore();
}

// Draws one segment block into a transparent image padded by kBlockMargin on every side. It caches
// the image under a byte key made of everything that changes the block's look.
QImage EditTimeline::blockImage(const videotrack::Block &b, const QSizeF &size,
                                const std::optional<QImage> &thumbnail)
{
    const qreal dpr = devicePixelRatioF();
    // The look in raw bytes: formatting numbers into text for the key cost more than the blit.
    QByteArray key;
    key.reserve(128);
    // put appends a value's raw bytes. putText first appends the length, so "ab" followed by "c"
    // cannot give the same key as "a" followed by "bc".
    const auto put = [&key](const auto &value) {
        key.append(reinterpret_cast<const char *>(&value), qsizetype(sizeof value));
    };
    const auto putText = [&key, &put](const QString &text) {
        put(text.size());
        key.append(reinterpret_cast<const char *>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
    };
    // Widths are rounded to half points, so a block shifting by a fraction keeps its entry. For
    // example, 80.2 and 80.24 both key as 80.0.
    put(std::round(size.width() * 2) / 2);
    put(std::round(b.visibleWidth * 2) / 2);
    put(b.color.rgba());
    put(int(b.labelStyle));
    putText(b.labelText);
    putText(b.speedBadge);
    // Packs the two flags and the symbol size into one int: plate badge is 1, replay is 2, and the
    // symbol size times 4 is added. For example, a replay with a size-9 symbol gives 2 + 36 = 38.
    put(int(b.plateBadge) + 2 * int(b.replay) + 4 * int(b.replaySymbolSize.value_or(0)));
    // A QImage's cacheKey changes when its pixels change, so a new picture makes a new entry; 0
    // stands for no thumbnail.
    put(thumbnail ? thumbnail->cacheKey() : qint64(0));
    put(dpr);
    put(size.height());
    if (const QImage *cached = m_blockImages.find(key))
        return *cached;
    // The image is the block size plus kBlockMargin on every side, plus one extra point at the
    // bottom for the shadow shifted down by 1, scaled by the pixel ratio and rounded up.
    const QSize px(int(std::ceil((size.width() + 2 * kBlockMargin) * dpr)),
                   int(std::ceil((size.height() + 2 * kBlockMargin + 1) * dpr)));
    QImage out(px, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(kBlockMargin, kBlockMargin);
    const QRectF frame(QPointF(0, 0), size);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 77));
    // The shadow is the block shape shifted 1 point down in translucent black; the block covers
    // all of it except its lower edge.
    p.drawRoundedRect(frame.translated(0, 1), 5, 5);
    {
        // The picture cut to the block's rounded shape.
        QPainterPath shape;
        shape.addRoundedRect(frame, 5, 5);
        p.save();
        p.setClipPath(shape);
        // With a picture, one cached tile is drawn tiles.count times from left to right, and
        // anything past the rounded frame is clipped. Without one, the block gets a grey fill and,
        // when wider than 14 points, a placeholder arc.
        if (thumbnail) {
            const videotrack::Tiles tiles = videotrack::filmstripTiles(frame.width(), frame.height());
            const QPixmap tile = tilePixmap(*thumbnail, tiles.tileWidth, frame.height());
            for (int k = 0; k < tiles.count; ++k)
                p.drawPixmap(QPointF(k * tiles.tileWidth, 0), tile);
        } else {
            p.fillRect(frame, QColor(60, 60, 66));
            p.fillRect(frame, QColor(235, 235, 245, 19));
            if (frame.width() > 14) {
                p.setPen(QPen(QColor(255, 255, 255, 120), 1.5));
                p.setBrush(Qt::NoBrush);
                // Qt measures arc angles in sixteenths of a degree. This arc starts at 12 o'clock
                // and sweeps 270 degrees counter-clockwise.
                p.drawArc(QRectF(frame.center() - QPointF(5, 5), QSizeF(10, 10)), 90 * 16, 270 * 16);
            }
        }
        p.restore();
    }
    p.setPen(Qt::NoPen);
    // A camera-colour wash at 8% goes over the picture, then mint at 18% for replays. The border
    // follows the same order, so mint lies over the camera colour.
    p.setBrush(editTimelineAlpha(b.color, 0.08));
    p.drawRoundedRect(frame, 5, 5);
    if (b.replay) {
        p.setBrush(editTimelineAlpha(kTimelineMint, 0.18));
        p.drawRoundedRect(frame, 5, 5);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(editTimelineAlpha(b.color, 0.65), 2));
    p.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 4, 4);
    if (b.replay) {
        p.setPen(QPen(editTimelineAlpha(kTimelineMint, 0.85), 2));
        p.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 4, 4);
    }
    // This clip replaces the rounded one restored above. It limits labels and badges to the
    // visible width, which is why right-side badges are placed from visibleWidth rather than from
    // the frame width.
    p.setClipRect(QRectF(0, 0, b.visibleWidth, frame.height()));
    if (b.labelStyle == videotrack::CameraLabelStyle::full)
        drawTimelineCapsule(p, editTimelineCachedFont(2), b.labelText, 5, 2, QPointF(4, 6),
                            QColor(50, 50, 54, 220), Qt::white);
    else if (b.labelStyle == videotrack::CameraLabelStyle::shortLabel)
        drawTimelineCapsule(p, editTimelineCachedFont(3), b.labelText, 3, 1, QPointF(2, 4),
                            QColor(50, 50, 54, 220), Qt::white);
    // The plate badge is a 10x10 square at the bottom left, 2 points above the frame's bottom,
    // with the car symbol inset 2 points.
    if (b.plateBadge) {
        const QRectF badge(2, frame.bottom() - 2 - 10, 10, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 64, 200));
        p.drawRoundedRect(badge, 2, 2);
        drawTimelineSymbol(p, kPlateBadgeSymbol.name, kPlateBadgeSymbol.size, kPlateBadgeSymbol.color,
                           badge.topLeft() + QPointF(2, 2));
    }
    // The speed badge is measured first because its top-left depends on its size. It sits 4 points
    // in from the visible right edge and from the bottom.
    if (!b.speedBadge.isEmpty()) {
        const QFont &font = editTimelineCachedFont(4);
        const QSizeF badge = timelineCapsuleSize(font, b.speedBadge, 4, 1);
        drawTimelineCapsule(p, font, b.speedBadge, 4, 1,
                            QPointF(b.visibleWidth - 4 - badge.width(), frame.bottom() - 4 - badge.height()),
                            editTimelineAlpha(b.speedBadgeColor, 0.85), Qt::black);
    }
    // The replay symbol sits at the top right, 4 points from the visible edge and from the top. It
    // is drawn at the block's own size rather than kReplaySymbolSmall.size.
    if (b.replaySymbolSize)
        drawTimelineSymbol(p, kReplaySymbolSmall.name, *b.replaySymbolSize, kReplaySymbolSmall.color,
                           QPointF(b.visibleWidth - 4 - *b.replaySymbolSize, 4));
    // The painter is ended before the image is cached and returned. The cache cost is the image's
    // byte size.
    p.end();
    m_blockImages.insert(key, out, int64_t(out.sizeInBytes()));
    return out;
}

void EditTimeline::paintBadges(QPainter &p, const QRectF &r, const TimelineMapping &m)
{
    // The badges stand above the track, over the ruler, outside the track's clip.
    const double W = r.width();
    const QFont &font = editTimelineCachedFont(5);
    // The playhead timecode badge shows while it is wanted or while a drag is in progress. It is
    // placed 16 points above the track, with badgeLeft deriving its left edge from the playhead's
    // x.
    if (m_state.showPlayheadBadge || m_state.isDragging) {
        const double x = m.xPosition(m_inputs.currentTime, W);
        const QString text = timelineruler::timecodeText(m_inputs.currentTime, m_inputs.frameRate,
                                                         timelineruler::clockOf(m_inputs));
        drawTimelineCapsule(p, font, text, 6, 2, QPointF(videotrack::badgeLeft(x, W), r.top() - 16),
                            QColor(60, 60, 64, 230), Qt::white);
    }
    // The drag tooltip sits at its own time, showing the slip label when there is one and the
    // timecode otherwise. It is drawn after the playhead badge, so it lies over it.
    if (m_state.dragTooltipTime) {
        const double xt = m.xPosition(*m_state.dragTooltipTime, W);
        const QString text = m_state.slipTooltipLabel
                                 ? *m_state.slipTooltipLabel
                                 : timelineruler::timecodeText(*m_state.dragTooltipTime, m_inputs.frameRate,
                                                               timelineruler::clockOf(m_inputs));
        drawTimelineCapsule(p, font, text, 6, 2, QPointF(videotrack::badgeLeft(xt, W), r.top() - 16),
                            QColor(0, 0, 0, 217), Qt::white);
    }
}
