#pragma once

// A generated event opened in the real viewer window and driven as a user drives it (the same
// driver as vp-drive): a one-minute event of two cameras, 60 s of small footage at 5 fps.

#include "driver/ViewerDriver.h"
#include "model/EditSegment.h"
#include "model/EventSidecarStore.h"
#include "sample/SampleFootage.h"
#include "support/WindowWait.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace drivenevent
{

// The event's folder (empty on failure): `seconds` of footage in its one minute.
inline QString writeDrivenEvent(const QTemporaryDir &dir, double seconds = 60)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = seconds;
    spec.fps = 5;
    spec.size = QSize(160, 120);
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
    spec.telemetry = false;
    return sample::writeEvent(dir.filePath(QStringLiteral("SavedClips")), spec);
}

// An ordinary segment of the front camera (or another) from `start` to `end` source seconds,
// played at `speed`.
inline EditSegment drivenSegment(double start, std::optional<double> end, const QString &camera = "Front",
                                 float speed = 1.0f)
{
    EditSegment s;
    s.id = QUuid::createUuid();
    s.startTime = MediaTime::fromSeconds(start, 600);
    if (end)
        s.endTime = MediaTime::fromSeconds(*end, 600);
    s.cameraLabel = camera;
    s.speed = speed;
    return s;
}

class DrivenEventTest : public ::testing::Test
{
  public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = writeDrivenEvent(dir);
        ASSERT_FALSE(folder.isEmpty());
    }
    void TearDown() override { viewer.reset(); }
    // A new event in a folder of its own (the one driven before is closed first).
    void freshEvent()
    {
        viewer.reset();
        more.push_back(std::make_unique<QTemporaryDir>());
        folder = writeDrivenEvent(*more.back());
        ASSERT_FALSE(folder.isEmpty());
    }

    // Stores an edit for the event before it opens, as an earlier session would have.
    void storeEdit(const std::vector<EditSegment> &segments)
    {
        EventSidecarStore store;
        ASSERT_TRUE(store.saveEditSegments(folder, segments));
    }
    vpdrive::ViewerDriver &open(QSize size = QSize(1280, 800))
    {
        QString error;
        viewer = vpdrive::DrivenViewer::open(folder, {}, size, &error);
        EXPECT_TRUE(viewer) << error.toStdString();
        if (!viewer)
            throw std::runtime_error("the event did not open");
        window_test::waitUntil([&] { return view().viewModel().duration().seconds() > 0; }, 60000);
        return viewer->driver();
    }
    vpdrive::ViewerDriver &drive() { return viewer->driver(); }
    ViewerView &view() { return *viewer->window().view(); }
    ViewerViewModel &vm() { return view().viewModel(); }
    EditTimeline &timeline() { return *view().editTimeline(); }
    // A named element's rectangle in window points (the test fails without it).
    QRectF at(const QString &name)
    {
        const std::optional<QRectF> r = drive().element(name);
        EXPECT_TRUE(r) << "no element " << name.toStdString();
        return r.value_or(QRectF());
    }
    double durationSeconds() { return vm().duration().seconds(); }
    // The track's width in points: the scale of every drag on it.
    double trackWidth() { return at(QStringLiteral("timeline.track")).width(); }
    void trimMode(bool on)
    {
        if (view().isTrimModeEnabled() != on)
            drive().click(at(QStringLiteral("controlBar.trim")).center());
        ASSERT_EQ(view().isTrimModeEnabled(), on);
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<QTemporaryDir>> more;
    QString folder;
    std::unique_ptr<vpdrive::DrivenViewer> viewer;
};

} // namespace drivenevent
