#pragma once

#include "platform/map/GeoCoordinate.h"

#include <cstddef>
#include <optional>
#include <span>

// When a moving car's address is worth asking for. A street rarely changes within a few dozen
// metres, and the address service allows one request a second, so a drive asks again only once
// the car is far enough from where its shown address was settled for the street to have
// changed, and an answer already held for a place close by stands in for a new request.
//
// Pure; any thread.
struct AddressLookupRule {
    // The car is this far (metres) from the place its address was settled: the street may have changed.
    static constexpr double kAskAfterMetres = 75;
    // An answer held for a place this close (metres) is the address here too.
    static constexpr double kReuseWithinMetres = 30;

    enum class Action {
        keep,  // the shown address stands
        reuse, // take the held answer `reuse`
        ask,   // send a request for this position
    };
    struct Decision {
        Action action = Action::keep;
        size_t reuse = 0; // index into `held` for Action::reuse

        friend bool operator==(const Decision &, const Decision &) = default;
    };

    // `settledAt`: where the shown address was asked for or taken from a held answer (none
    // before the first); `held`: the places of the answers kept so far. Nearer than
    // kAskAfterMetres to `settledAt`: keep. Else the nearest held place within
    // kReuseWithinMetres (the earlier of equals): reuse. Else: ask. A position that is not
    // valid is kept.
    static Decision decide(const GeoCoordinate &position, const std::optional<GeoCoordinate> &settledAt,
                           std::span<const GeoCoordinate> held);

    // Ground distance in metres (the spherical earth; exact enough at street scale).
    static double distanceMetres(const GeoCoordinate &a, const GeoCoordinate &b);
};
