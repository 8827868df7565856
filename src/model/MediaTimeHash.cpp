#include "model/MediaTimeHash.h"

#include <QHashFunctions>

#include <numeric>

size_t qHash(const MediaTime &time, size_t seed)
{
    QtPrivate::QHashCombine combine;
    if (!time.isNumeric()) {
        // Kinds other than numeric carry no value worth hashing.
        const int kind = !time.isValid() ? 1 : time.isIndefinite() ? 2 : time.isPositiveInfinity() ? 3 : 4;
        return combine(seed, kind);
    }
    // Reduce the fraction so equal values share one representation. The timescale is positive
    // here; the gcd of a value and a positive timescale is positive too.
    const int64_t value = time.value();
    const int64_t scale = time.timescale();
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const uint64_t divisor = std::gcd(magnitude, static_cast<uint64_t>(scale));
    const uint64_t reducedMagnitude = magnitude / divisor;
    seed = combine(seed, value < 0);
    seed = combine(seed, static_cast<quint64>(reducedMagnitude));
    return combine(seed, static_cast<quint64>(static_cast<uint64_t>(scale) / divisor));
}
