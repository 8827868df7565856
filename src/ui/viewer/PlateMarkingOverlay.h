#pragma once

#ifndef Q_MOC_RUN
#include "ui/viewer/PlateFrost.h"
#include "ui/viewer/PlateMarking.h"
#endif

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class PlateMarkingSession;
class QBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class VideoView;
class ViewerViewModel;

// The plate and face blur tools over one camera tile: the main camera view, or a tile of the
// camera strip. While marking is on: the tracks of the tile's camera (dashed interpolated
// outlines), the keyframe markers of the playhead's frame (move, resize, delete), the rectangle
// being drawn, the tool bar and the hint; a drag on the picture adds a keyframe to a track of
// the tile's camera (platemarking::endDraw). While marking is off: a frosted shape, blurring the
// tile's own picture, where each track of the tile's camera blurs, letting every click through;
// nothing without such tracks.
//
// The marking state (selection, "New Plate", next shape) is the viewer's, shared by all tiles
// through the session. Keyframe edits and drawing change the model's plate tracks directly (no
// undo entry); deleting a track or all tracks goes through the model's operations (one undo
// entry). The widget covers the tile; the picture lies in it as the tile's video view shows it
// (fitted or filling). GUI thread only.
class PlateMarkingOverlay : public QWidget
{
    Q_OBJECT

  public:
    PlateMarkingOverlay(ViewerViewModel &model, PlateMarkingSession &session, QWidget *parent = nullptr);

    // The tile shows this camera always (a strip tile). Unset: the tile follows the active
    // camera (the main view), and a change of camera clears the selection.
    void setFixedCamera(const QString &label);
    QString camera() const { return m_camera; }
    // The video view under the overlay, with the same geometry: how its picture fills the tile,
    // and the frame the preview blurs. Null: the video fitted, the preview without a picture.
    void setPictureView(VideoView *view);
    // Whether the tile shows a picture at all (a camera without files shows none): no overlay.
    void setShowsPicture(bool shows);
    // The tile's own marks (its name, badges), in the overlay's coordinates and most important
    // first, asked for whenever the tool bar is placed: the bar leaves them visible where the
    // tile has room.
    void setMarksToKeepClear(std::function<std::vector<QRectF>()> marks);
    // The S key stamps through this overlay (one per window, or the key would be ambiguous).
    void enableStampKey();
    // A click on the tile while marking that neither drew nor hit a marker.
    std::function<void()> onTap;

    // Rebuilds from the model: the camera shown, the tracks, the playhead, marking on or off.
    void refresh();

    const platemarking::MarkingState &markingState() const;
    void setMarkingState(const platemarking::MarkingState &state);
    // The video's rectangle inside the widget (larger than the widget when it fills and crops).
    QRectF pictureRect() const;
    // Adds a keyframe to the active track at the playhead (the "Stamp KF" button and the S key).
    void stampKeyframe();
    QWidget *toolbarWidget() const { return m_toolbar; }
    // True while the tool bar shows its items as symbols (texts in their help texts), wrapped
    // into rows, because the tile is too narrow for the full row.
    bool toolbarCompact() const { return m_compact; }
    QString hint() const;
    // Whether the hint fits the tile (it is drawn only then).
    bool hintShown() const;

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
    void setState(const platemarking::MarkingState &state);
    void rebuildToolbar();
    void buildToolbarItems(const platemarking::Toolbar &bar, bool compact);
    void placeToolbar();
    void applyTracks(const std::vector<PlateTrack> &tracks);
    void paintMarking(class QPainter &p);
    void paintPreview(class QPainter &p);
    QRectF hintRect(const QString &text) const;

    ViewerViewModel &m_model;
    PlateMarkingSession &m_session;
    QString m_camera;
    std::optional<QString> m_fixedCamera;
    QPointer<VideoView> m_view;
    QPointer<QObject> m_watchedSink;
    QMetaObject::Connection m_sinkConnection;
    bool m_showsPicture = true;
    bool m_marking = false;

    Grab m_grab = Grab::none;
    QPointF m_pressPos;
    bool m_dragStarted = false;
    std::optional<QPointF> m_markDragStart, m_markDragCurrent;
    std::optional<platemarking::KeyframeRef> m_markerRef;
    std::optional<QUuid> m_draggingMarkerID, m_resizingMarkerID;
    QSizeF m_markerDragOffset;

    QWidget *m_toolbar = nullptr;
    QVBoxLayout *m_toolbarRows = nullptr;
    std::optional<platemarking::Toolbar> m_builtBar; // what the bar shows; unchanged: not rebuilt
    bool m_compact = false;
    int m_builtForWidth = -1;
    std::function<std::vector<QRectF>()> m_marksToKeepClear;
    QToolButton *m_stamp = nullptr;
    platefrost::FrostCache m_frost;
};
