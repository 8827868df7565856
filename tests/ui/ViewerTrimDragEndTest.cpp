// The viewer window after a trim handle is dragged on the edit timeline, driven as a user drives
// it (the pointer comes to the handle over the track, presses, moves, lets go): the playhead
// stays, and the picture, the active camera, its tile, its label and the telemetry show the edit
// at the playhead as soon as the drag ends.
#include "driver/ViewerDriver.h"
#include "model/EditSegment.h"
#include "model/EventSidecarStore.h"
#include "sample/SampleFootage.h"
#include "support/QtPrinters.h"
#include "support/WindowWait.h"
#include "ui/common/VideoView.h"
#include "ui/timeline/DrivenEvent.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/CameraStripView.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/VideoSink.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace viewer_trim_drag_end_test
{

namespace
{

using window_test::waitUntil;

using drivenevent::drivenSegment;

struct Case {
    const char *name;
    double playhead; // timeline seconds before the drag
    bool trimMode;
    // The named element dragged: a trim handle at its centre, or a segment's block at its
    // leading edge (the cut before it, dragged on the track).
    const char *element;
    double dx; // points
    // An element the drag leaves where it was (none: not checked).
    const char *still = nullptr;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// 20 s of three cameras at 10 fps with telemetry. The edit: Front 0-2 s, Rear 2-8 s at half speed
// (timeline 2-14 s), Left Pillar from 8 s to the end (timeline 14-26 s).
class ViewerTrimDragEnd : public ::testing::TestWithParam<Case>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 20;
        spec.fps = 10;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back"), QStringLiteral("left_pillar")};
        folder = sample::writeEvent(dir.filePath(QStringLiteral("SavedClips")), spec);
        ASSERT_FALSE(folder.isEmpty());
        EventSidecarStore store;
        ASSERT_TRUE(
            store.saveEditSegments(folder, {drivenSegment(0, 2, "Front"), drivenSegment(2, 8, "Rear", 0.5f),
                                            drivenSegment(8, std::nullopt, "Left Pillar")}));
        QString error;
        viewer = vpdrive::DrivenViewer::open(folder, {}, QSize(1280, 800), &error);
        ASSERT_TRUE(viewer) << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return std::fabs(vm().duration().seconds() - 26) < 0.01; }, 60000));
        ASSERT_TRUE(waitUntil([&] { return !vm().telemetryTrack().empty(); }, 60000));
    }
    void TearDown() override { viewer.reset(); }

    ViewerView &view() { return *viewer->window().view(); }
    ViewerViewModel &vm() { return view().viewModel(); }
    vpdrive::ViewerDriver &drive() { return viewer->driver(); }
    QRectF at(const QString &name)
    {
        const std::optional<QRectF> r = drive().element(name);
        EXPECT_TRUE(r) << "no element " << name.toStdString();
        return r.value_or(QRectF());
    }
    // The source time of the picture in the main view.
    double shownSource()
    {
        VideoSink *sink = view().mainVideoView()->sink();
        const MediaTime t = sink ? sink->latestSourceTime() : MediaTime();
        return t.isNumeric() ? t.seconds() : -1000;
    }
    QString selectedTile()
    {
        for (const cameragrid::Tile &tile : view().cameraStrip()->tiles())
            if (tile.active)
                return tile.label;
        return {};
    }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<vpdrive::DrivenViewer> viewer;
};

} // namespace

