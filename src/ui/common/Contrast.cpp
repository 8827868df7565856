#include "ui/common/Contrast.h"

#include <algorithm>
#include <cmath>

namespace contrast
{
namespace
{
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// From `from` a fraction `t` of the way to black or white, in 8-bit channels rounded towards that
// end, so the colour painted is never nearer the surface than the one measured.
QColor mix(const QColor &from, bool darken, double t)
{
    auto channel = [&](int v) {
        const double moved = darken ? v * (1 - t) : v + (255 - v) * t;
        return int(darken ? std::floor(moved) : std::ceil(moved));
    };
    return QColor(channel(from.red()), channel(from.green()), channel(from.blue()));
}
} // namespace

double luminance(const QColor &colour)
{
    const QColor c = colour.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, const QColor &bottom)
{
    const QColor t = top.toRgb(), b = bottom.toRgb();
    const double a = t.alphaF();
    auto channel = [a](int up, int down) { return int(std::lround(up * a + down * (1 - a))); };
    return QColor(channel(t.red(), b.red()), channel(t.green(), b.green()), channel(t.blue(), b.blue()));
}

QColor readable(const QColor &colour, const QColor &surface, double minimum)
{
    const QColor seen = over(colour, surface);
    if (ratio(seen, surface) >= minimum)
        return seen;
    // The end of the scale farther from the surface; on the way to it the colour first passes the
    // surface's luminance (when it started on the near side), then parts from it steadily.
    const bool darken = ratio(Qt::black, surface) >= ratio(Qt::white, surface);
    const double surfaceLuminance = luminance(surface);
    auto reaches = [&](double t) {
        const QColor c = mix(seen, darken, t);
        const double l = luminance(c);
        return (darken ? l <= surfaceLuminance : l >= surfaceLuminance) && ratio(c, surface) >= minimum;
    };
    if (!reaches(1))
        return darken ? QColor(Qt::black) : QColor(Qt::white);
    double low = 0, high = 1; // reaches(high) holds, reaches(low) does not
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2;
        (reaches(mid) ? high : low) = mid;
    }
    return mix(seen, darken, high);
}

QPalette withReadableSelection(const QPalette &palette)
{
    QPalette out = palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor highlight = palette.color(group, QPalette::Highlight);
        const QColor own = palette.color(group, QPalette::HighlightedText);
        if (ratio(over(own, highlight), highlight) >= kText)
            continue;
        const QColor text = palette.color(group, QPalette::Text), base = palette.color(group, QPalette::Base);
        const QColor best = ratio(text, highlight) >= ratio(base, highlight) ? text : base;
        out.setColor(group, QPalette::HighlightedText, readable(best, highlight));
    }
    return out;
}
} // namespace contrast
