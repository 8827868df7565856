#pragma once

#include "platform/map/ReverseGeocoder.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class MapDiskCache;
class NominatimService;

// Addresses from a Nominatim-compatible service (`BASE/reverse?format=jsonv2&lat=…&lon=…`),
// kept on disk by position rounded to 0.0001° (about 10 m), within the public service's policy:
// one request at a time, never more than one a second for the whole program, a User-Agent that
// names the program. The road (or path) becomes the thoroughfare, the city, town or village the
// locality. Offline, or for a base that is not an http(s) address, only stored answers come back;
// a position never looked up then has no placemark.
//
// The completion runs on the thread that asked, through its event loop (directly on a worker
// when the asking thread has none). Lookups wait in order; past 8 waiting the oldest is answered
// as failed. Thread-safe; the handles share one service.
class NominatimGeocoder final : public ReverseGeocoder
{
  public:
    struct Options {
        QString baseUrl;
        QByteArray userAgent;
        bool online = false;
        std::shared_ptr<MapDiskCache> cache; // none: nothing kept between runs
        int stallTimeoutMs = 15000;
        int answerTimeoutMs = 20000;
    };

    static QString openStreetMapBaseUrl(); // the default service
    // An http or https address without query or fragment.
    static bool isUsableBaseUrl(const QString &baseUrl);

    explicit NominatimGeocoder(Options options);
    explicit NominatimGeocoder(std::shared_ptr<NominatimService> service);
    ~NominatimGeocoder() override;

    void reverseGeocode(const GeoCoordinate &position, Completion completion) override;
    std::shared_ptr<NominatimService> service() const { return m_service; }
    // Requests sent to the service so far (all handles).
    int networkRequests() const;

    // A jsonv2 answer as placemarks: failed for bytes that are no JSON object; an "error"
    // answer is an empty list.
    static Answer parseAnswer(const QByteArray &json);
    // The rounded position an answer is kept under ("lat_lon", four decimals).
    static QString positionKey(const GeoCoordinate &position);
    // The least gap between two requests of the whole program, in ms.
    static constexpr int kMinimumGapMs = 1000;

  private:
    std::shared_ptr<NominatimService> m_service;
};
