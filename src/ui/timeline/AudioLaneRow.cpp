/*
 * Connects one timeline row, the voice-over or the sound-effect lane, to its drag and its painter.
 * A press arms the row, moves past the threshold feed the drag, and a release or cancel ends it.
 * The content and sink are rebuilt from each context, so the drag always works on that update's
 * inputs and callbacks. laneTimeWindow turns the timeline's mapping into the window every lane
 * uses.
 */
#include "ui/timeline/AudioLaneRow.h"

#include "ui/timeline/AudioLanePainter.h"

#include <QLineF>

#include <utility>

LaneTimeWindow laneTimeWindow(const TimelineMapping &mapping)
{
    // A held scale shows a fixed range of the timeline, as a zoomed-in window does.
    if (mapping.heldSpan())
        return {mapping.durationSeconds(), 2, mapping.shownStart(), mapping.shownEnd()};
    // An unzoomed window is given a visible range of 0 to 0.
    return {mapping.durationSeconds(), mapping.zoom(), mapping.zoomed() ? mapping.shownStart() : 0.0,
            mapping.zoomed() ? mapping.shownEnd() : 0.0};
}

int AudioLaneRow::height(const TimelineInputs &in) const
{
    const auto &segments = m_lane == Lane::voice ? in.voiceSegments : in.sfxSegments;
    // A lane with no clips takes no height, which hides it.
    return segments.empty() ? 0 : kHeight;
}

AudioLaneContent AudioLaneRow::content(const TimelineLaneContext &c) const
{
    if (m_lane == Lane::voice)
        return {&c.inputs.voiceSegments, &c.inputs.voiceWaveforms, laneTimeWindow(c.mapping)};
    return {&c.inputs.sfxSegments, &c.inputs.sfxWaveforms, laneTimeWindow(c.mapping)};
}

AudioLaneSink AudioLaneRow::sink(const TimelineLaneContext &c) const
{
    return m_lane == Lane::voice ? AudioLaneSink::voice(c.callbacks) : AudioLaneSink::sfx(c.callbacks);
}

void AudioLaneRow::paint(QPainter &painter, const TimelineLaneContext &c, const QRectF &rect)
{
    AudioLanePainter::paint(painter, rect, content(c), m_drag.state(), c.inputs.audioEditEnabled,
                            m_lane == Lane::voice ? AudioLanePainter::voiceStyle()
                                                  : AudioLanePainter::sfxStyle());
}

bool AudioLaneRow::press(const TimelineLanePointer &, const TimelineLaneContext &)
{
    // The whole lane takes the press, empty stretches too: a click there asks for editing.
    m_pressed = true;
    m_dragging = false;
    return true;
}

void AudioLaneRow::move(const TimelineLanePointer &p, const TimelineLaneContext &c)
{
    // With editing off, moves are ignored, so the release counts as a click and asks for editing.
    if (!m_pressed || !c.inputs.audioEditEnabled)
        return;
    // The threshold is checked only until the first drag change. After that, every move counts,
    // even one back near the press.
    if (!m_dragging && QLineF(p.pressPosition, p.position).length() < kDragThreshold)
        return;
    m_dragging = true;
    // The press position is passed each time, so the drag measures all travel from the press.
    const LaneDragPoint point{p.pressPosition.x(), p.pressPosition.y(), p.position.x(), p.position.y()};
    m_drag.changed(content(c), point, c.width, kHeight, p.optionHeld, sink(c));
    if (c.requestRepaint)
        c.requestRepaint();
}

void AudioLaneRow::release(const TimelineLanePointer &, const TimelineLaneContext &c)
{
    const bool dragged = std::exchange(m_dragging, false);
    m_pressed = false;
    if (dragged) {
        m_drag.ended(sink(c));
    } else if (!c.inputs.audioEditEnabled && c.callbacks.onAudioEditRequest) {
        c.callbacks.onAudioEditRequest();
    }
    if (c.requestRepaint)
        c.requestRepaint();
}

void AudioLaneRow::cancel(const TimelineLaneContext &c)
{
    m_pressed = m_dragging = false;
    // The drag is cancelled even when it never grabbed; it then makes no sink calls.
    m_drag.cancelled(sink(c));
    if (c.requestRepaint)
        c.requestRepaint();
}
