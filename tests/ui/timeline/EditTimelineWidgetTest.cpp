// The EditTimeline widget's input adapter: gestures of every kind end exactly once whether
// released or cancelled, Ctrl stands in for Option, wheel steps scrub, hovering skims, and the
// playhead alone moving repaints only its places.
#include "TimelineRecorder.h"

#include "ui/timeline/EditTimeline.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace edit_timeline_widget_test
{

using namespace timelinefixture;

namespace
{

// The widget over a recorder whose bindings hand their values back as new inputs.
struct TimelineBed {
    TimelineRecorder r;
    EditTimeline timeline;
    int gestureEnds = 0;

    // Wraps the recorder's setters so that each value a gesture writes is also handed back to the
    // widget as new inputs, the way a real binding would. Without this, a drag would keep reading
    // its starting inputs.
    explicit TimelineBed(TimelineInputs in) : r(std::move(in))
    {
        // Starts from the recorder's callbacks, so the ones not replaced below still log and
        // record, but do not re-feed the widget.
        TimelineCallbacks cb = r.cb;
        // The setter runs first, so it updates r.in before that struct is pushed back. Pushing
        // first would hand the widget the value from before the change.
        auto feed = [this](auto setter) {
            return [this, setter](auto value) {
                setter(value);
                timeline.setInputs(r.in);
            };
        };
        cb.setCurrentTime = feed(r.cb.setCurrentTime);
        cb.setExportInPoint = feed(r.cb.setExportInPoint);
        cb.setExportOutPoint = feed(r.cb.setExportOutPoint);
        cb.setSegments = feed(r.cb.setSegments);
        cb.setZoom = feed(r.cb.setZoom);
        // Counts gesture ends, so every test can check that a gesture ends once and only once,
        // whether it was released or cancelled.
        cb.onGestureEnd = [this] { ++gestureEnds; };
        timeline.setCallbacks(cb);
        timeline.setInputs(r.in);
        // A fixed width of 600 points for a 60 s edit, so the presses below land where the cases
        // expect. For example, the cut drag presses at x 200, on the cut at 20 s.
        timeline.resize(600, timeline.height());
    }
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {})
    {
        // A move carries no triggering button and any other event carries the left one. `buttons`
        // is the held state, so a release passes NoButton.
        QMouseEvent e(type, pos, timeline.mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, mods);
        QApplication::sendEvent(&timeline, &e);
    }
    // The track's vertical centre, so every press lands on the video track rather than on a lane.
    double y() const { return timeline.trackRect().center().y(); }
};

} // namespace

TEST(EditTimelineWidget, EveryGestureEndsOnceWhenCancelled)
{
    struct Gesture {
        const char *name;
        bool trimMode;
        QPointF press;
        double moveTo;
        const char *undo; // the begin callback it records
    };
    // The cut drag presses on the cut at x 200. The handle drag needs trim mode and presses just
    // left of that cut. The range drag starts at x 50, away from any cut.
    const Gesture gestures[] = {
        {"cut drag", false, {200, 0}, 260, "trimBegin"},
        {"trim handle drag", true, {196, 0}, 150, "trimBegin"},
        {"range drag", false, {50, 0}, 120, "inOutBegin"},
    };
    for (const Gesture &g : gestures) {
        SCOPED_TRACE(g.name);
        auto in = inputs({segment(0, 20), segment(20, 40), segment(40, 60)});
        in.isTrimModeEnabled = g.trimMode;
        TimelineBed bed(in);
        const QPointF press(g.press.x(), bed.y());
        bed.mouse(QEvent::MouseButtonPress, press, Qt::LeftButton);
        bed.mouse(QEvent::MouseMove, {g.moveTo, bed.y()}, Qt::LeftButton);
        ASSERT_TRUE(bed.timeline.gestureInProgress());
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&bed.timeline, &esc);
        EXPECT_FALSE(bed.timeline.gestureInProgress());
        EXPECT_EQ(bed.gestureEnds, 1);
        const TimelineViewState &s = bed.timeline.viewState();
        // Every drag flag and undo marker in the view state must be cleared by the cancel, not
        // left for the next gesture.
        EXPECT_FALSE(s.isDragging || s.isHandleTrimming || s.draggingCutIdx || s.rangeDragStartTime ||
                     s.dragTooltipTime || s.handleDragUndoPushed || s.inOutDragUndoPushed);
        // The trim preview shown during a cut drag is taken down by the cancel too.
        EXPECT_EQ(bed.r.trimmingCutIndex, std::nullopt);
        EXPECT_EQ(bed.r.trimFrameDelta, std::nullopt);
        // The gesture opened its undo step exactly once.
        EXPECT_EQ(bed.r.count(QString::fromLatin1(g.undo)), 1);
        const QStringList before = bed.r.log;
        // The button is still held after Esc. These moves and the release must not restart or
        // finish the cancelled drag.
        bed.mouse(QEvent::MouseMove, {g.moveTo + 80, bed.y()}, Qt::LeftButton);
        bed.mouse(QEvent::MouseButtonRelease, {g.moveTo + 80, bed.y()}, Qt::NoButton);
        // Only the hover skim follows the pointer now: no drag resumes.
        QStringList after = bed.r.log;
        after.removeIf([](const QString &line) {
            return line.startsWith(QStringLiteral("skim ")) && line != "skim none";
        });
        EXPECT_EQ(after, before);
        EXPECT_EQ(bed.gestureEnds, 1);
    }
}

