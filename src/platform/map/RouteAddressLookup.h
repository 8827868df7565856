#pragma once

#include "platform/map/GeoCoordinate.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;
class ReverseGeocoder;

// The addresses along the routes of one export, looked up on a thread of its own while the
// export draws and encodes, so the one-request-a-second pace of the address service costs the
// export only what it has to wait for an address it is about to burn in.
//
// The input is one or more routes (an event export has one; a reel one per clip), each a list of
// positions, one per map step. Steps are settled in order, route after route, by
// AddressLookupRule: a step keeps the address of the step before (none at a route's first step),
// takes an answer already held for a place close by, or asks the geocoder and waits for the
// answer (reverseGeocodeAndWait). An answer without a street or locality, or a failure, keeps the
// address as it was. A lookup that times out is the last one of the run: the geocoder is not
// asked again, and the remaining steps settle at once.
//
// Thread-safe. The thread starts in the constructor; the destructor stops it (ending a wait for
// an answer within a few milliseconds) and joins it. The geocoder is asked on that thread, whose
// event loop runs while an answer is awaited.
class RouteAddressLookup
{
  public:
    struct Options {
        std::vector<std::vector<GeoCoordinate>> routes;
        std::shared_ptr<ReverseGeocoder> geocoder; // none: every step settles without an address
        int timeoutMs = 5000;                      // per request
        // Set when the export is abandoned: the thread stops asking and waits end.
        std::shared_ptr<const std::atomic<bool>> cancel;
        // Above 0: the share of the time since the lookup began that addressAt() may spend
        // waiting, all waits together (plus kWaitGraceMs for the first answer); past it a step
        // not yet settled shows the route's last address settled so far. 0: every wait lasts
        // until the step is settled.
        double waitShare = 0;
        std::function<double()> clockMs; // milliseconds, never going back; a steady clock when unset
    };
    static constexpr double kWaitGraceMs = 1500;
    // The share an export's frames may wait for their addresses.
    static constexpr double kExportWaitShare = 0.05;

    explicit RouteAddressLookup(Options options);
    ~RouteAddressLookup();
    RouteAddressLookup(const RouteAddressLookup &) = delete;
    RouteAddressLookup &operator=(const RouteAddressLookup &) = delete;

    // The address of step `step` of route `route`, waiting until it is settled (or the waits have
    // used their share, see Options::waitShare); none when it has none, when the indexes are out
    // of range, or when the run was cancelled first.
    std::optional<QString> addressAt(size_t route, size_t step) const;
    // Requests sent to the geocoder so far.
    int requests() const;
    // Whether a request timed out (no more are sent).
    bool gaveUp() const;
    // Milliseconds addressAt() has waited, all calls together.
    double waitedMs() const;

  private:
    void run();
    bool stopping() const;

    const Options m_options;
    mutable std::mutex m_mutex; // guards the fields below
    mutable std::condition_variable m_settled;
    std::vector<std::vector<std::optional<QString>>> m_addresses; // per route, the steps settled
    bool m_done = false;
    int m_requests = 0;
    mutable double m_waitedMs = 0;
    double m_startedMs = 0;
    bool m_gaveUp = false;
    std::atomic<bool> m_stop{false}; // the destructor's, or a cancel seen by a waiter
    std::unique_ptr<QThread> m_thread;
};
