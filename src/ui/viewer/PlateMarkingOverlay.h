#pragma once

#ifndef Q_MOC_RUN
#include "ui/viewer/PlateMarking.h"
#endif

#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class ViewerViewModel;

// The plate and face blur tools over the main camera view. While marking is on: the tracks of
// the shown camera (dashed interpolated outlines), the keyframe markers of the playhead's frame
// (move, resize, delete), the rectangle being drawn, the tool bar and the hint; a drag on the
// picture adds a keyframe (platemarking::endDraw). While marking is off: a frosted shape where
// each track of the active camera blurs, letting every click through; nothing without tracks.
//
// Keyframe edits and drawing change the model's plate tracks directly (no undo entry); deleting
// a track or all tracks goes through the model's operations (one undo entry). The widget covers
// the picture frame; `picture` is where the video is shown inside it. GUI thread only.
class PlateMarkingOverlay : public QWidget
{
    Q_OBJECT

  public:
    PlateMarkingOverlay(ViewerViewModel &model, QWidget *parent = nullptr);

    // Rebuilds from the model: the camera shown, the tracks, the playhead, marking on or off.
    void refresh();

    const platemarking::MarkingState &markingState() const { return m_state; }
    void setMarkingState(const platemarking::MarkingState &state);
    // The video's rectangle inside the widget.
    QRectF pictureRect() const;
    // Adds a keyframe to the active track at the playhead (the "Stamp KF" button and the S key).
    void stampKeyframe();
    QWidget *toolbarWidget() const { return m_toolbar; }
    QString hint() const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    enum class Grab { none, draw, move, resize };
    struct Marker {
        platemarking::KeyframeRef ref;
        QRectF box; // at rest
        BlurShape shape;
        QColor color;
        bool active = false;
        size_t position = 0;
    };
    std::vector<Marker> visibleMarkers() const;
    QSizeF fillSize() const;
    void rebuildToolbar();
    void placeToolbar();
    void applyTracks(const std::vector<PlateTrack> &tracks);
    void paintMarking(class QPainter &p);
    void paintPreview(class QPainter &p);

    ViewerViewModel &m_model;
    platemarking::MarkingState m_state;
    QString m_camera;
    bool m_marking = false;

    Grab m_grab = Grab::none;
    QPointF m_pressPos;
    bool m_dragStarted = false;
    std::optional<QPointF> m_markDragStart, m_markDragCurrent;
    std::optional<platemarking::KeyframeRef> m_markerRef;
    std::optional<QUuid> m_draggingMarkerID, m_resizingMarkerID;
    QSizeF m_markerDragOffset;

    QWidget *m_toolbar = nullptr;
    QHBoxLayout *m_toolbarRow = nullptr;
    QString m_toolbarKey; // what the bar was built from; unchanged: not rebuilt
    QToolButton *m_stamp = nullptr;
};