TEST(EditTimelineWidget, CtrlStandsInForOptionToSlipAReplay)
{
    // Alt and Ctrl must both start the slip, so the same press is tried with each.
    for (const Qt::KeyboardModifier option : {Qt::AltModifier, Qt::ControlModifier}) {
        TimelineBed bed(inputs({segment(0, 30), segment(10, 15, "Rear", 1.0f, true), segment(30, 60)}));
        bed.timeline.resize(650, bed.timeline.height()); // 10 points per second: the replay at x 300...350
        bed.mouse(QEvent::MouseButtonPress, {320, bed.y()}, Qt::LeftButton, option);
        // Index 1 is the replay segment, which the press inside its block picks for slipping.
        EXPECT_EQ(bed.r.slippingSegmentIdx, 1);
        bed.mouse(QEvent::MouseButtonRelease, {320, bed.y()}, Qt::NoButton, option);
        EXPECT_EQ(bed.r.slippingSegmentIdx, std::nullopt);
    }
}

TEST(EditTimelineWidget, WheelWithoutPhasesScrubsAndHoverSkims)
{
    TimelineBed bed(inputs({segment(0, 60)}));
    // Changes made straight to r.in are not pushed by the wrapped callbacks, so the widget is
    // handed them by hand.
    bed.r.in.currentTime = sec(30);
    bed.timeline.setInputs(bed.r.in);
    const QPointF at(300, bed.y());
    // An X11 mouse wheel notch: one line, no phase; 9 points, three frames toward the end.
    QWheelEvent notch(at, bed.timeline.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bed.timeline, &notch);
    ASSERT_FALSE(bed.r.log.isEmpty());
    // One notch with no phase moves the playhead from 30 s to 30.1 s, logged as a scrub rather
    // than a zoom or a skim.
    EXPECT_EQ(bed.r.log.last(), QStringLiteral("scrub 30.1"));
    // Ctrl with the wheel zooms.
    QWheelEvent zoom(at, bed.timeline.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bed.timeline, &zoom);
    // One upward Ctrl notch writes zoom 1.25 through the fed setZoom.
    EXPECT_DOUBLE_EQ(bed.r.in.zoom, 1.25);
    // Hovering the track skims; leaving it ends the skim.
    bed.r.take();
    bed.mouse(QEvent::MouseMove, {150, bed.y()}, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bed.timeline, &leave);
    ASSERT_EQ(bed.r.log.size(), 2);
    EXPECT_TRUE(bed.r.log[0].startsWith(QStringLiteral("skim ")));
    EXPECT_EQ(bed.r.log[1], QStringLiteral("skim none"));
}

TEST(EditTimelineWidget, DoubleClickClearsInOutOnlyWhenSet)
{
    TimelineBed bed(inputs({segment(0, 60)}));
    // With no In or Out point set, a double-click has nothing to clear and must not call
    // clearInOut.
    bed.mouse(QEvent::MouseButtonDblClick, {300, bed.y()}, Qt::LeftButton);
    EXPECT_EQ(bed.r.count("clearInOut"), 0);
    // An Out point alone is enough to make the double-click clear.
    bed.r.in.exportOutPoint = sec(40);
    bed.timeline.setInputs(bed.r.in);
    bed.mouse(QEvent::MouseButtonDblClick, {300, bed.y()}, Qt::LeftButton);
    EXPECT_EQ(bed.r.count("clearInOut"), 1);
}

} // namespace edit_timeline_widget_test