TEST_P(ViewerTrimDragEnd, ThePictureFollowsTheEditAtThePlayhead)
{
    const Case c = GetParam();
    vm().seek(MediaTime::fromSeconds(c.playhead, 600));
    ASSERT_TRUE(waitUntil(
        [&] { return std::fabs(shownSource() - vm().sourceTime(vm().currentTime()).seconds()) < 0.101; },
        60000));
    if (c.trimMode)
        drive().click(at(QStringLiteral("controlBar.trim")).center());
    ASSERT_EQ(view().isTrimModeEnabled(), c.trimMode);
    const std::vector<EditSegment> before = vm().editSegments();

    // The pointer comes over the track to what it drags (the hover shows the frame under it),
    // presses, moves in small steps and lets go.
    const QString name = QString::fromLatin1(c.element);
    const QRectF element = at(name);
    const QPointF from = name.endsWith(QStringLiteral("Handle"))
                             ? element.center()
                             : QPointF(element.left(), element.center().y());
    const QRectF track = at(QStringLiteral("timeline.track"));
    drive().move(QPointF(track.left() + 40, track.center().y()));
    drive().move(from);
    drive().wait(300);
    drive().press(from);
    for (int i = 1; i <= 10; ++i)
        drive().move(from + QPointF(c.dx * i / 10, 0));
    EXPECT_NEAR(vm().currentTime().seconds(), c.playhead, 0.001) << "during the drag";
    drive().release(from + QPointF(c.dx, 0));
    drive().wait(50);
    ASSERT_NE(vm().editSegments(), before) << "the drag changed nothing";

    // The playhead stays (within the edit); what is shown follows the edit there. At the end of
    // the edit that is the last segment's end.
    const double playhead = std::min(c.playhead, vm().duration().seconds());
    EXPECT_NEAR(vm().currentTime().seconds(), playhead, 0.001);
    const double source = EditSegment::sourceSeconds(std::min(playhead, vm().duration().seconds() - 1e-6),
                                                     vm().editSegments(), vm().sourceDuration());
    const QString camera = vm().editSegments()[size_t(vm().segmentIndex(vm().currentTime()))].cameraLabel;
    EXPECT_EQ(vm().activeCameraLabel(), camera);
    EXPECT_EQ(selectedTile(), camera);
    EXPECT_EQ(view().overlayView()->state().cameraLabel, camera);
    ASSERT_TRUE(vm().currentTelemetry());
    EXPECT_NEAR(vm().currentTelemetry()->time.seconds(), source, 0.051);
    EXPECT_TRUE(waitUntil([&] { return std::fabs(shownSource() - source) < 0.101; }))
        << "shown " << shownSource() << " s of " << view().mainVideoView()->sink() << ", expected " << source;
    // A while later nothing has moved.
    drive().wait(300);
    EXPECT_NEAR(vm().currentTime().seconds(), playhead, 0.001);
    EXPECT_NEAR(shownSource(), source, 0.101);
}

