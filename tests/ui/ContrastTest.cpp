// The contrast of two colours as WCAG 2 measures it, and inks moved just far enough to read on
// the surfaces the rows, chips and badges are drawn on under a light and a dark desktop palette.

#include "ui/common/Contrast.h"
#include "sample/DesktopPalettes.h"
#include "ui/common/MomentKindStyle.h"

#include <QColor>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace contrast_test
{

namespace
{
QColor translucent(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// Hue in degrees; the distance between two hues on the circle.
double hueApart(const QColor &a, const QColor &b)
{
    const double d = std::abs(a.toHsv().hueF() - b.toHsv().hueF()) * 360;
    return std::min(d, 360 - d);
}
} // namespace

TEST(Contrast, RatiosOfKnownPairs)
{
    const struct {
        QColor a, b;
        double ratio;
    } cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::white, 1.0},
        {QColor(118, 118, 118), Qt::white, 4.54},
        {QColor(127, 127, 127), Qt::white, 4.00},           // the light palette's placeholder on white
        {QColor(255, 149, 0), QColor(255, 240, 217), 1.96}, // the reason chip's text on its tint
        {QColor(30, 30, 30), Qt::white, 16.67},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(contrast::ratio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString();
        EXPECT_DOUBLE_EQ(contrast::ratio(c.a, c.b), contrast::ratio(c.b, c.a));
    }
    EXPECT_DOUBLE_EQ(contrast::luminance(Qt::black), 0);
    EXPECT_DOUBLE_EQ(contrast::luminance(Qt::white), 1);
}

TEST(Contrast, OverDrawsATranslucentColourOnTheSurface)
{
    EXPECT_EQ(contrast::over(QColor(0, 0, 0, 128), Qt::white), QColor(127, 127, 127));
    EXPECT_EQ(contrast::over(translucent(QColor(255, 149, 0), 0.15), Qt::white), QColor(255, 239, 217));
    EXPECT_EQ(contrast::over(QColor(10, 20, 30), Qt::white), QColor(10, 20, 30));
    EXPECT_EQ(contrast::over(Qt::transparent, QColor(27, 30, 32)), QColor(27, 30, 32));
}

// Every ink the library rows draw, on the surface it is drawn on, under both palettes: moved
// to at least 4.5:1, in its own hue, and no further than that needs.
TEST(Contrast, ReadableInksOfTheRowsOnBothPalettes)
{
    const QColor orange(255, 149, 0), amber = QColor::fromRgbF(0.98f, 0.75f, 0.14f), red(255, 59, 48);
    for (auto which : {sample::DesktopPalette::light, sample::DesktopPalette::dark}) {
        const QPalette palette = sample::desktopPalette(which);
        const QColor base = palette.color(QPalette::Base);
        const QColor hovered = contrast::over(translucent(palette.color(QPalette::Text), 0.05), base);
        struct Case {
            const char *what;
            QColor ink, surface;
        };
        std::vector<Case> cases = {
            {"secondary text on the row", palette.color(QPalette::PlaceholderText), base},
            {"secondary text on a hovered row", palette.color(QPalette::PlaceholderText), hovered},
            {"the note's placeholder", translucent(palette.color(QPalette::PlaceholderText), 0.6), base},
            {"the reason chip's text", orange, contrast::over(translucent(orange, 0.15), base)},
            {"the moved chip's text", amber, contrast::over(translucent(amber, 0.15), base)},
            {"the trash glyph", red, base},
            // A badge's fill, deepened under its white text.
            {"the Saved badge", contrast::over(translucent(QColor(0, 122, 255), 0.7), base), Qt::white},
            {"the Sentry badge", contrast::over(translucent(red, 0.7), base), Qt::white},
            {"the Recent badge", contrast::over(translucent(QColor(52, 199, 89), 0.7), base), Qt::white},
        };
        for (MomentKind kind : allMomentKinds())
            cases.push_back({"a moment's glyph", momentkindstyle::colour(kind), base});
        const char *paletteName = which == sample::DesktopPalette::light ? "light" : "dark";
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on the " + paletteName + " palette");
            const QColor seen = contrast::over(c.ink, c.surface);
            const QColor ink = contrast::readable(c.ink, c.surface);
            EXPECT_EQ(ink.alpha(), 255);
            EXPECT_GE(contrast::ratio(ink, c.surface), contrast::kText) << ink.name().toStdString();
            if (contrast::ratio(seen, c.surface) >= contrast::kText) {
                EXPECT_EQ(ink, seen) << "an ink that reads already is left as it is";
                continue;
            }
            EXPECT_LT(contrast::ratio(ink, c.surface), contrast::kText + 0.2) << "moved further than needed";
            if (seen.toHsv().hsvSaturationF() > 0.2) {
                EXPECT_LT(hueApart(ink, seen), 6.0)
                    << seen.name().toStdString() << " became " << ink.name().toStdString();
            }
        }
    }
}

