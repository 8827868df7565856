// Receivers destroyed while their worker's result is on its way: the result is dropped, never
// delivered to the destroyed object, for each kind of viewer object that hands work to a worker.
#include "ViewerTestBed.h"

#include "sample/SampleFootage.h"

#include "platform/AppPools.h"
#include "viewer/AnglePickerViewModel.h"
#include "viewer/CameraRig.h"
#include "viewer/SegmentThumbnails.h"
#include "viewer/ViewerSources.h"

#include <QThreadPool>

#include <atomic>
#include <functional>

namespace worker_hand_back_test
{

using namespace fx;

namespace
{

// A gate the workers wait at, so the receiver can be destroyed while their work is running.
struct WorkerGate {
    std::atomic<bool> open{false};
    std::atomic<int> waiting{0};
    void pass()
    {
        ++waiting;
        while (!open.load())
            QThread::msleep(1);
    }
};

class WorkerHandBack : public ViewerTestBed
{
  protected:
    CameraPlayerFactory fakePlayers()
    {
        return [this](const QString &, std::shared_ptr<const CompositionLayout> layout) {
            return std::unique_ptr<ICameraPlayer>(
                std::make_unique<FakeCameraPlayer>(&clock, layout, FakeCameraPlayer::Options{}));
        };
    }
    static bool waitFor(const std::function<bool()> &done)
    {
        for (int i = 0; i < 60000 && !done(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return done();
    }
};

// A small real front camera file (one 2 s minute, 160x120) in its own event folder.
std::shared_ptr<const CompositionLayout> handBackFrontFootage(const QString &parent)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 2), QTime(8, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front"};
    spec.telemetry = false;
    const QString event = sample::writeEvent(parent + "/handback", spec);
    if (event.isEmpty())
        return nullptr;
    const ViewerSources sources = ViewerSources::read(event, AppPools::current().general());
    const auto it = sources.compositions.find("Front");
    return it == sources.compositions.end() ? nullptr : it->second;
}

// Whether a receiver that stays alive gets the picture of that footage.
bool thumbnailDelivers(const std::shared_ptr<const CompositionLayout> &footage)
{
    SegmentThumbnails thumbnails(AppPools::current().general());
    int ready = 0;
    QObject::connect(&thumbnails, &SegmentThumbnails::thumbnailReady, [&ready] { ++ready; });
    EditSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = MediaTime::zero();
    segment.cameraLabel = "Front";
    thumbnails.request(segment, footage);
    for (int i = 0; i < 60000 && ready == 0; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return ready == 1 && thumbnails.cached(segment).has_value();
}

} // namespace

TEST_F(WorkerHandBack, AReceiverDestroyedWhileItsWorkerRunsGetsNoCall)
{
    struct Case {
        const char *name;
        // Starts the work (held at the gate where the site lets a test hold it) and returns the
        // receiver; `delivered` counts results that reach a receiver.
        std::function<std::unique_ptr<QObject>(WorkerGate &gate, std::atomic<int> &delivered)> start;
    };
    const ViewerSources s = sources({"Front", "Rear"}, 1);
    const std::shared_ptr<const CompositionLayout> frontFootage = handBackFrontFootage(root.path());
    ASSERT_TRUE(frontFootage);
    ASSERT_TRUE(thumbnailDelivers(frontFootage)) << "the footage makes a picture for a living receiver";
    const Case cases[] = {
        {"camera rig frame index",
         [&](WorkerGate &gate, std::atomic<int> &delivered) -> std::unique_ptr<QObject> {
             auto rig = std::make_unique<CameraRig>(fakePlayers(), AppPools::current().general());
             rig->setFrameIndexBuilder([&gate](const QString &, const CameraSources &,
                                               const MinuteDurations &, const FrameSampleWindow &) {
                 gate.pass();
                 return std::vector<MediaTime>{t(0), t(1.0 / 30)};
             });
             rig->build(s.compositions);
             settle();
             QObject::connect(rig.get(), &CameraRig::frameIndexReady, [&delivered] { ++delivered; });
             rig->requestFrameSampleIndex("Front", t(0));
             EXPECT_TRUE(rig->isIndexBuilding("Front"));
             EXPECT_TRUE(waitFor([&] { return gate.waiting.load() == 1; }));
             return rig;
         }},
        {"angle picker sample index",
         [&](WorkerGate &gate, std::atomic<int> &delivered) -> std::unique_ptr<QObject> {
             auto picker = std::make_unique<AnglePickerViewModel>(
                 s.cameraSources, s.minuteDurations, "Front", MediaTime::zero(), 30.0f, fakePlayers(),
                 [&gate](const QString &, const CameraSources &, const MinuteDurations &,
                         const FrameSampleWindow &) {
                     gate.pass();
                     return std::vector<MediaTime>{t(0)};
                 },
                 AppPools::current().general());
             EXPECT_TRUE(waitFor([&] { return picker->player() != nullptr; }));
             EXPECT_TRUE(waitFor([&] { return gate.waiting.load() == 1; }));
             Q_UNUSED(delivered); // nothing to observe but the absence of a call: the sanitizer build
             return picker;
         }},
        {"angle picker load",
         [&](WorkerGate &, std::atomic<int> &delivered) -> std::unique_ptr<QObject> {
             auto picker = std::make_unique<AnglePickerViewModel>(
                 s.cameraSources, s.minuteDurations, "Front", MediaTime::zero(), 30.0f,
                 [this, &delivered](const QString &label, std::shared_ptr<const CompositionLayout> l) {
                     ++delivered; // a player is made only when the load comes back
                     return fakePlayers()(label, l);
                 },
                 nullptr, AppPools::current().general());
             return picker;
         }},
        {"segment thumbnail",
         [&](WorkerGate &, std::atomic<int> &delivered) -> std::unique_ptr<QObject> {
             // Real footage: a picture is made, so only the guard keeps it from the receiver.
             auto thumbnails = std::make_unique<SegmentThumbnails>(AppPools::current().general());
             QObject::connect(thumbnails.get(), &SegmentThumbnails::thumbnailReady,
                              [&delivered] { ++delivered; });
             const EditSegment segment = seg(0, std::nullopt);
             thumbnails->request(segment, frontFootage);
             EXPECT_TRUE(thumbnails->isInFlight(segment));
             return thumbnails;
         }},
        {"viewer sources",
         [&](WorkerGate &, std::atomic<int> &delivered) -> std::unique_ptr<QObject> {
             auto receiver = std::make_unique<QObject>();
             ViewerSources::readAsync(folder, AppPools::current().general(), receiver.get(),
                                      [&delivered](ViewerSources) { ++delivered; });
             return receiver;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkerGate gate;
        std::atomic<int> delivered{0};
        std::unique_ptr<QObject> receiver = c.start(gate, delivered);
        ASSERT_TRUE(receiver);
        receiver.reset(); // its worker is still running, or its result already queued
        gate.open = true;
        AppPools::current().general().waitForDone();
        settle();
        EXPECT_EQ(delivered.load(), 0);
    }
}

} // namespace worker_hand_back_test
