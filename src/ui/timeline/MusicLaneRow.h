#pragma once

#include "ui/timeline/MusicLaneDrag.h"
#include "ui/timeline/TimelineLaneRow.h"

// The music lane under the clip lanes: 40 points high while a music file is set, else hidden. A
// click while audio editing is off asks for the audio panel; while it is on, a drag (1 point of
// movement starts it) trims, moves, slips, fades, sets the volume or the ducking depth or moves
// keyframes, a double click adds or removes a keyframe or resets a trim, and the context menu
// places the song under the clip. A cancelled drag ends like a release. GUI thread.
class MusicLaneRow : public TimelineLaneRow
{
  public:
    static constexpr int kHeight = 40;

    int height(const TimelineInputs &inputs) const override;
    void paint(QPainter &painter, const TimelineLaneContext &context, const QRectF &rect) override;
    bool press(const TimelineLanePointer &pointer, const TimelineLaneContext &context) override;
    void move(const TimelineLanePointer &pointer, const TimelineLaneContext &context) override;
    void release(const TimelineLanePointer &pointer, const TimelineLaneContext &context) override;
    void cancel(const TimelineLaneContext &context) override;
    TimelineMenu contextMenu(const QPointF &point, const TimelineLaneContext &context) override;
    bool isDragging() const override { return m_dragging; }

    const MusicLaneDragState &dragState() const { return m_drag.state(); }

  private:
    MusicLaneGeometry geometry(const TimelineLaneContext &context) const;

    MusicLaneDrag m_drag;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_doubleClick = false; // the press was the second of a double click
};
