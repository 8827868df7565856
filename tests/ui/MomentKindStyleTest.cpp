// The kinds' one colour table against every surface it is drawn on: the library rows on a light or
// a dark desktop palette and the timeline's dark ruler. A marker or glyph must stand out from each
// (a contrast of at least 3:1, what a graphical mark needs to be seen) and no two kinds may look
// alike.

#include "ui/common/MomentKindStyle.h"
#include "ui/common/Contrast.h"

#include <QColor>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace moment_kind_style_test
{

namespace
{

double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// CIE L*a*b* distance (D65): about 2 is just noticeable, beyond 20 plainly another colour.
double distance(const QColor &a, const QColor &b)
{
    const auto lab = [](const QColor &c) {
        const double r = linear(c.red()), g = linear(c.green()), bl = linear(c.blue());
        const double x = (0.4124 * r + 0.3576 * g + 0.1805 * bl) / 0.95047;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        const double z = (0.0193 * r + 0.1192 * g + 0.9505 * bl) / 1.08883;
        const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
        return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    const auto p = lab(a), q = lab(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

struct Surface {
    const char *name;
    QColor colour;
};

const Surface kSurfaces[] = {
    {"light palette base", QColor(255, 255, 255)},
    {"light palette window", QColor(239, 240, 241)},
    {"timeline ruler", QColor::fromRgbF(0.1f, 0.1f, 0.1f)},
    {"dark palette base", QColor(35, 38, 41)},
    {"dark palette window", QColor(49, 54, 59)},
    {"dark grey palette window", QColor(53, 53, 53)},
};

} // namespace

TEST(MomentKindStyle, EveryKindStandsOutOnLightAndDarkSurfaces)
{
    for (MomentKind kind : allMomentKinds())
        for (const Surface &surface : kSurfaces)
            EXPECT_GE(contrast::ratio(momentkindstyle::colour(kind), surface.colour), contrast::kLarge)
                << momentKindName(kind).toStdString() << " on the " << surface.name;
}

TEST(MomentKindStyle, NoTwoKindsLookAlike)
{
    const auto kinds = allMomentKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        for (size_t j = i + 1; j < kinds.size(); ++j)
            EXPECT_GE(distance(momentkindstyle::colour(kinds[i]), momentkindstyle::colour(kinds[j])), 25.0)
                << momentKindName(kinds[i]).toStdString() << " and "
                << momentKindName(kinds[j]).toStdString();
}

} // namespace moment_kind_style_test