INSTANTIATE_TEST_SUITE_P(
    Handles, ViewerTrimDragEnd,
    ::testing::Values(
        // The cut from the slowed Rear to Left Pillar pulled earlier, the playhead in Rear.
        Case{"RearToLeftPillarCut", 5.0, true, "timeline.segment.1.trailingHandle", -100},
        // The same cut pulled later by its other handle.
        Case{"LeftPillarLeadingHandle", 5.0, true, "timeline.segment.2.leadingHandle", 60},
        // The same cut dragged on the track, trim mode off.
        Case{"CutOnTheTrack", 5.0, false, "timeline.segment.2", -100},
        // The end of the edit pulled in, the playhead in the last segment.
        Case{"EndOfTheEdit", 20.0, true, "timeline.segment.2.trailingHandle", -100},
        // The end of the edit pulled in before the playhead: the playhead stays at the new end.
        Case{"EndBeforeThePlayhead", 25.0, true, "timeline.segment.2.trailingHandle", -200},
        // The head of the edit pushed later, the playhead in the last segment.
        Case{"HeadOfTheEdit", 20.0, true, "timeline.segment.0.leadingHandle", 30}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

using ViewerTrimDragScale = ViewerTrimDragEnd;

// The end of the edit pulled 166 points in, step by step: at every step the dragged handle is
// drawn under the pointer and the rest of the strip stays where it was at the press (its scale is
// kept while the edit's length changes); the strip takes the new length's scale when the drag ends.
TEST_F(ViewerTrimDragScale, TheEndHandleStaysUnderThePointer)
{
    drive().click(at(QStringLiteral("controlBar.trim")).center());
    ASSERT_TRUE(view().isTrimModeEnabled());
    const QString endHandle = QStringLiteral("timeline.segment.2.trailingHandle");
    const QString cutHandle = QStringLiteral("timeline.segment.1.trailingHandle");
    const QRectF handle = at(endHandle);
    const QRectF cut = at(cutHandle);
    const QPointF from = handle.center();
    drive().move(from);
    drive().press(from);
    constexpr double kDx = -166;
    for (int i = 1; i <= 10; ++i) {
        const QPointF pointer = from + QPointF(kDx * i / 10, 0);
        drive().move(pointer);
        EXPECT_NEAR(at(endHandle).center().x(), pointer.x(), 2.0) << "step " << i;
        EXPECT_NEAR(at(cutHandle).center().x(), cut.center().x(), 0.5) << "step " << i;
    }
    drive().release(from + QPointF(kDx, 0));
    // 166 of the track's points stand for 166 / width of the 26 s it showed at the press.
    const double width = at(QStringLiteral("timeline.track")).width();
    EXPECT_NEAR(vm().duration().seconds(), 26 + kDx / width * 26, 0.15);
    EXPECT_NEAR(at(endHandle).right(), handle.right(), 1.0) << "the strip shows the whole edit again";
}

using ViewerTrimHandleFollows = ViewerTrimDragEnd;

// Every trim handle, pulled either way in small steps: at each step the dragged handle is drawn
// under the pointer, whichever segment's speed the pointer passes over (the Rear segment plays at
// half speed) and also at the head of the edit, whose trim shortens the timeline from its start.
TEST_P(ViewerTrimHandleFollows, TheHandleStaysUnderThePointer)
{
    const Case c = GetParam();
    vm().seek(MediaTime::fromSeconds(c.playhead, 600));
    drive().click(at(QStringLiteral("controlBar.trim")).center());
    ASSERT_TRUE(view().isTrimModeEnabled());
    const std::vector<EditSegment> before = vm().editSegments();
    const QString name = QString::fromLatin1(c.element);
    const QPointF from = at(name).center();
    const QString still = QString::fromLatin1(c.still ? c.still : "");
    const double stillX = c.still ? at(still).center().x() : 0;
    drive().move(from);
    drive().press(from);
    for (int i = 1; i <= 10; ++i) {
        const QPointF pointer = from + QPointF(c.dx * i / 10, 0);
        drive().move(pointer);
        EXPECT_NEAR(at(name).center().x(), pointer.x(), 2.0) << "step " << i;
        if (c.still) {
            EXPECT_NEAR(at(still).center().x(), stillX, 1.0) << "step " << i;
        }
    }
    drive().release(from + QPointF(c.dx, 0));
    EXPECT_NE(vm().editSegments(), before) << "the drag changed nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Handles, ViewerTrimHandleFollows,
    ::testing::Values(
        Case{"HeadPulledIn", 20.0, true, "timeline.segment.0.leadingHandle", 60,
             "timeline.segment.1.leadingHandle"},
        Case{"FrontEndIntoTheSlowRear", 20.0, true, "timeline.segment.0.trailingHandle", 80},
        Case{"RearStartIntoTheSlowRear", 20.0, true, "timeline.segment.1.leadingHandle", 80},
        Case{"RearStartBackIntoFront", 20.0, true, "timeline.segment.1.leadingHandle", -40},
        Case{"RearEndIntoLeftPillar", 5.0, true, "timeline.segment.1.trailingHandle", 120},
        Case{"LeftPillarStartIntoLeftPillar", 5.0, true, "timeline.segment.2.leadingHandle", 120},
        Case{"LeftPillarStartBackIntoRear", 5.0, true, "timeline.segment.2.leadingHandle", -120},
        Case{"EndPulledIn", 5.0, true, "timeline.segment.2.trailingHandle", -166,
             "timeline.segment.2.leadingHandle"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace viewer_trim_drag_end_test
