/*
 * Turns the Qt mouse, wheel, pinch, key and menu events of the timeline strip into calls on the
 * drag, wheel and menu units and the lane rows, and keeps the view state (visible window, skim
 * time, badge) in step with the inputs. A left press chooses one grab kind by where it lands: the
 * minimap, a trim handle, the track, or a lane row that accepts it. Moves, the release and a
 * cancel are then routed by that grab alone, until endGesture sets it back to none. mapping() is
 * the one conversion between times and points, used for painting, hit tests and lane contexts.
 * setInputs and setCurrentTime decide how much to repaint: a playhead-only change repaints narrow
 * strips unless the window moved.
 */
#include "ui/timeline/EditTimeline.h"

#include "ui/timeline/MainTrackDrag.h"
#include "ui/timeline/MinimapDrag.h"
#include "ui/timeline/MomentMarkers.h"
#include "ui/timeline/SegmentMenu.h"
#include "ui/timeline/TimelineWheel.h"
#include "ui/timeline/TrimHandleDrag.h"
#include "ui/timeline/VideoTrackLayout.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace
{

// Read at each press and kept in m_lastOption, so the whole gesture sees the flag it started with.
bool editTimelineOptionHeld(Qt::KeyboardModifiers m)
{
    // Window managers on Linux often keep Alt-drags for moving windows: Ctrl counts as Option.
    return m.testFlag(Qt::AltModifier) || m.testFlag(Qt::ControlModifier);
}

// Builds the QMenu tree recursively from the menu records. A separator record adds only a
// separator. A record with children becomes a submenu, whose enabled flag is set after its
// children are added. Any other record becomes an action.
void fillEditTimelineMenu(QMenu &menu, const TimelineMenu &items)
{
    for (const TimelineMenuItem &item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        if (!item.children.empty()) {
            QMenu *sub = menu.addMenu(item.title);
            fillEditTimelineMenu(*sub, item.children);
            sub->setEnabled(item.enabled);
            continue;
        }
        QAction *action = menu.addAction(item.title);
        action->setEnabled(item.enabled);
        // Only checked records are made checkable, so an unchecked record shows no check mark at
        // all.
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (!item.shortcut.isEmpty())
            action->setShortcut(QKeySequence(item.shortcut));
        // The record's function is captured by value, and the action is the connection's context
        // object, so the connection goes away with the action.
        if (item.action)
            QObject::connect(action, &QAction::triggered, action, [f = item.action] { f(); });
    }
}

} // namespace

EditTimeline::EditTimeline(QWidget *parent)
    : QWidget(parent), m_scroll([this] {
          timelinewheel::scrollEnded({m_inputs, m_state, m_callbacks});
      })
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFixedHeight(kFixedHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    prepareTimelineSymbols(devicePixelRatioF());
    // A child, so it can be found by its name (a member is destroyed before the widget is).
    m_badgeHide.setParent(this);
    m_badgeHide.setObjectName(QStringLiteral("timeline.badgeHide"));
    m_badgeHide.setSingleShot(true);
    // The playhead badge hides one second after armBadgeHide. If a drag is running when the timer
    // fires, the badge stays, and a badge already hidden causes no repaint.
    m_badgeHide.setInterval(1000);
    connect(&m_badgeHide, &QTimer::timeout, this, [this] {
        if (!m_state.isDragging && m_state.showPlayheadBadge) {
            m_state.showPlayheadBadge = false;
            update();
        }
    });
}

EditTimeline::~EditTimeline() = default;

