#pragma once

#include "ui/timeline/TimelineInputs.h"
#include "ui/timeline/TimelineMapping.h"
#include "ui/timeline/TimelineMenu.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

// What a lane row is given for painting and input: the timeline's current inputs, the owner's
// callbacks, the time mapping of this update (the visible window when zoomed) and the row's
// width. Valid only for the duration of the call it is passed to; copy what you keep.
struct TimelineLaneContext {
    const TimelineInputs &inputs;
    const TimelineCallbacks &callbacks;
    const TimelineMapping &mapping;
    double width = 0;
    // Asks the timeline to repaint this row (for provisional drag values held by the row).
    std::function<void()> requestRepaint;
};

// One pointer event in a lane row's own coordinates (x from the row's left edge, y from its top).
struct TimelineLanePointer {
    QPointF position;
    QPointF pressPosition; // where the gesture began
    // The "Option" modifier of the lane gestures: Alt, or Ctrl (window managers on Linux often
    // take Alt-drags for themselves).
    bool optionHeld = false;
    bool shiftHeld = false;
    int clickCount = 1; // 2 for the press of a double click
};

// A row of the edit timeline below the video track: the voice-over, sound-effect and music
// lanes. EditTimeline stacks the rows it is given in the order given, under the video track, at
// the full width of the timeline, each with the height it reports; a row of height 0 is not
// shown and takes no input.
//
// Contract:
// - height(): pure function of the inputs; the owner's section height table asks it too, so a
//   row reports 0 exactly when it is not shown (for example no clips in its lane).
// - paint(): draws the whole row into `rect` (the row's rectangle in the painter's coordinates).
//   Called on the GUI thread inside a paint event: no file reads, no decoding, no allocation
//   that grows with the media; read cached waveforms from the inputs only.
// - Pointer input: press() is called for a left press in the row; answering true grabs the
//   pointer, and the row then gets move() for every pointer move and exactly one of release()
//   or cancel() (Esc, focus loss, the timeline hidden, or the row removed). A cancelled gesture
//   must end like a release: hand over what the drag has changed so far (so the owner records at
//   most one undo step) and clear the row's drag state. Rows change nothing themselves: they hold
//   provisional values and report through the callbacks of the context.
// - contextMenu(): the right-click menu at a point, as data; empty: no menu.
// - toolTip(): hover text at a point; empty: none. hover()/leave() for hover feedback.
// GUI thread only. The timeline owns its rows.
class TimelineLaneRow
{
  public:
    virtual ~TimelineLaneRow() = default;

    virtual int height(const TimelineInputs &inputs) const = 0;
    virtual void paint(QPainter &painter, const TimelineLaneContext &context, const QRectF &rect) = 0;

    virtual bool press(const TimelineLanePointer &, const TimelineLaneContext &) { return false; }
    virtual void move(const TimelineLanePointer &, const TimelineLaneContext &) {}
    virtual void release(const TimelineLanePointer &, const TimelineLaneContext &) {}
    virtual void cancel(const TimelineLaneContext &) {}
    virtual TimelineMenu contextMenu(const QPointF &, const TimelineLaneContext &) { return {}; }
    virtual QString toolTip(const QPointF &, const TimelineLaneContext &) { return {}; }
    virtual void hover(const QPointF &, const TimelineLaneContext &) {}
    virtual void leave(const TimelineLaneContext &) {}
    // True while a gesture of this row runs (the timeline then holds its visible window still).
    virtual bool isDragging() const { return false; }
};
