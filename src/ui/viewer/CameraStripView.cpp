/*
 * Shows six camera tiles in a row, each stacked from three layers at the same rectangle: a
 * VideoView showing the camera's sink, a TileBadges layer that paints border, number, name, count
 * and tick from m_tiles, and an optional overlay. setTiles replaces the tile states and sinks and
 * repaints the badges; resizeEvent lays out all layers through tileRect, which also sizes the
 * strip's fixed height. The strip paints nothing itself, and clicks pass through the views and
 * badges to mousePressEvent, which maps them back to a tile.
 */
#include "ui/viewer/CameraStripView.h"

#include "platform/drawing/Symbols.h"
#include "platform/drawing/SystemColors.h"
#include "ui/common/VideoView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace
{

constexpr int kSpacing = 6;
constexpr int kPadding = 4;

QFont caption2(bool bold)
{
    return CameraStripView::captionFont(bold);
}

} // namespace

QFont CameraStripView::captionFont(bool bold)
{
    QFont f;
    f.setPixelSize(11);
    f.setBold(bold);
    return f;
}

// The painted layer over a tile's picture: border, number badge, name pill, count and tick.
class CameraStripView::TileBadges : public QWidget
{
  public:
    TileBadges(CameraStripView *strip, int index, QWidget *parent)
        : QWidget(parent), m_strip(strip), m_index(index)
    {
        // Clicks fall through to the strip, whose mousePressEvent does the hit test.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const cameragrid::Tile &t = m_strip->m_tiles[size_t(m_index)];
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        const QColor colour = cameragrid::cameraColor(t.label);
        // A camera with no player gets a grey placeholder: icon, 4-point gap and the "No LABEL"
        // text, centred as one block.
        if (!t.hasPlayer) {
            QColor fill = systemcolors::secondary();
            fill.setAlphaF(0.15f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(r, 8, 8);
            const QImage icon =
                Symbols::cachedTinted(u"camera", 16, Symbols::Weight::regular, systemcolors::secondary());
            // Without an icon the block loses only the icon's height; the 4-point gap stays. E.g.
            // a 13-point text line gives a 33-point block, which starts 33.5 points down a
            // 100-point tile.
            const double h = icon.isNull() ? 0 : 16;
            p.setFont(caption2(false));
            const QFontMetricsF fm(p.font());
            const double total = h + 4 + fm.height();
            double y = (r.height() - total) / 2;
            if (!icon.isNull())
                p.drawImage(QRectF((r.width() - icon.width() / icon.devicePixelRatio()) / 2, y,
                                   icon.width() / icon.devicePixelRatio(), 16),
                            icon);
            y += h + 4;
            p.setPen(systemcolors::secondary());
            p.drawText(QRectF(0, y, r.width(), fm.height()), Qt::AlignCenter, t.placeholderText());
        } else {
            // Positions come from tileMarks, the same rectangles marksToKeepClear reports, so
            // painted marks and cleared areas agree.
            const TileMarks marks = tileMarks(r.size(), t);
            QColor badge = colour;
            badge.setAlphaF(0.85f);
            p.setPen(Qt::NoPen);
            p.setBrush(badge);
            p.drawEllipse(marks.number);
            p.setPen(Qt::white);
            p.setFont(caption2(true));
            p.drawText(marks.number, Qt::AlignCenter, QString::number(t.index + 1));
            QColor pillColour = colour;
            pillColour.setAlphaF(0.6f);
            p.setPen(Qt::NoPen);
            p.setBrush(pillColour);
            p.drawRoundedRect(marks.name, 4, 4);
            p.setPen(Qt::white);
            p.setFont(caption2(false));
            p.drawText(marks.name, Qt::AlignCenter, t.label);
            if (!marks.count.isEmpty()) {
                p.setFont(caption2(true));
                const QRectF &cap = marks.count;
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 128));
                p.drawRoundedRect(cap, cap.height() / 2, cap.height() / 2);
                p.setPen(Qt::white);
                p.drawText(cap, Qt::AlignCenter, t.countText());
            }
            if (!marks.tick.isEmpty()) {
                const QRectF &tick = marks.tick;
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawEllipse(tick);
                p.setPen(QPen(systemcolors::blue(), 2.2));
                QPainterPath check;
                check.moveTo(tick.left() + 4, tick.center().y());
                check.lineTo(tick.left() + 7, tick.bottom() - 4.5);
                check.lineTo(tick.right() - 3.5, tick.top() + 4.5);
                p.setBrush(Qt::NoBrush);
                p.drawPath(check);
            }
        }
        // The border is drawn for both kinds of tile, inset by half its width so the whole stroke
        // stays inside the tile; the active tile's is thicker and more opaque.
        QColor border = colour;
        border.setAlphaF(t.active ? 0.9f : 0.4f);
        const double lw = t.active ? 2.5 : 1.5;
        p.setPen(QPen(border, lw));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2), 8, 8);
    }

  private:
    CameraStripView *m_strip;
    int m_index;
};