void EditTimeline::setCallbacks(TimelineCallbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

void EditTimeline::setInputs(const TimelineInputs &inputs)
{
    // To test whether only the time changed, the new time is put into m_inputs, the whole records
    // are compared, and the old time is restored. setCurrentTime needs the old time still in place
    // so it can find the old playhead position.
    if (inputs.currentTime != m_inputs.currentTime) {
        // Playback ticks change nothing but the playhead: repaint its places only.
        const MediaTime before = std::exchange(m_inputs.currentTime, inputs.currentTime);
        const bool onlyTime = inputs == m_inputs;
        m_inputs.currentTime = before;
        if (onlyTime) {
            setCurrentTime(inputs.currentTime);
            return;
        }
    } else if (inputs == m_inputs) {
        return;
    }
    // The old inputs are kept so that reactToInputs can compare each field. The height is computed
    // again because lane rows size themselves by the inputs.
    const TimelineInputs old = std::exchange(m_inputs, inputs);
    reactToInputs(old);
    setFixedHeight(stripHeight(m_inputs, m_lanes));
    update();
}

void EditTimeline::reactToInputs(const TimelineInputs &old)
{
    // The window is updated before thumbnails are asked for, because the shown blocks are taken
    // through mapping(), which reads the window.
    if (m_inputs.segments != old.segments) {
        updateVisibleWindow();
        requestShownThumbnails();
    }
    if (m_inputs.currentTime != old.currentTime)
        updateVisibleWindow();
    // The edit's length can change under the same segments (minutes brought back from the Trash
    // lengthen an open-ended last segment): the window and the minimap's viewport follow.
    if (m_inputs.duration != old.duration)
        updateVisibleWindow();
    if (m_inputs.isTrimModeEnabled != old.isTrimModeEnabled)
        updateVisibleWindow();
    if (m_inputs.zoom != old.zoom)
        updateVisibleWindow();
}

void EditTimeline::requestShownThumbnails()
{
    if (!m_callbacks.requestThumbnail)
        return;
    // Only blocks that no later block covers get a request; e.g. many segments squeezed onto one
    // point ask for one picture.
    std::vector<EditSegment> shown;
    for (const videotrack::Block &b : videotrack::blocks(mapping(), {}, trackRect().width()))
        if (!b.covered)
            shown.push_back(m_inputs.segments[size_t(b.index)]);
    // Asked once the list is read: an answer may change the inputs.
    for (const EditSegment &segment : shown)
        m_callbacks.requestThumbnail(segment);
}

void EditTimeline::updateVisibleWindow()
{
    // A lane row in the middle of a drag counts as trimming, so the window is held the way it is
    // for a trim handle.
    TimelineWindowHold hold = m_state.windowHold();
    if (m_grab == Grab::lane && m_grabLane < m_lanes.size() && m_lanes[m_grabLane]->isDragging())
        hold.handleTrimming = true;
    // No value back means the window stays as it is.
    if (auto w = updatedVisibleWindow(m_inputs.duration, m_inputs.currentTime, m_inputs.zoom, m_state.window,
                                      hold))
        m_state.window = *w;
}

void EditTimeline::setCurrentTime(const MediaTime &time)
{
    if (time == m_inputs.currentTime)
        return;
    // The old position and window are captured before the time changes. That is how the method can
    // tell whether updateVisibleWindow moved the window, which needs a full repaint.
    const double before = timelinetime::seconds(m_inputs.currentTime);
    const TimelineWindow window = m_state.window;
    m_inputs.currentTime = time;
    updateVisibleWindow();
    if (!(m_state.window == window))
        update();
    else
        repaintPlayhead(before, timelinetime::seconds(time));
}

void EditTimeline::repaintPlayhead(double oldSeconds, double newSeconds)
{
    const TimelineMapping m = mapping();
    const double W = width();
    // The duration is clamped above zero, so the minimap position of an empty edit is not a
    // division by zero.
    const double D = std::max(m.durationSeconds(), 0.0001);
    for (double s : {oldSeconds, newSeconds}) {
        // The track's playhead and its badge above the track, down through the lanes.
        const double x = m.xPosition(s, W);
        // Each place repaints, from the ruler's top to the bottom, the 12 points around the
        // playhead together with its badge (from 2 points left of the badge to 82 right of its
        // left edge). E.g. x 300 with badgeLeft 310 repaints 294 to 392.
        const double left = std::min(x - 6, videotrack::badgeLeft(x, W) - 2);
        const double right = std::max(x + 6, videotrack::badgeLeft(x, W) + 82);
        update(QRectF(left, rulerRect().top(), right - left, height() - rulerRect().top()).toAlignedRect());
        // The minimap spreads the whole duration over the full width, with no zoom or window; e.g.
        // W 1000, s 30 and D 120 give x 250, so 248 to 252 is repainted.
        const double mx = W * s / D;
        update(QRectF(mx - 2, 0, 4, kMinimapHeight).toAlignedRect());
    }
}

void EditTimeline::setLaneRows(std::vector<std::unique_ptr<TimelineLaneRow>> rows)
{
    // A gesture on the old rows is cancelled before they are replaced, since m_grabLane indexes
    // the old vector. The hovered row index is dropped for the same reason.
    if (m_grab == Grab::lane)
        cancelGesture();
    m_lanes = std::move(rows);
    m_hoverLane.reset();
    setFixedHeight(stripHeight(m_inputs, m_lanes));
    update();
}

int EditTimeline::stripHeight(const TimelineInputs &inputs,
                              const std::vector<std::unique_ptr<TimelineLaneRow>> &rows)
{
    // Negative row heights count as zero. A total of zero shows the empty audio row instead: rows
    // of 40 and 0 give 134, and no shown row gives 110.
    int lanes = 0;
    for (const auto &row : rows)
        lanes += std::max(row->height(inputs), 0);
    return kFixedHeight + (lanes > 0 ? lanes : kEmptyAudioRowHeight);
}

TimelineMapping EditTimeline::mapping() const
{
    // While a trim handle is dragged the strip keeps the scale it had at the press: rescaling it
    // to the edit's new length would carry the dragged edge away from the pointer (the last
    // segment's end would stay on the right edge however far the pointer went).
    std::optional<double> held;
    double shift = 0;
    // The scale is held only once the handle has moved; a press alone keeps the live mapping.
    if (m_grab == Grab::handle && m_handle && m_handle->moved) {
        held = timelinetime::seconds(m_handle->pressDuration);
        // The head's trim takes time off the timeline's start, which stays at 0: drawn as it
        // is, the head would stay on the left edge and everything after it would slide left.
        // The strip is drawn that much further right instead, so the rest stays put and the
        // head follows the pointer.
        const std::vector<EditSegment> &pressed = m_handle->pressSegments;
        const QUuid &id = m_handle->segment.id;
        // The shift applies only to a leading handle of a segment that was first at the press and
        // is still first. It is the head's start change in source time divided by its speed, with
        // the speed clamped to 0.01 so the division stays finite. E.g. a start moved from 2 s to 5
        // s at speed 2 gives 1.5 s.
        if (!m_handle->trailing && !pressed.empty() && pressed.front().id == id &&
            !m_inputs.segments.empty() && m_inputs.segments.front().id == id)
            shift = (timelinetime::seconds(m_inputs.segments.front().startTime) -
                     timelinetime::seconds(pressed.front().startTime)) /
                    double(std::max(pressed.front().speed, 0.01f));
    }
    return TimelineMapping(m_inputs.segments, m_inputs.duration, m_inputs.sourceDuration, m_inputs.zoom,
                           m_state.window, held, shift);
}

QRectF EditTimeline::minimapRect() const
{
    return QRectF(0, 0, width(), kMinimapHeight);
}

QRectF EditTimeline::rulerRect() const
{
    return QRectF(0, kMinimapHeight, width(), kRulerHeight);
}

QRectF EditTimeline::trackRect() const
{
    return QRectF(0, kMinimapHeight + kRulerHeight, width(), kTrackHeight);
}

// Rows are stacked from 94 downwards in order. A row of zero height gets an empty rectangle and
// takes no room.
QRectF EditTimeline::laneRect(size_t row) const
{
    double y = kFixedHeight;
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        const int h = std::max(m_lanes[i]->height(m_inputs), 0);
        if (i == row)
            return h > 0 ? QRectF(0, y, width(), h) : QRectF();
        y += h;
    }
    return {};
}

