#pragma once

#include "ui/timeline/AudioLaneDrag.h"
#include "ui/timeline/TimelineLaneRow.h"

// The voice-over or the sound-effect lane under the video track: 32 points high while the lane
// has clips, else hidden. A click while audio editing is off asks for the audio panel; while it is
// on, a drag of 8 points or more moves, trims, fades or sets the volume of one clip, reported when
// it ends (a cancelled drag ends the same way). GUI thread.
class AudioLaneRow : public TimelineLaneRow
{
  public:
    enum class Lane { voice, sfx };
    static constexpr int kHeight = 32;
    static constexpr double kDragThreshold = 8;

    explicit AudioLaneRow(Lane lane) : m_lane(lane) {}

    int height(const TimelineInputs &inputs) const override;
    void paint(QPainter &painter, const TimelineLaneContext &context, const QRectF &rect) override;
    bool press(const TimelineLanePointer &pointer, const TimelineLaneContext &context) override;
    void move(const TimelineLanePointer &pointer, const TimelineLaneContext &context) override;
    void release(const TimelineLanePointer &pointer, const TimelineLaneContext &context) override;
    void cancel(const TimelineLaneContext &context) override;
    bool isDragging() const override { return m_dragging; }

    const AudioLaneDragState &dragState() const { return m_drag.state(); }
    // The lane's content for a context: its clips, waveforms and the time mapping of this update.
    AudioLaneContent content(const TimelineLaneContext &context) const;

  private:
    AudioLaneSink sink(const TimelineLaneContext &context) const;

    Lane m_lane;
    AudioLaneDrag m_drag;
    bool m_pressed = false;
    bool m_dragging = false; // moved past the threshold with editing on
};

// The lanes' time mapping for one update of the timeline.
LaneTimeWindow laneTimeWindow(const TimelineMapping &mapping);
