#pragma once

#ifndef Q_MOC_RUN
#include "ui/timeline/TimelineInputs.h"
#include "ui/timeline/TimelineLaneRow.h"
#include "ui/timeline/TimelineMapping.h"
#include "ui/timeline/TimelinePictureCache.h"
#include "ui/timeline/TimelineRuler.h"
#include "ui/timeline/TimelineViewState.h"
#include "ui/viewer/ScrollGesture.h"
#endif

#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
namespace videotrack
{
struct Block;
}

// The edit timeline under the viewer's cameras: from top to bottom the minimap (20 points), the
// ruler (18), the video track (56) and the lane rows it is given (voice-over, sound effects,
// music), each at the full width.
//
// It keeps only presentation state (TimelineViewState: the visible window, the gesture in
// progress); everything it shows comes in through setInputs() and every change leaves through the
// callbacks: it never edits a record itself. Gesture decisions, hit tests and menus are the pure
// units next to it (MinimapDrag, MainTrackDrag, TrimHandleDrag, SegmentMenu, TimelineWheel); the
// widget turns Qt events into their records and paints what they give.
//
// Painting reads cached pictures only: segment thumbnails through the thumbnailProvider callback
// (asked for with requestThumbnail when missing, and at once for a new segment list) and the
// lanes' cached waveforms. Only the segments whose block shows get a picture: of blocks drawn on
// the same point only the last is seen, so however many segments an edit has, no more pictures
// are asked for than the track has points. While playing,
// setCurrentTime() repaints only the playhead's old and new places (and the minimap's), unless
// the visible window has to move.
//
// Every gesture ends exactly once: on release, or when cancelled (Esc, focus loss, the widget
// hidden), which ends it like a release at the last position; onGestureEnd follows either.
// GUI thread only.
class EditTimeline : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int kMinimapHeight = 20;
    static constexpr int kRulerHeight = 18;
    static constexpr int kTrackHeight = 56;
    static constexpr int kFixedHeight = kMinimapHeight + kRulerHeight + kTrackHeight; // 94
    // Under the track of an event without any audio lane: an empty row whose click opens the audio
    // mix panel (as a lane's click does), where music, voice-overs and sound effects are added.
    static constexpr int kEmptyAudioRowHeight = 16;

    explicit EditTimeline(QWidget *parent = nullptr);
    ~EditTimeline() override;

    // Every font the strip draws with.
    static QList<QFont> fontsUsed();

    void setCallbacks(TimelineCallbacks callbacks);
    const TimelineCallbacks &callbacks() const { return m_callbacks; }
    // New values from the owner. Reacts as a change of each: new segments raise the redraw
    // counter, ask for every segment's thumbnail and update the visible window; a new playhead,
    // trim mode or zoom updates the window.
    void setInputs(const TimelineInputs &inputs);
    const TimelineInputs &inputs() const { return m_inputs; }
    // Only the playhead moved (playback ticks): the cheap path of setInputs().
    void setCurrentTime(const MediaTime &time);

    // The rows under the video track, stacked in this order. Replaces the earlier rows (a gesture
    // of a removed row is cancelled first).
    void setLaneRows(std::vector<std::unique_ptr<TimelineLaneRow>> rows);
    const std::vector<std::unique_ptr<TimelineLaneRow>> &laneRows() const { return m_lanes; }
    // 94 plus the height of every lane row shown for these inputs; with no lane row shown, 94 plus
    // the empty audio row.
    static int stripHeight(const TimelineInputs &inputs,
                           const std::vector<std::unique_ptr<TimelineLaneRow>> &rows);

    const TimelineViewState &viewState() const { return m_state; }
    // The mapping the rows are drawn and hit-tested with (the scale of the press held while a trim
    // handle is dragged).
    TimelineMapping mapping() const;
    // Row rectangles in widget coordinates.
    QRectF minimapRect() const;
    QRectF rulerRect() const;
    QRectF trackRect() const;
    QRectF laneRect(size_t row) const; // empty when the row is hidden
    QRectF emptyAudioRect() const;     // empty while a lane row is shown
    // The shown lane row that holds a point of the widget; none elsewhere.
    std::optional<size_t> laneAt(const QPointF &point) const;
    // The ruler's ticks as drawn: where they stand and the wall-clock (or elapsed) times they read.
    std::vector<timelineruler::Tick> rulerTicks() const;

    // Ends the gesture in progress like a release at its last position (nothing without one).
    void cancelGesture();
    bool gestureInProgress() const;
    // The menu a right click at a point of the widget would show (tests); empty: none.
    TimelineMenu contextMenuAt(const QPointF &point);
    // The menu shown last, while open (tests).
    QMenu *shownMenu() const { return m_shownMenu; }

    // Renders the whole strip (tests, the screenshot tool, the benchmark).
    void renderStrip(QPainter &painter);

    // The bytes of the drawn pictures kept for repaints (blocks and filmstrip tiles), and their
    // bounds: enough for every block of a wide strip at two scales, a few times over.
    static constexpr int64_t kBlockCacheBytes = 48ll << 20;
    static constexpr int64_t kTileCacheBytes = 16ll << 20;
    int64_t pictureCacheBytes() const { return m_blockImages.bytes() + m_tiles.bytes(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

  private:
    enum class Grab { none, minimap, track, handle, lane };
    struct HandleGrab {
        EditSegment segment; // as captured when the press landed
        bool trailing = false;
        double grabOffset = 0; // pointer x minus the handle's edge x at the press
        // The edit as it stood at the press: the pointer is read through its mapping for the
        // whole drag, so the dragged edge follows the pointer while the edit's length changes.
        std::vector<EditSegment> pressSegments;
        MediaTime pressDuration, pressSourceDuration;
        double pressZoom = 1;
        TimelineWindow pressWindow;
        bool moved = false; // a press without a move changes nothing
    };

    void reactToInputs(const TimelineInputs &old);
    void updateVisibleWindow();
    void requestShownThumbnails();
    TimelineLaneContext laneContext(size_t row, const TimelineMapping &mapping) const;
    void paintMinimap(QPainter &p, const QRectF &r, const TimelineMapping &m);
    void paintRuler(QPainter &p, const QRectF &r, const TimelineMapping &m);
    std::vector<timelineruler::Tick> rulerTicks(const TimelineMapping &m, double width) const;
    void paintTrack(QPainter &p, const QRectF &r, const TimelineMapping &m);
    void paintBadges(QPainter &p, const QRectF &r, const TimelineMapping &m);
    QPixmap tilePixmap(const QImage &image, double width, double height);
    static constexpr double kBlockMargin = 2; // room for a block's shadow in its picture
    QImage blockImage(const videotrack::Block &block, const QSizeF &size,
                      const std::optional<QImage> &thumbnail);
    void repaintPlayhead(double oldSeconds, double newSeconds);
    void endGesture(bool cancelled);
    void hover(const QPointF &point);
    // A press (`clicks` 1) or double press (2) at a point of lane row `lane`: the row takes the
    // gesture when it answers the press.
    void pressLane(size_t lane, const QPointF &point, Qt::KeyboardModifiers modifiers, int clicks);
    void showMenu(const TimelineMenu &menu, const QPoint &globalPos);
    void armBadgeHide();

    TimelineInputs m_inputs;
    TimelineCallbacks m_callbacks;
    TimelineViewState m_state;
    std::vector<std::unique_ptr<TimelineLaneRow>> m_lanes;

    Grab m_grab = Grab::none;
    size_t m_grabLane = 0;
    QPointF m_pressPos;
    QPointF m_lastPos;
    bool m_lastOption = false;
    std::optional<HandleGrab> m_handle;
    std::optional<int> m_hoverLane;
    bool m_skimming = false;
    double m_pinchMagnification = 1.0;

    ScrollGesture m_scroll;
    QTimer m_badgeHide;
    QMenu *m_shownMenu = nullptr;
    // Scaled thumbnail tiles by picture and size, and drawn segment blocks by look and size.
    TimelinePictureCache<QString, QPixmap> m_tiles{kTileCacheBytes};
    TimelinePictureCache<QByteArray, QImage> m_blockImages{kBlockCacheBytes};
    QRectF m_paintRect; // the region of the paint event in progress (null: all)
};

// Renders the symbols the track draws (replay and plate badges) at `scale` device pixels per
// point on a worker, into the shared cache of tinted symbols, so that no paint parses them.
void prepareTimelineSymbols(double scale);
