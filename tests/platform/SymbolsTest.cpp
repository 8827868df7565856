/*
 * Checks the symbol table that maps each symbol name to either a theme icon or a bundled picture,
 * and the images drawn from it. Glyphs are asked for by name, point size, weight and device pixel
 * ratio; tests measure them by counting covered pixels and by comparing them pixel for pixel.
 * Tinting, named pictures, the theme lookup's refusals and the system colour table are checked
 * separately. A golden sheet holds the rendered artwork, so any change to a glyph shows up there.
 */
#include "platform/drawing/Symbols.h"
#include "platform/drawing/SystemColors.h"
#include "support/GoldenImage.h"

#include <QPainter>
#include <QSet>

namespace symbols_test
{

namespace
{

// Counts pixels more than half opaque (alpha above 128); the comparison yields 0 or 1, so the sum
// is the amount of ink in the glyph.
int coveredPixels(const QImage &image)
{
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 128;
    return covered;
}

// Shared by the point-size test and the golden sheet, where this order sets the left-to-right
// layout, so reordering changes the golden image.
const char *const kTelemetryGlyphs[] = {"speedometer", "steeringwheel", "steeringwheel.and.hands",
                                        "pedal.accelerator", "pedal.brake"};

} // namespace

// A repeated name fails the first check. The second fails when an entry has both a theme icon and
// a resource, or neither, because the two emptiness flags would then be equal.
TEST(Symbols, NamesAreUniqueAndEachPointsAtOnePicture)
{
    QSet<QString> seen;
    for (const auto &entry : Symbols::table()) {
        EXPECT_FALSE(seen.contains(entry.symbolName)) << entry.symbolName.toStdString();
        seen.insert(entry.symbolName);
        EXPECT_NE(entry.themeIcon.isEmpty(), entry.resource.isEmpty()) << entry.symbolName.toStdString();
    }
}

// At 28 points and ratio 2.0 a glyph must be 28 × 2 = 56 pixels high, and more than 50 covered
// pixels rules out a blank image.
TEST(Symbols, TelemetryGlyphsAreOurOwnArtworkAndRenderAtTheirPointSize)
{
    for (const char *name : kTelemetryGlyphs) {
        const auto entry = Symbols::lookup(QString::fromLatin1(name));
        ASSERT_TRUE(entry) << name;
        EXPECT_TRUE(entry->resource.startsWith(u":/artwork/")) << name;
        const QImage glyph = Symbols::glyph(QString::fromLatin1(name), 28, Symbols::Weight::regular, 2.0);
        ASSERT_FALSE(glyph.isNull()) << name;
        EXPECT_EQ(glyph.height(), 56) << name;
        EXPECT_DOUBLE_EQ(glyph.devicePixelRatio(), 2.0);
        EXPECT_GT(coveredPixels(glyph), 50) << name;
    }
}

// The viewer's plate, LUT and HUD buttons show drawings of what they do, each its own and none
// the speed menu's speedometer: a dashed frame round a plate, three overlapping filters, a
// heads-up panel with a gauge.
TEST(Symbols, ViewerToolButtonsHaveTheirOwnDrawings)
{
    // These three, plus the speedometer appended after the loop, are compared pairwise so that no
    // two are the same picture.
    const char *const tools[] = {"rectangle.dashed.badge.record", "camera.filters", "gauge.with.needle.fill"};
    QList<QImage> drawn;
    for (const char *name : tools) {
        const auto entry = Symbols::lookup(QString::fromLatin1(name));
        ASSERT_TRUE(entry) << name;
        EXPECT_TRUE(entry->resource.startsWith(u":/artwork/")) << name;
        const QImage glyph = Symbols::glyph(QString::fromLatin1(name), 18, Symbols::Weight::regular, 2.0);
        ASSERT_FALSE(glyph.isNull()) << name;
        // An outline drawing, not a filled blob: much of its box stays clear.
        const int area = glyph.width() * glyph.height();
        // For a 36 × 36 box (1296 pixels) this asks for more than 129 and fewer than 777 covered
        // pixels.
        EXPECT_GT(coveredPixels(glyph), area / 10) << name;
        EXPECT_LT(coveredPixels(glyph), area * 6 / 10) << name;
        drawn << glyph;
    }
    drawn << Symbols::glyph(u"speedometer", 18, Symbols::Weight::regular, 2.0);
    // QImage equality compares size and pixels, and each pair i < j is checked once.
    for (int i = 0; i < drawn.size(); ++i)
        for (int j = i + 1; j < drawn.size(); ++j)
            EXPECT_NE(drawn[i], drawn[j]) << i << " " << j;
}

// The energy bar's (and the drive auto-detection's) lightning bolt, the sound effects' sparkles
// and the G-meter's dotted circle are drawings of their own, told apart from each other: the
// theme draws the first two as a trophy and the last as a filled disc.
TEST(Symbols, BoltSparklesAndDottedCircleAreTheirOwnDrawings)
{
    QList<QImage> drawn;
    for (const char *name : {"bolt.fill", "sparkles", "circle.dotted"}) {
        const auto entry = Symbols::lookup(QString::fromLatin1(name));
        ASSERT_TRUE(entry) << name;
        EXPECT_TRUE(entry->resource.startsWith(u":/artwork/")) << name;
        // An empty theme icon means the picture always comes from the bundled artwork, never from
        // the installed theme.
        EXPECT_TRUE(entry->themeIcon.isEmpty()) << name << " " << entry->themeIcon.toStdString();
        const QImage glyph = Symbols::glyph(QString::fromLatin1(name), 18, Symbols::Weight::regular, 2.0);
        ASSERT_FALSE(glyph.isNull()) << name;
        const int area = glyph.width() * glyph.height();
        EXPECT_GT(coveredPixels(glyph), area / 8) << name;
        EXPECT_LT(coveredPixels(glyph), area * 6 / 10) << name;
        drawn << glyph;
    }
    for (int i = 0; i < drawn.size(); ++i)
        for (int j = i + 1; j < drawn.size(); ++j)
            EXPECT_NE(drawn[i], drawn[j]) << i << " " << j;
}

TEST(Symbols, EveryThemeIconOfTheTableIsInstalled)
{
    // The probe icon stands for the whole theme: without it the test is skipped rather than
    // failed.
    if (Symbols::themeIconFile(QStringLiteral("edit-delete")).isEmpty())
        GTEST_SKIP() << "Breeze icon theme not installed";
    for (const auto &entry : Symbols::table()) {
        if (entry.themeIcon.isEmpty())
            continue;
        EXPECT_FALSE(Symbols::themeIconFile(entry.themeIcon).isEmpty()) << entry.themeIcon.toStdString();
        // Drawn with the default weight and ratio, to show that each theme entry renders, not just
        // that its file exists.
        EXPECT_FALSE(Symbols::glyph(entry.symbolName, 22).isNull()) << entry.symbolName.toStdString();
    }
}

TEST(Symbols, UnknownNamesAndUnusableSizesGiveNoImage)
{
    // An unknown name, zero or NaN point size and a negative ratio each give a null image instead
    // of a guess.
    EXPECT_TRUE(Symbols::glyph(u"no.such.symbol", 28).isNull());
    EXPECT_TRUE(Symbols::glyph(u"speedometer", 0).isNull());
    EXPECT_TRUE(Symbols::glyph(u"speedometer", std::nan("")).isNull());
    EXPECT_TRUE(Symbols::glyph(u"speedometer", 28, Symbols::Weight::regular, -1).isNull());
    EXPECT_TRUE(Symbols::namedImage(u"nothing").isNull());
    // A name with parent-folder steps must not resolve to a file outside the icon theme.
    EXPECT_TRUE(Symbols::themeIconFile(QStringLiteral("../../etc/passwd")).isEmpty());
}

TEST(Symbols, BoldThickensTheStrokes)
{
    const QImage regular = Symbols::glyph(u"pedal.brake", 34, Symbols::Weight::regular, 2);
    const QImage bold = Symbols::glyph(u"pedal.brake", 34, Symbols::Weight::bold, 2);
    // Same size and ratio, so the only difference is weight; bold must cover more than 15% more
    // pixels.
    EXPECT_GT(coveredPixels(bold), coveredPixels(regular) * 1.15);
}

TEST(Symbols, TintBySourceAtopKeepsCoverageAndDarkensTranslucentTints)
{
    const QImage glyph = Symbols::glyph(u"pedal.brake", 28, Symbols::Weight::regular, 2);
    const QImage dim =
        Symbols::tinted(u"pedal.brake", 28, Symbols::Weight::regular, QColor::fromRgbF(1, 1, 1, 0.3), 2);
    ASSERT_EQ(glyph.size(), dim.size());
    int opaqueSeen = 0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QRgb g = glyph.pixel(x, y);
            const QRgb d = dim.pixel(x, y);
            ASSERT_EQ(qAlpha(g), qAlpha(d));
            if (qAlpha(d) == 255) {
                ++opaqueSeen;
                // white × 0.3 + black × 0.7: an opaque dark grey.
                EXPECT_NEAR(qRed(d), 77, 2);
            }
        }
    // Guards against the grey check never running because no pixel was fully opaque.
    EXPECT_GT(opaqueSeen, 20);
    const QImage red = Symbols::tinted(u"pedal.brake", 28, Symbols::Weight::bold, systemcolors::red());
    bool sawRed = false;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            if (qAlpha(red.pixel(x, y)) == 255)
                sawRed = sawRed || red.pixel(x, y) == systemcolors::red().rgba();
    // Some opaque pixel must be exactly the opaque system red, so a fully opaque tint is not
    // blended.
    EXPECT_TRUE(sawRed);
}