CameraStripView::CameraStripView(QWidget *parent) : QWidget(parent)
{
    for (int i = 0; i < 6; ++i) {
        m_tiles[size_t(i)].index = i;
        m_tiles[size_t(i)].label = cameragrid::stripOrder()[size_t(i)];
        // Each badge layer is created after its view, so as a later sibling it is stacked above
        // the picture.
        auto *view = new VideoView(this);
        view->setAspectMode(VideoSink::AspectMode::fill);
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_views[size_t(i)] = view;
        m_badges[size_t(i)] = new TileBadges(this, i, this);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CameraStripView::setTiles(const std::array<cameragrid::Tile, 6> &tiles,
                               const std::array<VideoSink *, 6> &sinks)
{
    m_tiles = tiles;
    for (size_t i = 0; i < 6; ++i) {
        // The main view asks for the active camera's size; its tile scales that frame down
        // instead of making the player render twice per frame.
        m_views[i]->setRequestsSize(!tiles[i].active);
        // A tile without a player gets no sink and a hidden view, which leaves its placeholder
        // painting alone.
        m_views[i]->setSink(tiles[i].hasPlayer ? sinks[i] : nullptr);
        m_views[i]->setVisible(tiles[i].hasPlayer);
        m_badges[i]->update();
    }
}

void CameraStripView::setTileOverlay(int index, QWidget *overlay)
{
    m_overlays[size_t(index)] = overlay;
    overlay->setParent(this);
    overlay->setGeometry(tileRect(index));
    // Raised so the overlay sits above both the picture and the badges; its geometry then follows
    // the tile in layoutTiles.
    overlay->raise();
}

CameraStripView::TileMarks CameraStripView::tileMarks(QSizeF size, const cameragrid::Tile &tile)
{
    TileMarks marks;
    // Number badge and name pill, centred at the bottom, 2 points low.
    const QFontMetricsF fmb(caption2(true));
    const QFontMetricsF fmp(caption2(false));
    // The number badge is a circle at least 16 points across; the pill is the label's width plus
    // 16 and its text height plus 8.
    const double d = std::max(16.0, fmb.height());
    const QSizeF pill(fmp.horizontalAdvance(tile.label) + 16, fmp.height() + 8);
    const double w = d + 4 + pill.width();
    const double x0 = (size.width() - w) / 2;
    // This puts the pill's bottom 2 points above the tile's bottom edge: with an 84-point tile and
    // a 21-point pill, cy is 71.5 and the pill ends at 82.
    const double cy = size.height() - pill.height() / 2 - 4 + 2;
    marks.number = QRectF(x0, cy - d / 2, d, d);
    marks.name = QRectF(x0 + d + 4, cy - pill.height() / 2, pill.width(), pill.height());
    if (tile.cutCount > 0)
        marks.count = QRectF(4, 4, fmb.horizontalAdvance(tile.countText()) + 8, fmb.height() + 4);
    if (tile.active)
        marks.tick = QRectF(size.width() - 6 - 16, 6, 16, 16);
    return marks;
}

std::vector<QRectF> CameraStripView::marksToKeepClear(int index) const
{
    const cameragrid::Tile &tile = m_tiles[size_t(index)];
    if (!tile.hasPlayer)
        return {};
    const TileMarks marks = tileMarks(QSizeF(tileRect(index).size()), tile);
    // Number and name are kept clear as one united rectangle, always first; count and tick follow
    // only when the tile has them.
    std::vector<QRectF> keep{marks.number.united(marks.name)};
    for (const QRectF &r : {marks.count, marks.tick})
        if (!r.isEmpty())
            keep.push_back(r);
    return keep;
}

QRect CameraStripView::tileRect(int index) const
{
    // Five 6-point gaps between six 16:9 tiles: at 960 wide each tile is 155 by 87.1875, and tile
    // 1 starts at x 161.
    const double w = (width() - 5.0 * kSpacing) / 6.0;
    const double h = w * 9.0 / 16.0;
    // toAlignedRect rounds outward, and the 1-pixel trim keeps neighbouring tiles from overlapping
    // after rounding.
    return QRectF(index * (w + kSpacing), kPadding, w, h).toAlignedRect().adjusted(0, 0, -1, -1);
}

int CameraStripView::heightForWidth(int width) const
{
    const double w = (width - 5.0 * kSpacing) / 6.0;
    // At 960 wide: ceil(87.1875) is 88, plus 4 of padding above and below, gives 96.
    return int(std::ceil(w * 9.0 / 16.0)) + 2 * kPadding;
}

QSize CameraStripView::sizeHint() const
{
    return QSize(960, heightForWidth(960));
}

void CameraStripView::resizeEvent(QResizeEvent *)
{
    layoutTiles();
}

void CameraStripView::layoutTiles()
{
    for (int i = 0; i < 6; ++i) {
        const QRect r = tileRect(i);
        m_views[size_t(i)]->setGeometry(r);
        m_badges[size_t(i)]->setGeometry(r);
        if (QWidget *overlay = m_overlays[size_t(i)])
            overlay->setGeometry(r);
        // Rounded corners of the picture.
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, r.width(), r.height()), 8, 8);
        // The mask clips the video widget itself to the rounded shape, since the picture fills and
        // is cropped to the tile.
        m_views[size_t(i)]->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    // The vertical policy is fixed, so the height must follow the width; it is only set when it
    // differs from what the width needs.
    if (height() != heightForWidth(width()))
        setFixedHeight(heightForWidth(width()));
}

void CameraStripView::paintEvent(QPaintEvent *) {}

void CameraStripView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < 6; ++i) {
        // Clicks in the gaps or padding hit no tile. A click on a placeholder tile is taken
        // without selecting anything.
        if (tileRect(i).contains(event->position().toPoint())) {
            const auto &t = m_tiles[size_t(i)];
            if (t.hasPlayer && onSelect)
                onSelect(t.label);
            return;
        }
    }
}
