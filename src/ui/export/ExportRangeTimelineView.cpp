/*
 * Draws the export range strip from the dialog's state and turns drags on its In and Out handles
 * into range changes. paintEvent moves the painter to the strip's origin, draws the track and then
 * each segment block (a cached thumbnail tiled across it, or a placeholder that asks once for the
 * thumbnail), dims the parts outside the range, then draws the playhead and both handles on top.
 * The mouse handlers pick a handle on press using the same strip coordinates, start a drag after
 * one point of movement, write the dragged time through ExportDialogState::setRange and emit
 * rangeChanged. All geometry comes from geometry(), which is rebuilt from the widget's width on
 * each call.
 */
#include "ui/export/ExportRangeTimelineView.h"

#include "platform/drawing/SystemColors.h"
#include "ui/common/Contrast.h"
#include "viewer/SegmentThumbnails.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace
{
const QColor kMint(0, 199, 190);
// The width of one thumbnail cell: three cells fit in 256 points.
constexpr double kThumbWidth = 256.0 / 3.0;

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

ExportRangeTimelineView::ExportRangeTimelineView(ExportDialogState &state, Thumbnails thumbnails,
                                                 QWidget *parent)
    : QWidget(parent), m_state(state), m_thumbnails(std::move(thumbnails))
{
    setFixedHeight(kRowHeight);
    setMinimumWidth(100);
    setMouseTracking(true);
}

ExportRangeTimeline ExportRangeTimelineView::geometry() const
{
    // The width excludes both side insets and is never below 1, so a very narrow widget still
    // yields a usable timeline.
    return ExportRangeTimeline::make(m_state.inputs.duration, std::max(1, width() - 2 * kSideInset));
}

void ExportRangeTimelineView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ExportRangeTimeline tl = geometry();
    const double w = tl.width;
    // From here on, (0, 0) is the strip's top-left corner; stripPoint applies the same offset to
    // pointer positions.
    p.translate(kSideInset, kStripTop);

    // Track.
    QPainterPath track;
    track.addRoundedRect(QRectF(0, 0, w, 60), 6, 6);
    p.fillPath(track, withAlpha(palette().color(QPalette::PlaceholderText), 0.15));

    // Segment blocks on the edit timeline.
    const std::vector<QRectF> blocks = tl.segmentBlocks(m_state.inputs.segments, m_state.inputs.duration);
    // Blocks are paired with segments by index.
    for (size_t i = 0; i < blocks.size(); ++i)
        paintBlock(p, m_state.inputs.segments[i], blocks[i]);

    // Dimming outside the range.
    const QColor dim = withAlpha(Qt::black, 0.4);
    // The dimming sits 2 points inside the 60-point strip at the top and bottom, and runs only for
    // points that are set.
    if (m_state.exportInPoint)
        p.fillRect(QRectF(0, 2, tl.leftDimWidth(m_state.exportInPoint), 56), dim);
    if (m_state.exportOutPoint) {
        // The Out dimming starts at Out's x and runs to the strip's right end.
        const double x = tl.x(*m_state.exportOutPoint);
        p.fillRect(QRectF(x, 2, tl.rightDimWidth(m_state.exportOutPoint), 56), dim);
    }

    // The playhead lies under the handles, which carry the higher stacking order.
    p.fillRect(QRectF(tl.x(m_state.inputs.playhead) - 1, 0, 2, 60), systemcolors::blue());
    // Drawn after the playhead so the handles cover it where they meet.
    paintHandle(p, tl.inHandleX(m_state.exportInPoint), systemcolors::green(), QStringLiteral("I"));
    paintHandle(p, tl.outHandleX(m_state.exportOutPoint, m_state.inputs.duration), systemcolors::red(),
                QStringLiteral("O"));
}