TEST(Symbols, NamedPicturesHaveTheirOwnSizeAndColours)
{
    const QImage car = Symbols::namedImage(u"CarSilhouette");
    ASSERT_FALSE(car.isNull());
    EXPECT_GT(car.width(), car.height());
    const QImage logo = Symbols::namedImage(u"logo_app", 0.5);
    ASSERT_FALSE(logo.isNull());
    // Asked for at a factor of 0.5, the logo is 128 pixels wide.
    EXPECT_EQ(logo.width(), 128);
}

TEST(Symbols, ArtworkGolden)
{
    // All telemetry glyphs in a row on a mid-grey strip, tinted white, then the car and the logo.
    QImage sheet(420, 120, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(90, 90, 90));
    QPainter painter(&sheet);
    double x = 6;
    for (const char *name : kTelemetryGlyphs) {
        const QImage glyph =
            Symbols::tinted(QString::fromLatin1(name), 40, Symbols::Weight::regular, Qt::white);
        painter.drawImage(QPointF(x, 6), glyph);
        // Advancing by the device-independent width, plus a 12-unit gap, keeps the glyphs from
        // overlapping on the ratio-1 sheet.
        x += glyph.deviceIndependentSize().width() + 12;
    }
    const QImage bold =
        Symbols::tinted(u"steeringwheel.and.hands", 40, Symbols::Weight::bold, systemcolors::blue());
    painter.drawImage(QPointF(x, 6), bold);
    // Drawing into a rectangle scales the named pictures to fit it.
    painter.drawImage(QRectF(6, 60, 140, 52), Symbols::namedImage(u"CarSilhouette"));
    painter.drawImage(QRectF(160, 60, 56, 56), Symbols::namedImage(u"logo_app"));
    painter.end();
    // Compared with the stored "symbols" image of the "platform" group; changing a glyph, size,
    // colour or position needs that image renewed.
    golden::expectMatches(sheet, QStringLiteral("platform"), QStringLiteral("symbols"));
}

TEST(SystemColors, NamedTableMatchesTheAccessors)
{
    EXPECT_EQ(systemcolors::named(u"systemRed"), systemcolors::red());
    EXPECT_EQ(systemcolors::named(u"systemGreen"), systemcolors::green());
    EXPECT_EQ(systemcolors::named(u"systemBlue"), systemcolors::blue());
    // Lookup is case-sensitive: the wrongly capitalised name gives no colour.
    EXPECT_FALSE(systemcolors::named(u"SystemRed"));
    // The secondary colour must be translucent.
    EXPECT_LT(systemcolors::secondary().alpha(), 255);
}

} // namespace symbols_test
