// The viewer's mini-map as shown: the camera glides (first to the car in 3 s, then after every
// sample), the map is drawn again only while it moves, and the address falls back to the
// event's record, read off the GUI thread.
#include "ui/viewer/ViewerMiniMap.h"
#include "platform/AppPools.h"
#include "platform/Scheduler.h"
#include "platform/map/ReverseGeocoder.h"
#include "viewer/MiniMapModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <cmath>

namespace viewer_mini_map_test
{

namespace
{

class AnsweringGeocoder : public ReverseGeocoder
{
  public:
    void reverseGeocode(const GeoCoordinate &, Completion completion) override
    {
        ++requests;
        completion(Answer{false, {Placemark{QStringLiteral("Elm St"), QStringLiteral("Shelbyville")}}});
    }
    int requests = 0;
};

TelemetrySample at(double lat, double lon, double heading, double speed = 50)
{
    TelemetrySample s;
    s.latitude = lat;
    s.longitude = lon;
    s.heading = heading;
    s.speedKMH = speed;
    return s;
}

EventMetadata eventAt(double lat, double lon)
{
    EventMetadata m;
    m.latitude = lat;
    m.longitude = lon;
    m.street = QStringLiteral("Main St");
    m.city = QStringLiteral("Springfield");
    return m;
}

} // namespace

TEST(ViewerMiniMap, GlidesToTheCarThenFollowsItAndRestsIdle)
{
    ManualScheduler time;
    auto owned = std::make_unique<AnsweringGeocoder>();
    AnsweringGeocoder &geocoder = *owned;
    ViewerMiniMap map(time, AppPools::current().general(), std::move(owned));
    const std::vector<TelemetrySample> drive = {at(37.0, -122.0, 35), at(37.001, -122.0, 10),
                                                at(37.002, -122.0, 20), at(37.003, -122.0, 90)};
    map.setTelemetry(drive);
    map.setEventMetadata(eventAt(36.9, -121.9));
    // Shown with the first sample at the playhead: that is no change; the map looks at the
    // event's position from 1500 m, turned the way the car heads, and nothing moves.
    map.shown(drive[0]);
    auto camera = [&] { return *map.model().cameraAt(time.nowSeconds()); };
    EXPECT_DOUBLE_EQ(camera().distance, 1500);
    EXPECT_DOUBLE_EQ(camera().centre.latitude, 36.9);
    EXPECT_DOUBLE_EQ(camera().heading, 35);
    EXPECT_FALSE(map.isAnimating());
    EXPECT_FALSE(map.frameTimerRunning());
    map.sampleChanged(drive[0]);
    EXPECT_FALSE(map.model().mapInitialized());
    EXPECT_EQ(map.street(), "Main St"); // the event's record until the geocoder answers

    // The next sample: a 3-second eased zoom to 750 m over the car, drawn on the frame timer.
    map.sampleChanged(drive[1]);
    EXPECT_TRUE(map.isAnimating());
    EXPECT_TRUE(map.frameTimerRunning());
    const QImage start = map.image(1.0);
    time.advance(0.5);
    const double early = camera().distance;
    const QImage moving = map.image(1.0);
    EXPECT_NE(start, moving);
    time.advance(1.0);
    EXPECT_NEAR(camera().distance, 1125, 1e-6); // half way, eased
    EXPECT_LT(camera().distance, early);
    // Samples during the zoom move nothing.
    map.sampleChanged(drive[2]);
    EXPECT_NEAR(camera().distance, 1125, 1e-6);
    time.advance(1.5);
    EXPECT_DOUBLE_EQ(camera().distance, 750);
    EXPECT_DOUBLE_EQ(camera().centre.latitude, 37.001);
    EXPECT_DOUBLE_EQ(camera().heading, 10);
    EXPECT_FALSE(map.isAnimating());
    map.tick();
    EXPECT_FALSE(map.frameTimerRunning());
    // The zoom's end looked the position up.
    EXPECT_EQ(geocoder.requests, 1);
    EXPECT_EQ(map.street(), "Elm St");
    EXPECT_EQ(map.city(), "Shelbyville");
    // At rest the picture is not drawn again.
    const QImage rest = map.image(1.0);
    EXPECT_EQ(rest.cacheKey(), map.image(1.0).cacheKey());

    // Afterwards every new sample glides there in 0.05 s.
    map.sampleChanged(drive[3]);
    EXPECT_TRUE(map.isAnimating());
    time.advance(0.025);
    EXPECT_NEAR(camera().heading, 50, 1e-6);
    time.advance(0.03);
    EXPECT_DOUBLE_EQ(camera().heading, 90);
    EXPECT_DOUBLE_EQ(camera().centre.latitude, 37.003);
    map.tick();
    EXPECT_FALSE(map.frameTimerRunning());
}

TEST(ViewerMiniMap, EventRecordReadOnAWorker)
{
    QTemporaryDir dir;
    QFile json(dir.filePath("event.json"));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(
        R"({"timestamp":"2024-05-01T09:00:00","city":"Springfield","street":"Main St",)"
        R"("est_lat":"37.5","est_lon":"-122.25","reason":"sentry_aware_object_detection","camera":"0"})");
    json.close();

    ManualScheduler time;
    ViewerMiniMap map(time, AppPools::current().general());
    // Shown before the record arrives: the camera comes when it does.
    map.shown(std::nullopt);
    EXPECT_FALSE(map.model().mapPosition());
    map.readEventMetadata(dir.path());
    QElapsedTimer waited;
    waited.start();
    while (!map.street() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    EXPECT_EQ(map.street(), "Main St");
    EXPECT_EQ(map.city(), "Springfield");
    ASSERT_TRUE(map.model().mapPosition());
    EXPECT_DOUBLE_EQ(map.model().mapPosition()->camera.centre.latitude, 37.5);
    EXPECT_DOUBLE_EQ(map.model().mapPosition()->camera.distance, 1500);
    // A record the owner hands over wins over a folder read still on its way.
    map.readEventMetadata(dir.path());
    map.setEventMetadata(std::nullopt);
    QElapsedTimer again;
    again.start();
    while (again.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    EXPECT_FALSE(map.street());
}

TEST(ViewerMiniMap, FollowingTheCarDrawsTheRouteOnce)
{
    ManualScheduler time;
    ViewerMiniMap map(time, AppPools::current().general());
    std::vector<TelemetrySample> drive;
    for (int i = 0; i < 3000; ++i)
        drive.push_back(at(37.0 + i * 0.000004, -122.0 + std::sin(i / 500.0) * 0.002, i % 360));
    map.setTelemetry(drive);
    map.setEventMetadata(eventAt(37.0, -122.0));
    map.shown(drive[0]);
    map.image(1.0);
    time.advance(0.1);
    // The window hands the same list again with every new sample at the playhead; the camera
    // glides after each one.
    for (size_t i = 1; i < 300; ++i) {
        map.setTelemetry(drive);
        map.sampleChanged(drive[i]);
        time.advance(i == 1 ? 3.0 : 0.05);
        map.image(1.0);
    }
    EXPECT_LE(map.routeRenderCount(), 3); // the first view, the end of the zoom, one move on
    const int before = map.routeRenderCount();
    // Another load of the event is another route.
    std::vector<TelemetrySample> reloaded;
    for (const TelemetrySample &s : drive)
        reloaded.push_back(at(s.latitude, s.longitude, s.heading));
    map.setTelemetry(reloaded);
    map.image(1.0);
    EXPECT_EQ(map.routeRenderCount(), before + 1);
}

TEST(ViewerMiniMap, AMapDrawnOnAWorkerShowsTheSamePicture)
{
    std::vector<TelemetrySample> drive;
    for (int i = 0; i < 400; ++i)
        drive.push_back(at(37.0 + i * 0.00002, -122.0 + std::sin(i / 50.0) * 0.001, i % 360));
    ManualScheduler time;
    ViewerMiniMap inPlace(time, AppPools::current().general());
    ViewerMiniMap worker(time, AppPools::current().general());
    worker.setDrawsOnWorker(true);
    for (ViewerMiniMap *map : {&inPlace, &worker}) {
        map->setTiles({});
        map->setTelemetry(drive);
        map->setEventMetadata(eventAt(37.0, -122.0));
        map->shown(drive[0]);
        map->sampleChanged(drive[1]);
    }
    auto settled = [&] {
        QElapsedTimer waited;
        waited.start();
        while ((worker.image(2.0).isNull() || worker.mapInFlight()) && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return worker.image(2.0);
    };
    // Nothing drawn yet: no picture rather than a wait.
    EXPECT_TRUE(worker.image(2.0).isNull());
    inPlace.image(2.0); // the same first view: the route layers start alike
    time.advance(1.0);  // half way through the first zoom
    EXPECT_EQ(settled(), inPlace.image(2.0));
    time.advance(3.0);
    EXPECT_EQ(settled(), inPlace.image(2.0));
    // The car moves on: the camera follows, the picture is the same as drawn in place.
    for (size_t i = 2; i < 6; ++i) {
        inPlace.sampleChanged(drive[i * 20]);
        worker.sampleChanged(drive[i * 20]);
        time.advance(0.05);
    }
    EXPECT_EQ(settled(), inPlace.image(2.0));
}

TEST(ViewerMiniMap, AMapDestroyedWhileItsEventRecordIsReadGetsNoCall)
{
    QTemporaryDir dir;
    QFile json(dir.filePath("event.json"));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(
        R"({"timestamp":"2024-05-01T09:00:00","city":"Springfield","est_lat":"37.5","est_lon":"-122.25"})");
    json.close();
    ManualScheduler time;
    int changes = 0;
    {
        auto map = std::make_unique<ViewerMiniMap>(time, AppPools::current().general());
        QObject::connect(map.get(), &ViewerMiniMap::changed, [&changes] { ++changes; });
        map->readEventMetadata(dir.path());
    } // destroyed while the record is read or its result queued
    AppPools::current().general().waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
}

} // namespace viewer_mini_map_test
