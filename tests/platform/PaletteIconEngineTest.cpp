// A symbol's icon under a light and a dark application palette: on the dark one its grey ink is
// drawn in the palette's text colour (its disabled text colour when disabled) and its coloured
// parts keep their colours; on the light one it is drawn as the file has it.

#include "platform/drawing/PaletteIconEngine.h"
#include "platform/drawing/Symbols.h"
#include "sample/DesktopPalettes.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace palette_icon_engine_test
{

namespace
{
// The application's palette for the test's length.
struct AppPalette {
    QPalette before = QGuiApplication::palette();
    explicit AppPalette(const QPalette &palette) { QGuiApplication::setPalette(palette); }
    ~AppPalette() { QGuiApplication::setPalette(before); }
};

// The colours at the middle of the left and right halves of a 16 × 16 picture of the icon.
std::pair<QColor, QColor> halves(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    const QImage image =
        icon.pixmap(QSize(16, 16), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    return {image.pixelColor(4, 8), image.pixelColor(12, 8)};
}
} // namespace

TEST(PaletteIconEngine, OnADarkPaletteTheGreyInkTakesTheTextColourAndColoursStay)
{
    // Breeze's grey ink on the left half, a red part on the right.
    QTemporaryDir dir;
    const QString file = dir.filePath("icon.svg");
    QFile svg(file);
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)"
              R"(<rect x="0" y="0" width="8" height="16" fill="#232629"/>)"
              R"(<rect x="8" y="0" width="8" height="16" fill="#da4453"/></svg>)");
    svg.close();
    const QIcon icon(new PaletteIconEngine(file));
    const QColor red(0xda, 0x44, 0x53);
    {
        AppPalette light(sample::desktopPalette(sample::DesktopPalette::light));
        const auto [grey, coloured] = halves(icon);
        EXPECT_EQ(grey, QColor(0x23, 0x26, 0x29));
        EXPECT_EQ(coloured, red);
    }
    {
        const QPalette palette = sample::desktopPalette(sample::DesktopPalette::dark);
        AppPalette dark(palette);
        const auto [grey, coloured] = halves(icon);
        EXPECT_EQ(grey, palette.color(QPalette::WindowText));
        EXPECT_EQ(coloured, red);
        EXPECT_EQ(halves(icon, QIcon::Disabled).first,
                  palette.color(QPalette::Disabled, QPalette::WindowText));
    }
    // Back on the light palette the same icon is drawn as the file has it again.
    EXPECT_EQ(halves(icon).first, QColor(0x23, 0x26, 0x29));
}

TEST(PaletteIconEngine, TheSymbolsIconsFollowThePalette)
{
    // The theme's magnifier and our own bolt: on the dark palette their ink is the text colour.
    const QPalette palette = sample::desktopPalette(sample::DesktopPalette::dark);
    AppPalette dark(palette);
    for (const char *name : {"magnifyingglass", "bolt.fill"}) {
        const QIcon icon = Symbols::icon(QString::fromLatin1(name));
        ASSERT_FALSE(icon.isNull()) << name;
        const QImage image = icon.pixmap(QSize(22, 22), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0, darkInk = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 200)
                    continue;
                ++inked;
                darkInk += qGray(c.rgb()) < 128;
            }
        EXPECT_GT(inked, 5) << name;
        EXPECT_EQ(darkInk, 0) << name << " keeps dark ink on the dark palette";
    }
}

} // namespace palette_icon_engine_test
