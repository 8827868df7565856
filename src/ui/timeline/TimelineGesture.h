#pragma once

#include "ui/timeline/TimelineInputs.h"
#include "ui/timeline/TimelineMapping.h"
#include "ui/timeline/TimelineViewState.h"

// What a gesture handler of the timeline works on: the inputs of this update (read only: a write
// leaves through a callback and comes back as new inputs), the timeline's view state (read and
// written) and the owner's callbacks. The write helpers call the binding's callback when it is
// set; handlers use the values they wrote from their own locals.
struct TimelineGestureContext {
    const TimelineInputs &in;
    TimelineViewState &state;
    const TimelineCallbacks &cb;

    TimelineMapping mapping() const
    {
        return TimelineMapping(in.segments, in.duration, in.sourceDuration, in.zoom, state.window);
    }

    void writeCurrentTime(const MediaTime &t) const
    {
        if (cb.setCurrentTime)
            cb.setCurrentTime(t);
    }
    void writeZoom(double z) const
    {
        if (cb.setZoom)
            cb.setZoom(z);
    }
    void writeInPoint(const std::optional<MediaTime> &t) const
    {
        if (cb.setExportInPoint)
            cb.setExportInPoint(t);
    }
    void writeOutPoint(const std::optional<MediaTime> &t) const
    {
        if (cb.setExportOutPoint)
            cb.setExportOutPoint(t);
    }
    void writeSegments(const std::vector<EditSegment> &s) const
    {
        if (cb.setSegments)
            cb.setSegments(s);
    }
    void writeTrimmingCutIndex(std::optional<int> i) const
    {
        if (cb.setTrimmingCutIndex)
            cb.setTrimmingCutIndex(i);
    }
    void writeSlippingSegmentIdx(std::optional<int> i) const
    {
        if (cb.setSlippingSegmentIdx)
            cb.setSlippingSegmentIdx(i);
    }
    void writeTrimFrameDelta(std::optional<int> i) const
    {
        if (cb.setTrimFrameDelta)
            cb.setTrimFrameDelta(i);
    }
    // Recomputes the visible window from the inputs and the view state.
    void updateVisibleWindow() const
    {
        if (auto w =
                updatedVisibleWindow(in.duration, in.currentTime, in.zoom, state.window, state.windowHold()))
            state.window = *w;
    }
};