std::optional<size_t> EditTimeline::laneAt(const QPointF &pos) const
{
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        const QRectF r = laneRect(i);
        if (!r.isEmpty() && r.contains(pos))
            return i;
    }
    return std::nullopt;
}

QRectF EditTimeline::emptyAudioRect() const
{
    // Any row with a positive height hides the empty audio row.
    for (const auto &row : m_lanes)
        if (row->height(m_inputs) > 0)
            return {};
    return QRectF(0, kFixedHeight, width(), kEmptyAudioRowHeight);
}

TimelineLaneContext EditTimeline::laneContext(size_t, const TimelineMapping &m) const
{
    // The repaint function holds a guarded pointer, so if a lane keeps it after the widget is
    // destroyed, calling it does nothing.
    QPointer<EditTimeline> self(const_cast<EditTimeline *>(this));
    return TimelineLaneContext{m_inputs, m_callbacks, m, double(width()), [self] {
                                   if (self)
                                       self->update();
                               }};
}

bool EditTimeline::gestureInProgress() const
{
    return m_grab != Grab::none;
}

void EditTimeline::mousePressEvent(QMouseEvent *event)
{
    // Only the left button starts a gesture, and never while another gesture is running.
    if (event->button() != Qt::LeftButton || m_grab != Grab::none) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    // Both positions start at the press. Moves update m_lastPos, and the release or a cancel reads
    // it.
    m_pressPos = m_lastPos = pos;
    m_lastOption = editTimelineOptionHeld(event->modifiers());
    const double W = width();
    TimelineGestureContext context{m_inputs, m_state, m_callbacks};
    if (minimapRect().contains(pos)) {
        m_grab = Grab::minimap;
        // A press on the minimap is handled as a drag of zero length that starts at the press
        // point.
        minimapdrag::changed(context, minimapdrag::geometry(m_inputs, m_state.window, W), pos.x(), pos.x());
    } else if (trackRect().contains(pos)) {
        const QPointF local = pos - trackRect().topLeft();
        if (m_skimming) {
            m_skimming = false;
            m_state.skimTime.reset();
        }
        std::optional<videotrack::TrimHandle> handle;
        // Handles are hit-tested only in trim mode. A handle whose index lies beyond the segments
        // falls through to a track drag.
        if (m_inputs.isTrimModeEnabled)
            handle = videotrack::trimHandleAt(videotrack::trimHandles(mapping(), W), local);
        if (handle && size_t(handle->segment) < m_inputs.segments.size()) {
            // As a drag of the track does, a handle's press ends the hover skim: the cameras go
            // back to the playhead.
            if (m_callbacks.onSkim)
                m_callbacks.onSkim(std::nullopt);
            m_grab = Grab::handle;
            // The edge lies 7 points into a trailing handle's frame and 5 into a leading one's.
            // grabOffset keeps the pointer's distance from the edge so the edge does not jump to
            // the pointer. E.g. a trailing frame at 100 pressed at 110 gives edge 107 and offset
            // 3.
            const double edge = handle->frame.x() + (handle->trailing ? 7 : 5);
            m_handle = HandleGrab{m_inputs.segments[size_t(handle->segment)],
                                  handle->trailing,
                                  local.x() - edge,
                                  m_inputs.segments,
                                  m_inputs.duration,
                                  m_inputs.sourceDuration,
                                  m_inputs.zoom,
                                  m_state.window,
                                  false};
            // The trim begins with the first move: a click on a handle changes nothing.
        } else {
            m_grab = Grab::track;
            maintrackdrag::changed(context, {local, local, m_lastOption}, W);
        }
    } else if (emptyAudioRect().contains(pos)) {
        // A click on the empty audio row takes no gesture; it only asks the owner for the audio
        // editor.
        if (m_callbacks.onAudioEditRequest)
            m_callbacks.onAudioEditRequest();
    } else if (const std::optional<size_t> lane = laneAt(pos)) {
        pressLane(*lane, pos, event->modifiers(), 1);
    }
    update();
    event->accept();
}

