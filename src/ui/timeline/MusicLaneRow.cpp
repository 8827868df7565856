/*
 * Connects the music lane's painting, pointer gestures and context menu to MusicLaneDrag and
 * MusicLanePainter. A press arms the gesture and reports a double click at once; moves become a
 * drag only while audio editing is on and only after the pointer has travelled at least one point;
 * release or cancel ends it. The flags m_pressed, m_dragging and m_doubleClick carry the gesture
 * from one call to the next, while m_drag holds the provisional values that paint() draws through
 * its state.
 */
#include "ui/timeline/MusicLaneRow.h"

#include "ui/timeline/AudioLaneRow.h"
#include "ui/timeline/MusicLaneMenu.h"
#include "ui/timeline/MusicLanePainter.h"

#include <QLineF>

#include <utility>

int MusicLaneRow::height(const TimelineInputs &in) const
{
    // A row of height 0 is hidden and gets no input, so the lane exists only while musicURL is
    // set.
    return hasMusicLane(in) ? kHeight : 0;
}

MusicLaneGeometry MusicLaneRow::geometry(const TimelineLaneContext &c) const
{
    // Gestures and double clicks use this same geometry, so hit positions match what paint() draws
    // in the visible window.
    return {laneTimeWindow(c.mapping), c.width, double(kHeight)};
}

void MusicLaneRow::paint(QPainter &painter, const TimelineLaneContext &c, const QRectF &rect)
{
    MusicLanePainter::paint(painter, rect, c.inputs, m_drag.state(), laneTimeWindow(c.mapping));
}

bool MusicLaneRow::press(const TimelineLanePointer &p, const TimelineLaneContext &c)
{
    m_pressed = true;
    m_dragging = false;
    m_doubleClick = p.clickCount >= 2;
    if (m_doubleClick) {
        // Recognised with the click, before any drag: one report, no gesture.
        MusicLaneDrag::doubleClick(c.inputs, geometry(c), p.position.x(), p.position.y(), p.optionHeld,
                                   c.callbacks);
        if (c.requestRepaint)
            c.requestRepaint();
    }
    // The pointer is grabbed even while audio editing is off, so the release can still ask for the
    // audio panel.
    return true;
}

void MusicLaneRow::move(const TimelineLanePointer &p, const TimelineLaneContext &c)
{
    // After a double click, moves are ignored until the release.
    if (!m_pressed || m_doubleClick || !c.inputs.audioEditEnabled)
        return;
    // Example: a press at (10,10) and a move to (10.6,10.6) gives a length of about 0.85, which is
    // ignored. Once a drag has started, every move is reported, even one back at the start.
    if (!m_dragging && QLineF(p.pressPosition, p.position).length() < 1)
        return;
    m_dragging = true;
    m_drag.changed(c.inputs, geometry(c),
                   {p.pressPosition.x(), p.pressPosition.y(), p.position.x(), p.position.y()}, p.optionHeld,
                   c.callbacks);
    if (c.requestRepaint)
        c.requestRepaint();
}

void MusicLaneRow::release(const TimelineLanePointer &, const TimelineLaneContext &c)
{
    // Reads and clears the drag flag in one step.
    const bool dragged = std::exchange(m_dragging, false);
    m_pressed = false;
    // A click without a drag while editing is on, a double click included, reports nothing here.
    if (dragged)
        m_drag.ended(c.inputs, c.callbacks);
    else if (!c.inputs.audioEditEnabled && c.callbacks.onAudioEditRequest)
        c.callbacks.onAudioEditRequest();
    m_doubleClick = false;
    if (c.requestRepaint)
        c.requestRepaint();
}

void MusicLaneRow::cancel(const TimelineLaneContext &c)
{
    m_pressed = m_dragging = m_doubleClick = false;
    // This is called whether or not a drag ran, so the drag helper ends any provisional values
    // just as a release would.
    m_drag.cancelled(c.inputs, c.callbacks);
    if (c.requestRepaint)
        c.requestRepaint();
}

TimelineMenu MusicLaneRow::contextMenu(const QPointF &, const TimelineLaneContext &c)
{
    TimelineMenu menu;
    const std::vector<MusicLaneMenuItem> items = musicLaneMenu(c.inputs);
    if (items.empty())
        return menu;
    // The commands read the lane as it is when the menu opens; the waveform's peaks are not needed.
    auto in = std::make_shared<TimelineInputs>(c.inputs);
    in->voiceWaveforms.clear();
    in->sfxWaveforms.clear();
    if (in->musicWaveform)
        in->musicWaveform->peaks.clear();
    // The timeline length is captured now, as it is when the menu opens.
    const double timeline = c.mapping.durationSeconds();
    // The callbacks are copied by value for the same reason as the inputs.
    const TimelineCallbacks callbacks = c.callbacks;
    for (const MusicLaneMenuItem &item : items) {
        if (item.divider) {
            menu.push_back(TimelineMenuItem::makeSeparator());
            continue;
        }
        TimelineMenuItem entry;
        entry.title = item.title;
        const MusicLaneCommand command = item.command;
        entry.action = [in, timeline, callbacks, command] {
            runMusicLaneCommand(command, *in, timeline, callbacks);
        };
        menu.push_back(std::move(entry));
    }
    return menu;
}
