// The timeline ruler's wall-clock labels after the event's start is trimmed, driven as a user
// trims it (trim mode on, the first segment's leading handle dragged later): with the playhead
// on a label, the clock burned into the picture reads that label.
#include "support/WindowWait.h"
#include "ui/timeline/DrivenEvent.h"
#include "ui/timeline/TimelineRuler.h"
#include "ui/viewer/ViewerOverlayView.h"

#include <QTime>

namespace viewer_ruler_clock_test
{

namespace
{

using drivenevent::DrivenEventTest;
using window_test::waitUntil;

class ViewerRulerClock : public DrivenEventTest
{
};

} // namespace

TEST_F(ViewerRulerClock, LabelsReadThePicturesClockAfterTheStartIsTrimmed)
{
    open();
    trimMode(true);
    const QPointF handle = at(QStringLiteral("timeline.segment.0.leadingHandle")).center();
    const QRectF track = at(QStringLiteral("timeline.track"));
    drive().move(QPointF(track.center().x(), track.center().y()));
    drive().move(handle);
    drive().drag(handle, handle + QPointF(100, 0));
    ASSERT_FALSE(vm().editSegments().empty());
    const double trimmed = vm().editSegments().front().startTime.seconds();
    ASSERT_GT(trimmed, 2.0) << "the drag trimmed the start";

    const std::vector<timelineruler::Tick> ticks = timeline().rulerTicks();
    ASSERT_GE(ticks.size(), 3u);
    for (const timelineruler::Tick &tick : {ticks.front(), ticks[ticks.size() / 2], ticks.back()}) {
        SCOPED_TRACE(tick.label.toStdString());
        vm().seek(MediaTime::fromSeconds(tick.seconds, 600));
        view().refresh();
        const QTime label = QTime::fromString(tick.label, QStringLiteral("H:mm:ss"));
        ASSERT_TRUE(label.isValid());
        // The picture's clock in the locale's own format: minutes and seconds read the same in any.
        const QString burnedIn = view().overlayView()->state().timestampText;
        EXPECT_TRUE(burnedIn.contains(label.toString(QStringLiteral("mm:ss"))))
            << "the picture reads " << burnedIn.toStdString();
    }
}

} // namespace viewer_ruler_clock_test
