/*
 * Maps the whole duration onto the minimap width to place the window box, and turns pointer travel
 * into window changes. The first changed() call anchors the window's start and span in
 * TimelineViewState and picks pan or edge resize. Later calls measure from those anchors. ended()
 * clears the decision so the next drag anchors afresh.
 */
#include "ui/timeline/MinimapDrag.h"

#include <algorithm>
#include <cmath>

namespace minimapdrag
{

Geometry geometry(const TimelineInputs &in, const TimelineWindow &window, double width)
{
    Geometry g;
    g.width = width;
    // Floored so the divisions here and in changed() never divide by zero.
    g.duration = std::max(timelinetime::seconds(in.duration), 0.0001);
    const double vs = timelinetime::seconds(window.start) / g.duration;
    const double ve = timelinetime::seconds(window.end) / g.duration;
    g.windowX = width * vs;
    // The box keeps at least 4 points, e.g. 1 s of 1000 s over 500 points would be 0.5 and becomes
    // 4.
    g.windowWidth = std::max(width * (ve - vs), 4.0);
    return g;
}

void changed(const TimelineGestureContext &c, const Geometry &g, double start, double loc)
{
    TimelineViewState &st = c.state;
    const double D = g.duration;
    const double W = std::max(g.width, 1.0);
    if (!st.minimapDragDecided) {
        st.minimapDragDecided = true;
        st.minimapDragAnchorStart = timelinetime::seconds(st.window.start);
        st.minimapDragAnchorSpan =
            timelinetime::seconds(st.window.end) - timelinetime::seconds(st.window.start);
        const double x0 = g.windowX, x1 = g.windowX + g.windowWidth;
        // A box narrower than twice edgeGrab has no pan interior, so any press on it resizes.
        if (start > x0 + g.edgeGrab && start < x1 - g.edgeGrab)
            st.minimapEdgeDrag.reset();
        else if (std::fabs(start - x0) <= g.edgeGrab)
            st.minimapEdgeDrag = MinimapEdgeDrag::leading;
        else if (std::fabs(start - x1) <= g.edgeGrab)
            st.minimapEdgeDrag = MinimapEdgeDrag::trailing;
        else
            st.minimapEdgeDrag.reset();
        // Pressed beside the box, the box comes over the pressed time, which the playhead goes to.
        if (!st.minimapEdgeDrag && (start < x0 || start > x1))
            st.minimapDragAnchorStart = std::clamp(D * start / W - st.minimapDragAnchorSpan / 2, 0.0,
                                                   std::max(D - st.minimapDragAnchorSpan, 0.0));
    }
    if (!st.minimapEdgeDrag) {
        // The playhead goes where the pointer is, and the box moves as far as the pointer has.
        const double S = st.minimapDragAnchorSpan;
        double s = st.minimapDragAnchorStart + D * (loc - start) / W;
        double e = s + S;
        // Past either end the box stops at 0 or D with its span unchanged.
        if (s < 0) {
            s = 0;
            e = S;
        }
        if (e > D) {
            s = D - S;
            e = D;
        }
        st.window = {timelinetime::at600(s), timelinetime::at600(e)};
        c.writeCurrentTime(timelinetime::at600(std::clamp(D * loc / W, 0.0, D)));
        return;
    }
    // Resizing keeps the opposite edge fixed and the span between D/50 and D. The zoom is D over
    // the span, e.g. D 100 and span 25 gives 4.
    const double m = D / 50;
    double f = loc / W;
    f = f > 0 ? std::min(f, 1.0) : 0.0;
    // The playhead goes to the edge being moved.
    if (*st.minimapEdgeDrag == MinimapEdgeDrag::trailing) {
        const double span = std::min(std::max(D * f - st.minimapDragAnchorStart, m), D);
        const double end = std::min(st.minimapDragAnchorStart + span, D);
        st.window = {timelinetime::at600(st.minimapDragAnchorStart), timelinetime::at600(end)};
        c.writeZoom(D / std::max(span, 0.01));
        c.writeCurrentTime(timelinetime::at600(end));
    } else {
        const double end = st.minimapDragAnchorStart + st.minimapDragAnchorSpan;
        const double span = std::min(std::max(end - D * f, m), D);
        const double s = std::max(end - span, 0.0);
        st.window = {timelinetime::at600(s), timelinetime::at600(end)};
        c.writeZoom(D / std::max(span, 0.01));
        c.writeCurrentTime(timelinetime::at600(s));
    }
}

// The anchors are left in place; the next first change overwrites them because minimapDragDecided
// is false.
void ended(TimelineViewState &state)
{
    state.minimapEdgeDrag.reset();
    state.minimapDragDecided = false;
}

// Answers none while the edge state matches the last one reported, so the caller changes the
// cursor only when it flips.
std::optional<bool> hoverCursorAtEdge(TimelineViewState &state, const Geometry &g, double x)
{
    const bool atEdge =
        std::min(std::fabs(x - g.windowX), std::fabs(x - (g.windowX + g.windowWidth))) <= g.edgeGrab;
    if (state.minimapCursorAtEdge && *state.minimapCursorAtEdge == atEdge)
        return std::nullopt;
    state.minimapCursorAtEdge = atEdge;
    return atEdge;
}

} // namespace minimapdrag
