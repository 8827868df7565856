#pragma once

#include "platform/MediaTime.h"
#include "ui/timeline/TimelineMapping.h"

#include <QString>

#include <optional>

enum class InOutEdge { inPoint, outPoint };
enum class MinimapEdgeDrag { leading, trailing };

// The edit timeline's own presentation state: the visible window and the state of the gesture in
// progress. Set by a gesture's first event and cleared by its end (or its cancel, which ends it
// the same way). Plain value; starts empty.
struct TimelineViewState {
    // --- Main track drag, In/Out and playhead ---
    bool isDragging = false;
    std::optional<MediaTime> skimTime;
    std::optional<int> draggingCutIdx;
    std::optional<MediaTime> rangeDragStartTime;
    std::optional<MediaTime> replayDragAnchor;
    std::optional<double> replayDragAnchorTlStart;
    std::optional<MediaTime> replayDragAnchorHeadEnd;
    std::optional<MediaTime> slipAnchorStart;
    std::optional<QString> slipTooltipLabel;
    std::optional<double> cutDragAnchorSrcSec;
    bool inOutDragUndoPushed = false;
    std::optional<MediaTime> dragTooltipTime;
    bool showPlayheadBadge = false;
    std::optional<InOutEdge> draggingInOut;
    std::optional<int> slipSegment; // the segment a slip moves (also written to the owner's binding)
    // --- Trim handles ---
    bool handleDragUndoPushed = false;
    bool isHandleTrimming = false;
    // --- Visible window ---
    TimelineWindow window;
    // --- Minimap ---
    std::optional<MinimapEdgeDrag> minimapEdgeDrag;
    std::optional<bool> minimapCursorAtEdge;
    bool minimapDragDecided = false;
    double minimapDragAnchorStart = 0;
    double minimapDragAnchorSpan = 0;

    TimelineWindowHold windowHold() const
    {
        TimelineWindowHold hold;
        hold.minimapResizing = minimapEdgeDrag.has_value();
        hold.handleTrimming = isHandleTrimming;
        hold.cutDragging = draggingCutIdx.has_value();
        hold.mainDragging = isDragging;
        return hold;
    }
};