void EditTimeline::pressLane(size_t lane, const QPointF &pos, Qt::KeyboardModifiers modifiers, int clicks)
{
    const QPointF local = pos - laneRect(lane).topLeft();
    const TimelineLanePointer pointer{local, local, m_lastOption, modifiers.testFlag(Qt::ShiftModifier),
                                      clicks};
    // The row takes the gesture only when its press returns true; otherwise moves are read as
    // hover.
    if (m_lanes[lane]->press(pointer, laneContext(lane, mapping()))) {
        m_grab = Grab::lane;
        m_grabLane = lane;
    }
}

void EditTimeline::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (m_grab == Grab::none) {
        hover(pos);
        return;
    }
    m_lastPos = pos;
    const double W = width();
    TimelineGestureContext context{m_inputs, m_state, m_callbacks};
    switch (m_grab) {
    case Grab::minimap:
        minimapdrag::changed(context, minimapdrag::geometry(m_inputs, m_state.window, W), m_pressPos.x(),
                             pos.x());
        break;
    case Grab::track:
        maintrackdrag::changed(
            context, {m_pressPos - trackRect().topLeft(), pos - trackRect().topLeft(), m_lastOption}, W);
        break;
    case Grab::handle:
        // The first move away from the press point starts the trim. After that every move counts,
        // even one back to the press point.
        if (m_handle && (m_handle->moved || pos != m_pressPos)) {
            m_handle->moved = true;
            // The pointer is read through the mapping of the edit as it stood at the press, with
            // the grab offset taken off, so the edge rather than the pointer is placed.
            const TimelineMapping atPress(m_handle->pressSegments, m_handle->pressDuration,
                                          m_handle->pressSourceDuration, m_handle->pressZoom,
                                          m_handle->pressWindow);
            trimhandledrag::changed(context, m_handle->segment, m_handle->trailing,
                                    pos.x() - trackRect().left() - m_handle->grabOffset, W, &atPress);
        }
        break;
    case Grab::lane:
        if (m_grabLane < m_lanes.size()) {
            const QRectF r = laneRect(m_grabLane);
            const TimelineMapping m = mapping();
            // Both positions are made local to the row's current rectangle, which moves if rows
            // above it change height.
            TimelineLanePointer pointer{pos - r.topLeft(), m_pressPos - r.topLeft(), m_lastOption,
                                        event->modifiers().testFlag(Qt::ShiftModifier), 1};
            m_lanes[m_grabLane]->move(pointer, laneContext(m_grabLane, m));
        }
        break;
    case Grab::none:
        break;
    }
    update();
}

