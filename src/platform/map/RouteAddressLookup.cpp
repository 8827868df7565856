/*
 * Runs an export's address lookup on a worker QThread that the constructor starts and the
 * destructor joins. run() walks every step of every route in order and lets AddressLookupRule
 * choose between reusing a held answer and asking the geocoder. It appends each step's address to
 * m_addresses under m_mutex and notifies m_settled. addressAt() blocks readers on that condition
 * variable until the step exists, the run ends, the run is cancelled or the wait budget is spent.
 */
#include "platform/map/RouteAddressLookup.h"

#include "platform/map/AddressLookupRule.h"
#include "platform/map/ReverseGeocoder.h"

#include <QThread>

#include <algorithm>
#include <chrono>

namespace
{
std::function<double()> steadyClockMs()
{
    return [] {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    };
}
} // namespace

RouteAddressLookup::RouteAddressLookup(Options options)
    : m_options([&options] {
          if (!options.clockMs)
              options.clockMs = steadyClockMs();
          return std::move(options);
      }())
{
    m_startedMs = m_options.clockMs();
    // One list per route exists before the thread starts, so addressAt can index
    // m_addresses[route] before anything settles.
    m_addresses.resize(m_options.routes.size());
    // The thread starts last because run() reads m_options and m_addresses at once.
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
}

RouteAddressLookup::~RouteAddressLookup()
{
    // Setting m_stop makes stopping() true. That ends a geocoder wait through its stop callback
    // and breaks the step loops, so wait() returns promptly.
    m_stop = true;
    m_thread->wait();
}

bool RouteAddressLookup::stopping() const
{
    return m_stop.load() || (m_options.cancel && m_options.cancel->load());
}

void RouteAddressLookup::run()
{
    struct Held {
        GeoCoordinate place;
        std::optional<QString> address;
    };
    // held and places grow together: places[i] is held[i].place, which is the index that
    // decision.reuse refers to.
    std::vector<Held> held;
    std::vector<GeoCoordinate> places;
    bool asking = m_options.geocoder != nullptr;
    for (size_t r = 0; r < m_options.routes.size(); ++r) {
        std::optional<QString> address;
        std::optional<GeoCoordinate> settledAt;
        for (const GeoCoordinate &position : m_options.routes[r]) {
            if (stopping())
                break;
            const auto decision = AddressLookupRule::decide(position, settledAt, places);
            if (decision.action == AddressLookupRule::Action::reuse) {
                settledAt = position;
                // A held answer with no text leaves the previous address in place.
                if (held[decision.reuse].address)
                    address = held[decision.reuse].address;
            } else if (decision.action == AddressLookupRule::Action::ask && asking) {
                settledAt = position;
                {
                    std::lock_guard lock(m_mutex);
                    // The request is counted before the wait, so requests() includes one still
                    // outstanding.
                    ++m_requests;
                }
                const std::optional<ReverseGeocoder::Answer> answer = reverseGeocodeAndWaitUntil(
                    *m_options.geocoder, position, [this] { return stopping(); }, m_options.timeoutMs);
                if (stopping())
                    break;
                if (!answer) {
                    asking = false; // too slow to wait for again in this run
                    std::lock_guard lock(m_mutex);
                    m_gaveUp = true;
                } else if (!answer->failed) {
                    const std::optional<QString> text = reverseGeocodeAddressText(*answer);
                    held.push_back({position, text});
                    places.push_back(position);
                    if (text)
                        address = text;
                }
            }
            std::lock_guard lock(m_mutex);
            m_addresses[r].push_back(address);
            m_settled.notify_all();
        }
        if (stopping())
            break;
    }
    std::lock_guard lock(m_mutex);
    // m_done is set even after a stop, releasing any reader still waiting.
    m_done = true;
    m_settled.notify_all();
}

std::optional<QString> RouteAddressLookup::addressAt(size_t route, size_t step) const
{
    if (route >= m_options.routes.size() || step >= m_options.routes[route].size())
        return std::nullopt;
    std::unique_lock lock(m_mutex);
    for (;;) {
        const std::vector<std::optional<QString>> &settled = m_addresses[route];
        if (settled.size() > step)
            return settled[step];
        if (m_done)
            return std::nullopt;
        if (m_options.cancel && m_options.cancel->load())
            return std::nullopt;
        const double before = m_options.clockMs();
        // Example: with waitShare 0.05, ten seconds after the start readers may have waited 0.05 ×
        // 10000 + 1500 = 2000 ms in total. Past that, a missing step returns the route's latest
        // settled address.
        if (m_options.waitShare > 0 &&
            m_waitedMs >= m_options.waitShare * (before - m_startedMs) + kWaitGraceMs)
            return settled.empty() ? std::nullopt : settled.back();
        // The cancel flag has no signal of its own.
        m_settled.wait_for(lock, std::chrono::milliseconds(20));
        // Only the time actually spent is added, clamped at zero.
        m_waitedMs += std::max(0.0, m_options.clockMs() - before);
    }
}

int RouteAddressLookup::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool RouteAddressLookup::gaveUp() const
{
    std::lock_guard lock(m_mutex);
    return m_gaveUp;
}

double RouteAddressLookup::waitedMs() const
{
    std::lock_guard lock(m_mutex);
    return m_waitedMs;
}
