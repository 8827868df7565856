// The addresses along an export's routes, looked up beside the export.
#include "platform/map/RouteAddressLookup.h"
#include "platform/map/ReverseGeocoder.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <mutex>

namespace route_address_lookup_test
{

namespace
{
constexpr double kMetresPerDegree = 6371008.8 * M_PI / 180.0;

// A drive north at `metresPerStep`, one position per step.
std::vector<GeoCoordinate> drive(int steps, double metresPerStep, double fromMetres = 0)
{
    std::vector<GeoCoordinate> route;
    for (int i = 0; i < steps; ++i)
        route.push_back({48 + (fromMetres + i * metresPerStep) / kMetresPerDegree, 11});
    return route;
}

// Answers "Street N" for the N-th request on the asking thread's next event-loop turn, as the
// address service does; counts what it was asked.
class CountingGeocoder : public ReverseGeocoder
{
  public:
    void reverseGeocode(const GeoCoordinate &position, Completion completion) override
    {
        int n = 0;
        {
            std::lock_guard lock(m_mutex);
            asked.push_back(position);
            n = int(asked.size());
        }
        Answer answer;
        answer.placemarks.push_back({QStringLiteral("Street %1").arg(n), QStringLiteral("Town")});
        QTimer::singleShot(0, [completion, answer] { completion(answer); });
    }
    std::vector<GeoCoordinate> positions()
    {
        std::lock_guard lock(m_mutex);
        return asked;
    }

  private:
    std::mutex m_mutex; // guards `asked`
    std::vector<GeoCoordinate> asked;
};

// Never answers, as a service that has gone away.
struct SilentGeocoder : ReverseGeocoder {
    std::atomic<int> calls{0};
    void reverseGeocode(const GeoCoordinate &, Completion) override { ++calls; }
};
} // namespace

// 60 s of a drive at 28 m/s with a map every 0.5 s: 120 steps, 14 m apart. A street is asked for
// every 75 m (every sixth step), where every third step asked before.
TEST(RouteAddressLookup, AsksOnlyWhereTheStreetMayHaveChanged)
{
    auto geocoder = std::make_shared<CountingGeocoder>();
    RouteAddressLookup::Options options;
    options.routes = {drive(120, 14)};
    options.geocoder = geocoder;
    RouteAddressLookup lookup(options);
    EXPECT_EQ(lookup.addressAt(0, 0), QString("Street 1\nTown"));
    EXPECT_EQ(lookup.addressAt(0, 5), QString("Street 1\nTown")); // 70 m on
    EXPECT_EQ(lookup.addressAt(0, 6), QString("Street 2\nTown")); // 84 m on
    EXPECT_EQ(lookup.addressAt(0, 119), QString("Street 20\nTown"));
    EXPECT_EQ(lookup.requests(), 20);
    EXPECT_EQ(geocoder->positions().size(), 20u);
    EXPECT_FALSE(lookup.addressAt(1, 0)); // no such route
    EXPECT_FALSE(lookup.addressAt(0, 120));
}

// A second route (a reel's next clip) starts without an address and takes the answers held for
// places it passes again.
TEST(RouteAddressLookup, RoutesStartAfreshAndReuseHeldAnswers)
{
    auto geocoder = std::make_shared<CountingGeocoder>();
    RouteAddressLookup::Options options;
    options.routes = {drive(10, 20), drive(4, 20, 5), {}};
    options.geocoder = geocoder;
    RouteAddressLookup lookup(options);
    // 0 m, 80 m, 160 m asked.
    EXPECT_EQ(lookup.addressAt(0, 9), QString("Street 3\nTown"));
    // The second route starts 5 m from the first answer, takes it and keeps it to 65 m.
    EXPECT_EQ(lookup.addressAt(1, 0), QString("Street 1\nTown"));
    EXPECT_EQ(lookup.addressAt(1, 3), QString("Street 1\nTown")); // 65 m on, kept
    EXPECT_EQ(lookup.requests(), 3);
    EXPECT_FALSE(lookup.addressAt(2, 0));
}

// A service that lets one request time out is not asked again in the run: the steps after it
// settle at once, in this route and the next.
TEST(RouteAddressLookup, AfterATimeoutNothingMoreIsAsked)
{
    auto geocoder = std::make_shared<SilentGeocoder>();
    RouteAddressLookup::Options options;
    options.routes = {drive(40, 14), drive(40, 14, 5000)};
    options.geocoder = geocoder;
    options.timeoutMs = 50;
    RouteAddressLookup lookup(options);
    EXPECT_FALSE(lookup.addressAt(1, 39));
    EXPECT_EQ(geocoder->calls, 1);
    EXPECT_EQ(lookup.requests(), 1);
    EXPECT_TRUE(lookup.gaveUp());
}

// A cancelled export neither waits for an answer nor asks again; its waits end.
TEST(RouteAddressLookup, CancelEndsTheWaits)
{
    auto geocoder = std::make_shared<SilentGeocoder>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    RouteAddressLookup::Options options;
    options.routes = {drive(40, 100)};
    options.geocoder = geocoder;
    options.timeoutMs = 600000;
    options.cancel = cancel;
    RouteAddressLookup lookup(options);
    while (geocoder->calls == 0)
        QThread::yieldCurrentThread();
    cancel->store(true);
    EXPECT_FALSE(lookup.addressAt(0, 0));
    EXPECT_FALSE(lookup.addressAt(0, 39));
    EXPECT_EQ(geocoder->calls, 1);
}

// An export's frames wait for their addresses only within their share of its time: past it, a
// step whose answer has not come shows the last address found, and the lookup goes on.
TEST(RouteAddressLookup, WaitsStayWithinTheirShareOfTheTime)
{
    // Answers the first request, then none.
    struct FirstOnlyGeocoder : ReverseGeocoder {
        std::atomic<int> calls{0};
        void reverseGeocode(const GeoCoordinate &, Completion done) override
        {
            if (++calls == 1)
                done(Answer{false, {{QStringLiteral("Street 1"), QStringLiteral("Town")}}});
        }
    };
    auto geocoder = std::make_shared<FirstOnlyGeocoder>();
    // Virtual time: every reading is 100 ms after the one before.
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    RouteAddressLookup::Options options;
    options.routes = {drive(10, 100)};
    options.geocoder = geocoder;
    options.timeoutMs = 600000;
    options.waitShare = 0.05;
    options.clockMs = [now] { return double(now->fetch_add(100) + 100); };
    RouteAddressLookup lookup(options);
    EXPECT_EQ(lookup.addressAt(0, 0), QString("Street 1\nTown"));
    EXPECT_EQ(lookup.addressAt(0, 1), QString("Street 1\nTown")); // given up waiting
    const double waited = lookup.waitedMs();
    const double elapsed = double(now->load());
    EXPECT_GE(waited, RouteAddressLookup::kWaitGraceMs);
    EXPECT_LE(waited, 0.05 * elapsed + RouteAddressLookup::kWaitGraceMs + 100);
    EXPECT_EQ(geocoder->calls, 2);
    EXPECT_FALSE(lookup.gaveUp());
}

} // namespace route_address_lookup_test