void EditTimeline::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_grab == Grab::none) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_lastPos = event->position();
    endGesture(false);
}

void EditTimeline::cancelGesture()
{
    if (m_grab != Grab::none)
        endGesture(true);
}

void EditTimeline::endGesture(bool cancelled)
{
    // m_grab is cleared before the units run, so a callback that calls cancelGesture finds no
    // gesture, and each gesture ends once.
    const Grab grab = std::exchange(m_grab, Grab::none);
    const double W = width();
    TimelineGestureContext context{m_inputs, m_state, m_callbacks};
    switch (grab) {
    case Grab::minimap:
        minimapdrag::ended(m_state);
        break;
    case Grab::track:
        // The badge hide timer starts only when the track drag's end asks for it.
        if (maintrackdrag::ended(
                context, {m_pressPos - trackRect().topLeft(), m_lastPos - trackRect().topLeft(), false}, W))
            armBadgeHide();
        break;
    case Grab::handle:
        // A press on a handle without a move sends nothing to the trim unit.
        if (m_handle && m_handle->moved)
            trimhandledrag::ended(context);
        m_handle.reset();
        break;
    case Grab::lane:
        if (m_grabLane < m_lanes.size()) {
            const QRectF r = laneRect(m_grabLane);
            const TimelineMapping m = mapping();
            // A cancelled lane gesture gets cancel, and a finished one gets release with its press
            // and last positions.
            if (cancelled) {
                m_lanes[m_grabLane]->cancel(laneContext(m_grabLane, m));
            } else {
                TimelineLanePointer pointer{m_lastPos - r.topLeft(), m_pressPos - r.topLeft(), m_lastOption,
                                            false, 1};
                m_lanes[m_grabLane]->release(pointer, laneContext(m_grabLane, m));
            }
        }
        break;
    case Grab::none:
        return;
    }
    // With the grab cleared, a lane no longer holds the window, so the window is computed again
    // before the owner hears of the end.
    updateVisibleWindow();
    if (m_callbacks.onGestureEnd)
        m_callbacks.onGestureEnd();
    update();
}

void EditTimeline::armBadgeHide()
{
    m_badgeHide.start();
}