void ExportRangeTimelineView::paintBlock(QPainter &p, const EditSegment &segment, const QRectF &block)
{
    // The save and restore pair keeps the block's rounded clip and font from leaking into later
    // blocks and the handles.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(block, 2, 2);
    p.setClipPath(clip);
    const QString key = SegmentThumbnails::key(segment);
    std::optional<QImage> image;
    if (m_thumbnails.cached)
        image = m_thumbnails.cached(segment);
    if (image && !image->isNull()) {
        // A drawn thumbnail clears the key, so a later miss asks for the image again.
        m_showingPlaceholder.remove(key);
        // Cells are laid from the block's left edge; the last one is cut off by the block's clip.
        const int copies = ExportRangeTimeline::thumbnailCopies(block.width());
        for (int i = 0; i < copies; ++i) {
            const QRectF cell(block.x() + i * kThumbWidth, block.y(), kThumbWidth, block.height());
            // Scaled to fill the cell and clipped to it.
            const QSizeF scaled = QSizeF(image->size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(cell.center().x() - scaled.width() / 2,
                                cell.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
            p.save();
            p.setClipRect(cell, Qt::IntersectClip);
            p.drawImage(target, *image);
            p.restore();
        }
    } else {
        p.fillRect(block, withAlpha(palette().color(QPalette::PlaceholderText), 0.12));
        // Asked for each time the placeholder is shown anew.
        if (!m_showingPlaceholder.contains(key)) {
            m_showingPlaceholder.insert(key);
            if (m_thumbnails.request)
                m_thumbnails.request(segment);
        }
    }
    // The camera's tint covers both a thumbnail and the placeholder.
    p.fillRect(block, withAlpha(ExportRangeTimeline::cameraLabelColor(segment.cameraLabel, kMint), 0.15));
    // Blocks 40 points wide or narrower get no name pill.
    if (block.width() > 40) {
        QFont font = p.font();
        font.setPointSizeF(9);
        p.setFont(font);
        const QFontMetricsF metrics(font);
        const QRectF text(block.x() + 4, block.y() + 4, metrics.horizontalAdvance(segment.cameraLabel),
                          metrics.height());
        const QRectF capsule = text.adjusted(-2, -2, 2, 2);
        QPainterPath pill;
        pill.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        // Dark enough that the white name reads 4.5:1 over any picture, white included.
        p.fillPath(pill, withAlpha(Qt::black, 0.55));
        p.setPen(Qt::white);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, segment.cameraLabel);
    }
    p.restore();
}

void ExportRangeTimelineView::paintHandle(QPainter &p, double x, const QColor &colour, const QString &letter)
{
    p.fillRect(QRectF(x - 1, 0, 2, 60), colour);
    // The 18-point badge is centred on the handle and starts 12 points above the strip, in the
    // room that kStripTop leaves.
    const QRectF badge(x - 9, -12, 18, 18);
    p.setPen(Qt::NoPen);
    // The handle's colour, deepened where its white letter would not read on it.
    p.setBrush(contrast::readable(colour, Qt::white));
    p.drawEllipse(badge);
    QFont font = p.font();
    font.setPointSizeF(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, letter);
}

void ExportRangeTimelineView::mousePressEvent(QMouseEvent *event)
{
    // The press is accepted only on a handle, so a press elsewhere passes on to the parent widget.
    m_drag = geometry().handleAt(stripPoint(event->position()), m_state.exportInPoint, m_state.exportOutPoint,
                                 m_state.inputs.duration);
    m_pressAt = event->position();
    m_dragging = false;
    event->setAccepted(m_drag.has_value());
}

void ExportRangeTimelineView::mouseMoveEvent(QMouseEvent *event)
{
    // With no button held or no handle grabbed, moving the pointer only switches the cursor over a
    // handle.
    if (!(event->buttons() & Qt::LeftButton) || !m_drag) {
        const bool over = geometry()
                              .handleAt(stripPoint(event->position()), m_state.exportInPoint,
                                        m_state.exportOutPoint, m_state.inputs.duration)
                              .has_value();
        setCursor(over ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    // A drag starts once the pointer has moved one point; the handle then follows the pointer.
    if (!m_dragging && std::abs(event->position().x() - m_pressAt.x()) < 1 &&
        std::abs(event->position().y() - m_pressAt.y()) < 1)
        return;
    m_dragging = true;
    // dragTime maps the pointer's strip x to a time; setRange applies the dialog's range rule
    // before the strip redraws.
    const MediaTime t = geometry().dragTime(stripPoint(event->position()).x());
    if (*m_drag == ExportRangeTimeline::Handle::in)
        m_state.setRange(t, m_state.exportOutPoint);
    else
        m_state.setRange(m_state.exportInPoint, t);
    update();
    // Emitted after the state has been written, so listeners read the new range.
    emit rangeChanged();
}

void ExportRangeTimelineView::mouseReleaseEvent(QMouseEvent *)
{
    // Clears the grabbed handle, so later moves only update the cursor.
    m_drag.reset();
    m_dragging = false;
}

void ExportRangeTimelineView::leaveEvent(QEvent *)
{
    // Restores the arrow left over from hovering a handle.
    setCursor(Qt::ArrowCursor);
}
