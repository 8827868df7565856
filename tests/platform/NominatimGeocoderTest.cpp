/*
 * Runs NominatimGeocoder against a local MapTestServer that answers like the reverse-geocoding
 * service, with a disk cache in a temporary directory. The tests check that JSON fields become
 * street and locality, and that the answer reaches the callback on the asking thread. Two
 * geocoders sharing the server and cache directory must send a burst no faster than one request a
 * second, and a nearby position must be answered from the cache. Broken or offline services must
 * fail or return nothing without waiting. The last test calls the parser and the key and URL
 * helpers directly.
 */
#include "platform/map/NominatimGeocoder.h"
#include "platform/map/MapDiskCache.h"
#include "support/MapTestServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace nominatim_geocoder_test
{

namespace
{
// Answers like the public service: a road and a town for any position, an error far north.
MapTestServer::Reply answer(const MapTestServer::Request &request)
{
    MapTestServer::Reply reply;
    // request.path holds the path with its query. The latitude is copied into the road name, so
    // each answer shows which request it came from.
    const QUrlQuery query(QUrl(QString::fromLatin1(request.path)).query());
    const double lat = query.queryItemValue(QStringLiteral("lat")).toDouble();
    reply.headers = {{"Content-Type", "application/json"}};
    // Latitudes above 80 get the service's error body instead of an address.
    if (lat > 80)
        reply.body = R"({"error":"Unable to geocode"})";
    else
        reply.body =
            QStringLiteral(
                R"({"place_id":1,"address":{"house_number":"5","road":"Road %1","town":"Townsville","county":"C"}})")
                .arg(query.queryItemValue(QStringLiteral("lat")))
                .toUtf8();
    return reply;
}

NominatimGeocoder::Options options(const MapTestServer &server, const QString &cache)
{
    NominatimGeocoder::Options o;
    o.baseUrl = server.base();
    o.userAgent = "Vantorel-Pro/test";
    o.online = true;
    // Each geocoder opens its own MapDiskCache over the directory it is given, so two geocoders
    // can share one cache directory.
    o.cache = std::make_shared<MapDiskCache>(cache);
    return o;
}
} // namespace

TEST(NominatimGeocoderTest, RoadAndTownBecomeStreetAndLocalityAndAnswerOnTheAskingThread)
{
    MapTestServer server(answer);
    QTemporaryDir cache;
    NominatimGeocoder geocoder(options(server, cache.path()));
    const auto got = reverseGeocodeAndWait(geocoder, {37.5, -122.25}, nullptr, 10000);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->placemarks.size(), 1u);
    // The road carries the latitude exactly as sent, formatted with six decimals.
    EXPECT_EQ(got->placemarks[0].thoroughfare, QStringLiteral("Road 37.500000"));
    EXPECT_EQ(got->placemarks[0].locality, QStringLiteral("Townsville"));
    // The address text joins thoroughfare and locality with a newline.
    EXPECT_EQ(reverseGeocodeAddressText(*got), QStringLiteral("Road 37.500000\nTownsville"));
    const auto request = server.seen().front();
    // The query starts with format=jsonv2 and then lat and lon, each with six decimals.
    EXPECT_TRUE(request.path.startsWith("/reverse?format=jsonv2&lat=37.500000&lon=-122.250000"));
    EXPECT_EQ(request.headers.value("user-agent"), "Vantorel-Pro/test");

    bool onThisThread = false;
    bool answered = false;
    geocoder.reverseGeocode({37.5, -122.25}, [&](ReverseGeocoder::Answer) {
        onThisThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        answered = true;
    });
    // The callback is delivered through the main thread's event loop, which is pumped for up to
    // 12000 × 5 ms = 60 s.
    for (int i = 0; i < 12000 && !answered; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_TRUE(answered);
    EXPECT_TRUE(onThisThread);
}

TEST(NominatimGeocoderTest, ABurstIsSentAtMostOneRequestASecondAndNearbyPositionsComeFromTheCache)
{
    MapTestServer server(answer);
    QTemporaryDir cache;
    NominatimGeocoder geocoder(options(server, cache.path()));
    // Requests from both geocoders count toward the same one-a-second spacing checked below.
    NominatimGeocoder other(options(server, cache.path())); // another service of the same program
    std::atomic<int> answers{0};
    auto count = [&answers](ReverseGeocoder::Answer a) {
        if (!a.failed)
            ++answers;
    };
    geocoder.reverseGeocode({37.1, -122.0}, count);
    other.reverseGeocode({37.2, -122.0}, count);
    geocoder.reverseGeocode({37.3, -122.0}, count);
    for (int i = 0; i < 12000 && answers < 3; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_EQ(answers.load(), 3);
    const auto times = server.requestTimesMs();
    ASSERT_EQ(times.size(), 3u);
    std::vector<qint64> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // Arrival times, sorted, must be at least 950 ms apart, which allows 50 ms of timer slack
    // below one second.
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_GE(sorted[i] - sorted[i - 1], 950) << i;

    // 3 m away: the same rounded position, answered from the disk without a request.
    const auto near = reverseGeocodeAndWait(geocoder, {37.10002, -122.00002}, nullptr, 10000);
    ASSERT_TRUE(near);
    EXPECT_EQ(reverseGeocodeAddressText(*near), QStringLiteral("Road 37.100000\nTownsville"));
    // Still three requests, so the nearby position made no fourth one.
    EXPECT_EQ(server.requests(), 3);
}

TEST(NominatimGeocoderTest, OfflineOrBrokenServicesGiveNoAddressWithoutWaiting)
{
    MapTestServer server([](const MapTestServer::Request &) {
        MapTestServer::Reply r;
        // Malformed JSON must give an answer marked failed rather than no answer.
        r.body = "{not json";
        return r;
    });
    QTemporaryDir cache;
    NominatimGeocoder broken(options(server, cache.path()));
    const auto garbage = reverseGeocodeAndWait(broken, {10, 10}, nullptr, 10000);
    ASSERT_TRUE(garbage);
    EXPECT_TRUE(garbage->failed);

    auto offlineOptions = options(server, cache.path());
    offlineOptions.online = false;
    NominatimGeocoder offline(offlineOptions);
    const auto none = reverseGeocodeAndWait(offline, {11, 11}, nullptr, 2000);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->placemarks.empty());
    // Only the broken geocoder reached the server; the offline one answered with no placemarks and
    // made no request.
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(offline.networkRequests(), 0);
}

TEST(NominatimGeocoderTest, JsonAnswersBecomeStreetAndTown)
{
    // A footway is taken as the thoroughfare and a village as the locality.
    const auto village =
        NominatimGeocoder::parseAnswer(R"({"address":{"footway":"Lane","village":"Hamlet"}})");
    ASSERT_EQ(village.placemarks.size(), 1u);
    EXPECT_EQ(village.placemarks[0].thoroughfare, QStringLiteral("Lane"));
    EXPECT_EQ(village.placemarks[0].locality, QStringLiteral("Hamlet"));
    const auto city =
        NominatimGeocoder::parseAnswer(R"({"address":{"road":"A","city":"Big","town":"Small"}})");
    // When both are present, city is taken over town.
    EXPECT_EQ(city.placemarks[0].locality, QStringLiteral("Big"));
    const auto bare = NominatimGeocoder::parseAnswer(R"({"address":{"country":"X"}})");
    ASSERT_EQ(bare.placemarks.size(), 1u);
    // With only a country there is a placemark, but it has no address text.
    EXPECT_FALSE(reverseGeocodeAddressText(bare));
    EXPECT_TRUE(NominatimGeocoder::parseAnswer(R"({"error":"Unable to geocode"})").placemarks.empty());
    // A service error gives an empty, non-failed answer, while a JSON body that is not an object
    // is a failure.
    EXPECT_FALSE(NominatimGeocoder::parseAnswer(R"({"error":"x"})").failed);
    EXPECT_TRUE(NominatimGeocoder::parseAnswer("[1,2]").failed);
    // Each coordinate is rounded to four decimals: 37.123449 becomes 37.1234 and -122.000051
    // becomes -122.0001.
    EXPECT_EQ(NominatimGeocoder::positionKey({37.123449, -122.000051}), QStringLiteral("37.1234_-122.0001"));
    // A file URL and a base URL that carries a query are both rejected.
    EXPECT_FALSE(NominatimGeocoder::isUsableBaseUrl(QStringLiteral("file:///tmp")));
    EXPECT_FALSE(NominatimGeocoder::isUsableBaseUrl(QStringLiteral("https://h/x?q=1")));
    EXPECT_TRUE(NominatimGeocoder::isUsableBaseUrl(NominatimGeocoder::openStreetMapBaseUrl()));
}

} // namespace nominatim_geocoder_test