void EditTimeline::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    if (trackRect().contains(pos)) {
        // Recognised before the drag: the second press starts none.
        if (m_inputs.exportInPoint || m_inputs.exportOutPoint)
            if (m_callbacks.onClearInOut)
                m_callbacks.onClearInOut();
        event->accept();
        return;
    }
    if (const std::optional<size_t> lane = laneAt(pos)) {
        // The double press goes to the row as a press with clicks 2, so the row can take it as a
        // new gesture and tell it from a single press.
        m_pressPos = m_lastPos = pos;
        m_lastOption = editTimelineOptionHeld(event->modifiers());
        pressLane(*lane, pos, event->modifiers(), 2);
    }
    update();
    event->accept();
}

void EditTimeline::hover(const QPointF &pos)
{
    const double W = width();
    if (minimapRect().contains(pos)) {
        // hoverCursorAtEdge answers only when the cursor should change. Moving off the minimap
        // resets a cursor left at the edge.
        if (const auto atEdge = minimapdrag::hoverCursorAtEdge(
                m_state, minimapdrag::geometry(m_inputs, m_state.window, W), pos.x()))
            setCursor(*atEdge ? Qt::SizeHorCursor : Qt::ArrowCursor);
    } else if (m_state.minimapCursorAtEdge.value_or(false)) {
        m_state.minimapCursorAtEdge = false;
        setCursor(Qt::ArrowCursor);
    }
    if (trackRect().contains(pos)) {
        const MediaTime t = mapping().trackTime(pos.x() - trackRect().left(), W);
        // A skim is sent only when the time under the pointer changes, so moves within one time
        // step send nothing.
        if (m_state.skimTime != t) {
            m_state.skimTime = t;
            m_skimming = true;
            if (m_callbacks.onSkim)
                m_callbacks.onSkim(t);
        }
    } else if (m_skimming) {
        m_skimming = false;
        m_state.skimTime.reset();
        if (m_callbacks.onSkim)
            m_callbacks.onSkim(std::nullopt);
    }
    std::optional<int> lane;
    const TimelineMapping m = mapping();
    // The row under the pointer gets hover and sets the widget's tooltip from its answer.
    if (const std::optional<size_t> at = laneAt(pos)) {
        lane = int(*at);
        const QPointF local = pos - laneRect(*at).topLeft();
        m_lanes[*at]->hover(local, laneContext(*at, m));
        setToolTip(m_lanes[*at]->toolTip(local, laneContext(*at, m)));
    }
    // The row hovered before gets leave when the pointer reaches another row or none. The tooltip
    // is cleared only when no row is under the pointer.
    if (m_hoverLane && m_hoverLane != lane && size_t(*m_hoverLane) < m_lanes.size())
        m_lanes[size_t(*m_hoverLane)]->leave(laneContext(size_t(*m_hoverLane), m));
    if (!lane && m_hoverLane)
        setToolTip(QString());
    m_hoverLane = lane;
}

void EditTimeline::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_state.minimapCursorAtEdge) {
        m_state.minimapCursorAtEdge = false;
        setCursor(Qt::ArrowCursor);
    }
    if (m_skimming) {
        m_skimming = false;
        m_state.skimTime.reset();
        if (m_callbacks.onSkim)
            m_callbacks.onSkim(std::nullopt);
    }
    // A row that was hovered gets leave when the pointer leaves the widget, as it does when the
    // pointer moves to another row.
    if (m_hoverLane && size_t(*m_hoverLane) < m_lanes.size())
        m_lanes[size_t(*m_hoverLane)]->leave(laneContext(size_t(*m_hoverLane), mapping()));
    m_hoverLane.reset();
}

void EditTimeline::wheelEvent(QWheelEvent *event)
{
    if (!trackRect().contains(event->position())) {
        QWidget::wheelEvent(event);
        return;
    }
    TimelineGestureContext context{m_inputs, m_state, m_callbacks};
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // Ctrl with the wheel zooms by notches of 120 units of angle delta; e.g. a delta of 240 is
        // 2 notches. A purely horizontal wheel event, with y 0, changes nothing.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0)
            context.writeZoom(timelinewheel::wheelZoom(m_inputs.zoom, notches));
        event->accept();
        return;
    }
    // Other wheel events go through the scroll gesture. It may give a distance to scrub, swallow
    // the event, both, or let it pass to the parent.
    const ScrollGesture::Step step = m_scroll.feed(*event);
    if (step.distance)
        timelinewheel::scrollScrub(context, *step.distance);
    if (step.swallow)
        event->accept();
    else
        QWidget::wheelEvent(event);
}

