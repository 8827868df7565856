#pragma once

#include "platform/map/GeoCoordinate.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Turns a position into an address. Stands in for the platform's reverse geocoding; the default
// (NullReverseGeocoder) knows no addresses, so nothing ever leaves the machine.
//
// An implementation may answer on any thread it likes only through `completion` being posted back
// by the caller's own mechanism; callers must expect the completion to run before
// reverseGeocode() returns (as the null one does) or later on the caller's thread.
class ReverseGeocoder
{
  public:
    struct Placemark {
        std::optional<QString> thoroughfare; // street
        std::optional<QString> locality;     // town or city
    };
    struct Answer {
        bool failed = false;               // an error: the caller changes nothing
        std::vector<Placemark> placemarks; // possibly empty
    };
    using Completion = std::function<void(Answer)>;

    virtual ~ReverseGeocoder() = default;
    virtual void reverseGeocode(const GeoCoordinate &position, Completion completion) = 0;
};

// Knows no addresses: every request is answered at once with an empty list.
class NullReverseGeocoder final : public ReverseGeocoder
{
  public:
    void reverseGeocode(const GeoCoordinate &position, Completion completion) override;
};

// Looks up one address and waits for the answer on the calling thread, whichever way the
// geocoder answers: before reverseGeocode() returns, later through the calling thread's event
// loop (which runs meanwhile), or from another thread. The completion owns the slot it fills, so
// an answer that arrives after the wait has given up is dropped without touching anything of the
// caller. Gives up (none) when `cancel` turns true, checked every few milliseconds, or after
// `timeoutMs`. Any thread; blocks it for at most the timeout.
std::optional<ReverseGeocoder::Answer> reverseGeocodeAndWait(ReverseGeocoder &geocoder,
                                                             const GeoCoordinate &position,
                                                             const std::atomic<bool> *cancel = nullptr,
                                                             int timeoutMs = 5000);
// The same, given up when `stop` returns true (asked every few milliseconds on the calling thread).
std::optional<ReverseGeocoder::Answer> reverseGeocodeAndWaitUntil(ReverseGeocoder &geocoder,
                                                                  const GeoCoordinate &position,
                                                                  const std::function<bool()> &stop,
                                                                  int timeoutMs);

// The address text of an answer: the first placemark's street and locality, those present and
// not empty, on two lines. None for a failure, no placemark, or neither field.
std::optional<QString> reverseGeocodeAddressText(const ReverseGeocoder::Answer &answer);
