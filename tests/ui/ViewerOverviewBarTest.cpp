// The coloured overview bar above the timeline's ruler (the minimap), clicked as a user clicks it:
// the playhead goes to the time under the pointer, zoomed in or not.
#include "support/WindowWait.h"
#include "ui/timeline/DrivenEvent.h"

namespace viewer_overview_bar_test
{

namespace
{

using drivenevent::DrivenEventTest;

class ViewerOverviewBar : public DrivenEventTest
{
};

} // namespace

TEST_F(ViewerOverviewBar, AClickPutsThePlayheadWhereClicked)
{
    open();
    const double D = durationSeconds();
    ASSERT_NEAR(D, 60, 0.01);
    const struct Case {
        const char *what;
        bool zoomed;
        double fraction;
    } cases[] = {
        {"a tenth along", false, 0.1},
        {"three quarters along", false, 0.75},
        {"a third along", false, 1.0 / 3},
        {"zoomed in, beside the window", true, 0.85},
        {"zoomed in, inside the window", true, 0.8},
        {"zoomed in, far back", true, 0.05},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if ((view().timelineZoom() > 1) != c.zoomed)
            drive().key(QStringLiteral("Shift+Z"));
        ASSERT_EQ(view().timelineZoom() > 1, c.zoomed);
        const QRectF bar = at(QStringLiteral("timeline.minimap"));
        drive().click(QPointF(bar.left() + bar.width() * c.fraction, bar.center().y()));
        const double onePoint = D / bar.width();
        EXPECT_NEAR(vm().currentTime().seconds(), D * c.fraction, 1.5 * onePoint);
        // The timeline shows where the playhead went.
        const TimelineWindow w = timeline().viewState().window;
        EXPECT_LE(w.start.seconds(), vm().currentTime().seconds());
        EXPECT_GE(w.end.seconds(), vm().currentTime().seconds());
    }
}

} // namespace viewer_overview_bar_test