TEST(Contrast, ReadableGoesToTheFartherEndAndStopsThere)
{
    // On a dark surface a dark ink is lightened, on a light one a light ink darkened.
    const QColor onDark = contrast::readable(QColor(80, 40, 40), QColor(27, 30, 32));
    EXPECT_GT(contrast::luminance(onDark), contrast::luminance(QColor(80, 40, 40)));
    const QColor onLight = contrast::readable(QColor(250, 220, 220), Qt::white);
    EXPECT_LT(contrast::luminance(onLight), contrast::luminance(QColor(250, 220, 220)));
    // An ink on the near side of the surface crosses it.
    const QColor crossed = contrast::readable(Qt::white, QColor(200, 200, 200));
    EXPECT_GE(contrast::ratio(crossed, QColor(200, 200, 200)), contrast::kText);
    // A large glyph needs less.
    const QColor large = contrast::readable(QColor(255, 149, 0), Qt::white, contrast::kLarge);
    EXPECT_GE(contrast::ratio(large, Qt::white), contrast::kLarge);
    EXPECT_LT(contrast::ratio(large, Qt::white), contrast::kText);
    // What nothing reaches gets the farther end.
    EXPECT_EQ(contrast::readable(QColor(120, 120, 120), QColor(119, 119, 119), 21), QColor(Qt::black));
    EXPECT_EQ(contrast::readable(QColor(60, 60, 60), QColor(40, 40, 40), 21), QColor(Qt::white));
    EXPECT_EQ(contrast::readable(QColor(200, 200, 200), Qt::white, 22), QColor(Qt::black));
}

// The selection's text: the palette's own where it reads on the highlight; else its text or
// base colour, whichever reads, in every colour group; nothing else changes.
TEST(Contrast, TheSelectionsTextReadsOnTheHighlight)
{
    struct Case {
        const char *what;
        QColor highlight, highlightedText, text, base;
        QColor expected; // invalid: any ink that reads, dark
    } cases[] = {
        {"Breeze Dark: its dark base", QColor(61, 174, 233), QColor(252, 252, 252), QColor(252, 252, 252),
         QColor(27, 30, 32), QColor(27, 30, 32)},
        {"Fusion: its black text", QColor(48, 140, 198), Qt::white, Qt::black, Qt::white, QColor(Qt::black)},
        {"a pairing that reads stays", QColor(0, 60, 130), Qt::white, Qt::black, Qt::white,
         QColor(Qt::white)},
        {"a grey base is taken darker", QColor(61, 174, 233), Qt::white, Qt::white, QColor(90, 90, 90),
         QColor()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QPalette p = sample::desktopPalette(sample::DesktopPalette::dark);
        p.setColor(QPalette::Highlight, c.highlight);
        p.setColor(QPalette::HighlightedText, c.highlightedText);
        p.setColor(QPalette::Text, c.text);
        p.setColor(QPalette::Base, c.base);
        const QPalette out = contrast::withReadableSelection(p);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor ink = out.color(group, QPalette::HighlightedText);
            EXPECT_GE(contrast::ratio(ink, c.highlight), contrast::kText) << ink.name().toStdString();
            if (c.expected.isValid())
                EXPECT_EQ(ink, c.expected) << ink.name().toStdString();
            else
                EXPECT_LT(contrast::luminance(ink), contrast::luminance(c.base));
        }
        QPalette rest = out;
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            rest.setColor(group, QPalette::HighlightedText, c.highlightedText);
        EXPECT_TRUE(rest == p) << "only the selection's text changes";
    }
}

} // namespace contrast_test
