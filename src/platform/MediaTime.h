#pragma once

#include <compare>
#include <cstdint>
#include <limits>

// A rational media time: value / timescale seconds, with the special values a media
// framework needs (invalid, indefinite, positive and negative infinity).
//
// Ordering is total: -inf < every numeric time < indefinite < +inf < invalid, and two
// invalid times are equal. Numeric times compare exactly (128-bit cross-multiplication),
// so 1/2 == 300/600. Plain value type; safe on any thread.
class MediaTime
{
public:
    enum Flag : uint32_t {
        Valid = 1u << 0,
        HasBeenRounded = 1u << 1,
        PositiveInfinity = 1u << 2,
        NegativeInfinity = 1u << 3,
        Indefinite = 1u << 4,
    };

    static constexpr int32_t DefaultTimescale = 600;

    // An invalid time.
    constexpr MediaTime() = default;
    // A numeric time; a timescale <= 0 yields an invalid time.
    constexpr MediaTime(int64_t value, int32_t timescale)
        : m_value(value), m_timescale(timescale), m_flags(timescale > 0 ? uint32_t(Valid) : 0u)
    {
    }

    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime invalid() { return MediaTime(); }
    static MediaTime indefinite();
    static MediaTime positiveInfinity();
    static MediaTime negativeInfinity();

    // Seconds to a time at the given timescale, rounding half away from zero. NaN gives an
    // invalid time, infinities the matching infinite time; a timescale <= 0 gives invalid.
    static MediaTime fromSeconds(double seconds, int32_t timescale = DefaultTimescale);
    // A (value, timescale) pair read from disk: a timescale <= 0 makes an invalid time.
    static MediaTime fromStored(int64_t value, int64_t timescale);

    int64_t value() const { return m_value; }
    int32_t timescale() const { return m_timescale; }
    uint32_t flags() const { return m_flags; }

    bool isValid() const { return (m_flags & Valid) != 0; }
    bool isIndefinite() const { return isValid() && (m_flags & Indefinite); }
    bool isPositiveInfinity() const { return isValid() && (m_flags & PositiveInfinity); }
    bool isNegativeInfinity() const { return isValid() && (m_flags & NegativeInfinity); }
    // Valid and neither infinite nor indefinite.
    bool isNumeric() const { return isValid() && !(m_flags & (Indefinite | PositiveInfinity | NegativeInfinity)); }
    bool isZero() const { return isNumeric() && m_value == 0; }

    // NaN for invalid and indefinite times, +/-infinity for the infinite ones. Inline: a scan
    // over a day of telemetry reads the time of every sample.
    double seconds() const
    {
        if (isNumeric()) [[likely]]
            return static_cast<double>(m_value) / static_cast<double>(m_timescale);
        if (!isValid() || isIndefinite())
            return std::numeric_limits<double>::quiet_NaN();
        return isPositiveInfinity() ? std::numeric_limits<double>::infinity()
                                    : -std::numeric_limits<double>::infinity();
    }

    // The same time at another timescale, rounding half away from zero. Non-numeric times
    // keep their kind; a timescale <= 0 gives invalid.
    MediaTime convertScale(int32_t timescale) const;

    MediaTime operator+(const MediaTime &other) const;
    MediaTime operator-(const MediaTime &other) const;
    MediaTime operator-() const;
    // Multiplies by a rational; used for speed scaling. Rounds half away from zero.
    MediaTime multipliedBy(double factor) const;

    // Total order as described above; -1, 0 or 1.
    static int compare(const MediaTime &a, const MediaTime &b);
    friend bool operator==(const MediaTime &a, const MediaTime &b) { return compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const MediaTime &a, const MediaTime &b)
    {
        const int c = compare(a, b);
        return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
    }

    static MediaTime minimum(const MediaTime &a, const MediaTime &b) { return compare(a, b) <= 0 ? a : b; }
    static MediaTime maximum(const MediaTime &a, const MediaTime &b) { return compare(a, b) >= 0 ? a : b; }

private:
    static MediaTime withFlags(uint32_t flag);

    int64_t m_value = 0;
    int32_t m_timescale = 0;
    uint32_t m_flags = 0;
};
