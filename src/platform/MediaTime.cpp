/*
 * Implements the arithmetic, rescaling and total ordering of rational media times. Each special
 * kind is built by withFlags on a 0/1 base, so only its flags set it apart from zero. Addition
 * settles the special kinds first and passes numeric pairs to combine, which tries an exact common
 * timescale before falling back to rounding; subtraction is addition of the negation. compare
 * orders the kinds by rank and compares numeric times exactly by 128-bit cross-multiplication.
 */
#include "platform/MediaTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Rank of the non-numeric kinds in the total order; numeric times rank 1.
int rank(const MediaTime &t)
{
    // Invalid is tested first because every other predicate already requires validity; ranking it
    // 5 puts it after +inf.
    if (!t.isValid())
        return 5;
    if (t.isPositiveInfinity())
        return 4;
    if (t.isIndefinite())
        return 3;
    if (t.isNegativeInfinity())
        return 0;
    return 1;
}

int64_t roundHalfAwayFromZero(long double x)
{
    // Rounds half away from zero: 2.5 gives floor(3.0) = 3, -2.5 gives -floor(3.0) = -3, and -2.4
    // gives -floor(2.9) = -2.
    const long double r = x < 0 ? -std::floor(-x + 0.5L) : std::floor(x + 0.5L);
    // Values at or beyond the int64 range cannot be cast, so they saturate to its ends.
    if (r >= static_cast<long double>(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    if (r <= static_cast<long double>(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

// Combines two numeric times at a shared timescale; falls back to the larger timescale
// with rounding when the exact common timescale does not fit.
MediaTime combine(const MediaTime &a, const MediaTime &b, int sign)
{
    // Example: 1/600 + 1/1000 uses lcm 3000, giving 5/3000 + 3/3000 = 8/3000 exactly; the lcm of
    // two positive int32 values fits in int64, so only its size against int32 is checked.
    const int64_t lcm = std::lcm<int64_t, int64_t>(a.timescale(), b.timescale());
    if (lcm <= std::numeric_limits<int32_t>::max()) {
        const __int128 va = static_cast<__int128>(a.value()) * (lcm / a.timescale());
        const __int128 vb = static_cast<__int128>(b.value()) * (lcm / b.timescale());
        const __int128 sum = sign > 0 ? va + vb : va - vb;
        if (sum >= std::numeric_limits<int64_t>::min() && sum <= std::numeric_limits<int64_t>::max())
            return MediaTime(static_cast<int64_t>(sum), static_cast<int32_t>(lcm));
    }
    // Both operands are rounded to the larger timescale, and a sum beyond int64 saturates to the
    // matching infinity.
    const int32_t ts = std::max(a.timescale(), b.timescale());
    const MediaTime ca = a.convertScale(ts);
    const MediaTime cb = b.convertScale(ts);
    const __int128 sum = sign > 0 ? static_cast<__int128>(ca.value()) + cb.value()
                                  : static_cast<__int128>(ca.value()) - cb.value();
    if (sum > std::numeric_limits<int64_t>::max())
        return MediaTime::positiveInfinity();
    if (sum < std::numeric_limits<int64_t>::min())
        return MediaTime::negativeInfinity();
    return MediaTime(static_cast<int64_t>(sum), ts);
}

} // namespace

// The 0/1 base already carries Valid, so every special kind is valid and differs only by its extra
// flag.
MediaTime MediaTime::withFlags(uint32_t flag)
{
    MediaTime t(0, 1);
    t.m_flags |= flag;
    return t;
}

MediaTime MediaTime::indefinite() { return withFlags(Indefinite); }
MediaTime MediaTime::positiveInfinity() { return withFlags(PositiveInfinity); }
MediaTime MediaTime::negativeInfinity() { return withFlags(NegativeInfinity); }

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale)
{
    if (timescale <= 0 || std::isnan(seconds))
        return invalid();
    if (std::isinf(seconds))
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    const long double scaled = static_cast<long double>(seconds) * timescale;
    // The bounds sit at the edge of the int64 range; scaled values past them become infinities
    // instead of overflowing the cast.
    if (scaled >= 9.2233720368547758e18L)
        return positiveInfinity();
    if (scaled <= -9.2233720368547758e18L)
        return negativeInfinity();
    return MediaTime(roundHalfAwayFromZero(scaled), timescale);
}

// A timescale above int32 is invalid too, because the member that holds it is int32.
MediaTime MediaTime::fromStored(int64_t value, int64_t timescale)
{
    if (timescale <= 0 || timescale > std::numeric_limits<int32_t>::max())
        return invalid();
    return MediaTime(value, static_cast<int32_t>(timescale));
}

MediaTime MediaTime::convertScale(int32_t timescale) const
{
    if (timescale <= 0)
        return invalid();
    if (!isNumeric())
        return *this;
    if (timescale == m_timescale)
        return *this;
    // Example: 1001/30000 to 600 gives num 600600, q 20 and r 600; twice is 1200, below 30000, so
    // the result is 20/600. For -1/2 to 1, q is 0 and r is -1; twice is 2, not below 2, so the
    // result is -1.
    const __int128 num = static_cast<__int128>(m_value) * timescale;
    const __int128 q = num / m_timescale;
    const __int128 r = num % m_timescale;
    __int128 result = q;
    // Round half away from zero.
    const __int128 twice = (r < 0 ? -r : r) * 2;
    if (twice >= m_timescale)
        result += (num < 0 ? -1 : 1);
    if (result > std::numeric_limits<int64_t>::max())
        return positiveInfinity();
    if (result < std::numeric_limits<int64_t>::min())
        return negativeInfinity();
    MediaTime t(static_cast<int64_t>(result), timescale);
    // The flag is set whenever the remainder is nonzero, whichever way the value was rounded.
    if (r != 0)
        t.m_flags |= HasBeenRounded;
    return t;
}

MediaTime MediaTime::operator+(const MediaTime &other) const
{
    if (!isValid() || !other.isValid())
        return invalid();
    if (isIndefinite() || other.isIndefinite())
        return indefinite();
    // Invalid outranks indefinite, indefinite outranks the infinities, and +inf plus -inf gives
    // invalid.
    const bool pinf = isPositiveInfinity() || other.isPositiveInfinity();
    const bool ninf = isNegativeInfinity() || other.isNegativeInfinity();
    if (pinf && ninf)
        return invalid();
    if (pinf)
        return positiveInfinity();
    if (ninf)
        return negativeInfinity();
    return combine(*this, other, +1);
}

MediaTime MediaTime::operator-(const MediaTime &other) const
{
    // Going through negation keeps every rule for special values in operator+.
    return *this + (-other);
}

MediaTime MediaTime::operator-() const
{
    if (!isValid() || isIndefinite())
        return *this;
    if (isPositiveInfinity())
        return negativeInfinity();
    if (isNegativeInfinity())
        return positiveInfinity();
    // Negating the int64 minimum would overflow, so it saturates to +inf.
    if (m_value == std::numeric_limits<int64_t>::min())
        return positiveInfinity();
    return MediaTime(-m_value, m_timescale);
}

MediaTime MediaTime::multipliedBy(double factor) const
{
    if (!isValid() || std::isnan(factor))
        return invalid();
    // A negative factor flips an infinity, and a zero factor leaves it unchanged; numeric times go
    // through double seconds, so 3/2 times 1.5 is 2.25 s, 4.5 ticks, rounded to 5/2.
    if (!isNumeric())
        return factor < 0 ? -*this : *this;
    return fromSeconds(seconds() * factor, m_timescale);
}

int MediaTime::compare(const MediaTime &a, const MediaTime &b)
{
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // Two times of the same non-numeric kind are equal, two invalid times included.
    if (ra != 1)
        return 0;
    // Example: 1/2 against 300/600 compares 1*600 with 300*2, giving 600 on both sides, so they
    // are equal.
    const __int128 lhs = static_cast<__int128>(a.m_value) * b.m_timescale;
    const __int128 rhs = static_cast<__int128>(b.m_value) * a.m_timescale;
    return lhs < rhs ? -1 : lhs > rhs ? 1 : 0;
}
