#pragma once

#ifndef Q_MOC_RUN
#include "viewer/export/ExportDialogState.h"
#endif

#include <QImage>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

// The export dialog's range strip: the edit's segment blocks in camera colours with their
// thumbnails, the dimmed parts outside In and Out, the playhead where it stood when the dialog
// opened, and the green In and red Out handles that the user drags. Keeps no state of its own:
// it draws the dialog's ExportDialogState and writes a dragged point into it (the range rule of
// the dialog included), then emits rangeChanged(). Geometry comes from ExportRangeTimeline.
//
// The widget is the dialog's 72-point row; the 60-point strip sits at its bottom, inset 10 points
// left and right, so the handle badges (12 points above the strip, centred on its ends) stay
// inside. GUI thread only; drawing never decodes video.
class ExportRangeTimelineView : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 72;
    static constexpr int kStripTop = 12;
    // Room left and right of the strip for the half of a handle badge that lies beyond its end.
    static constexpr int kSideInset = 10;

    struct Thumbnails {
        std::function<std::optional<QImage>(const EditSegment &)> cached;
        std::function<void(const EditSegment &)> request;
    };

    ExportRangeTimelineView(ExportDialogState &state, Thumbnails thumbnails, QWidget *parent = nullptr);

    ExportRangeTimeline geometry() const;
    QSize sizeHint() const override { return {640, kRowHeight}; }

  signals:
    void rangeChanged();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void paintBlock(QPainter &p, const EditSegment &segment, const QRectF &block);
    void paintHandle(QPainter &p, double x, const QColor &colour, const QString &letter);
    QPointF stripPoint(const QPointF &widgetPoint) const
    {
        return widgetPoint - QPointF(kSideInset, kStripTop);
    }

    ExportDialogState &m_state;
    Thumbnails m_thumbnails;
    std::optional<ExportRangeTimeline::Handle> m_drag; // the handle under the pressed pointer
    QPointF m_pressAt;
    bool m_dragging = false;
    QSet<QString> m_showingPlaceholder; // blocks whose last drawing was the placeholder
};