bool EditTimeline::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A moment's marker names itself; elsewhere the strip has no tooltip.
        auto *help = static_cast<QHelpEvent *>(event);
        const QRectF ruler = rulerRect();
        const TimelineMapping m = mapping();
        // Markers are looked up only under the ruler, with x taken relative to the ruler.
        const auto mark = ruler.contains(help->pos())
                              ? momentmarkers::markAt(m_inputs.momentMarks, m, help->pos().x() - ruler.left(),
                                                      ruler.width())
                              : std::nullopt;
        if (!mark) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const double x = ruler.left() + m.xPosition(m_inputs.momentMarks[*mark].seconds, ruler.width());
        // The marker's area is given to showText, so the tooltip hides once the pointer leaves
        // that area.
        const QRect around(int(x - momentmarkers::kHalfWidth), int(ruler.top()),
                           int(2 * momentmarkers::kHalfWidth) + 1, int(ruler.height()));
        QToolTip::showText(help->globalPos(), m_inputs.momentMarks[*mark].toolTip, this, around);
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::BeginNativeGesture) {
            // Every pinch starts from no magnification (Qt marks no zoom step as the first).
            m_pinchMagnification = 1.0;
            event->accept();
            return true;
        }
        if (gesture->gestureType() == Qt::ZoomNativeGesture && trackRect().contains(gesture->position())) {
            // Qt reports each step's change; the pinch rule takes the magnification since the
            // pinch began, and compounds it per step as the platform's gesture does.
            m_pinchMagnification = m_pinchMagnification + gesture->value();
            if (std::fabs(m_pinchMagnification - 1.0) >= 0.01)
                TimelineGestureContext{m_inputs, m_state, m_callbacks}.writeZoom(
                    timelinewheel::pinchZoom(m_inputs.zoom, m_pinchMagnification));
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void EditTimeline::keyPressEvent(QKeyEvent *event)
{
    // Esc is taken only while a gesture runs; otherwise it passes to the base class.
    if (event->key() == Qt::Key_Escape && gestureInProgress()) {
        cancelGesture();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditTimeline::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Losing focus or being hidden means no release will arrive, so the gesture is cancelled.
    cancelGesture();
}

void EditTimeline::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    cancelGesture();
}

void EditTimeline::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window is brought in line with the current inputs once the widget is shown.
    updateVisibleWindow();
}

TimelineMenu EditTimeline::contextMenuAt(const QPointF &pos)
{
    const TimelineMapping m = mapping();
    // The track gives the segment menu and a lane row gives its own menu, both with local points;
    // any other place gives an empty menu.
    if (trackRect().contains(pos))
        return segmentmenu::build(m_inputs, m_callbacks, m, pos - trackRect().topLeft(), width());
    if (const std::optional<size_t> lane = laneAt(pos))
        return m_lanes[*lane]->contextMenu(pos - laneRect(*lane).topLeft(), laneContext(*lane, m));
    return {};
}

void EditTimeline::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click during a drag ends the drag first, as a release would.
    cancelGesture();
    const TimelineMenu menu = contextMenuAt(event->pos());
    if (!menu.empty())
        showMenu(menu, event->globalPos());
    event->accept();
}

void EditTimeline::showMenu(const TimelineMenu &items, const QPoint &globalPos)
{
    // The menu is parented to the widget and deletes itself on close. popup does not block. Its
    // destroyed signal clears m_shownMenu only if no later menu has replaced it.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillEditTimelineMenu(*menu, items);
    m_shownMenu = menu;
    connect(menu, &QObject::destroyed, this, [this, menu] {
        if (m_shownMenu == menu)
            m_shownMenu = nullptr;
    });
    menu->popup(globalPos);
}
