// What a user reads in the real viewer window over generated footage: the gauges' labels at the
// smallest windows, and the tool buttons' glyphs while they are switched on.
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/GlyphHeight.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <functional>

namespace viewer_legibility_test
{

namespace
{

using glyphheight::brightHeight;
using glyphheight::labelCorner;
using window_test::pumpFor;
using window_test::waitUntil;

struct Fixture : viewer_window_test::GeneratedEvent {
    Fixture() : GeneratedEvent(QTime(21, 0, 0)) {}
};

using viewer_window_test::showReady;

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most contrast any pixel inside `r` (less a 2-pixel margin) of `shot` has with `fill`: the
// glyph's against the button's fill.
double glyphContrast(const QImage &shot, const QRect &r, const QColor &fill)
{
    double glyph = 1;
    for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
        for (int x = r.left() + 2; x < r.right() - 1; ++x)
            glyph = std::max(glyph, contrast(shot.pixelColor(x, y), fill));
    return glyph;
}

// The fixture's event in a real window of each size, open and ready, handed to `look` with a
// name for the size.
void atEachSize(Fixture &fx, std::initializer_list<QSize> sizes,
                const std::function<void(ViewerWindow &, ViewerView &, const std::string &)> &look)
{
    for (const QSize size : sizes) {
        const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
        ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr,
                            /*readOnly=*/true);
        ASSERT_TRUE(showReady(window, size)) << where;
        look(window, *window.view(), where);
    }
}

} // namespace

// The "G" and "Z" of the gauges and the G-meter's value are drawn at a legible size at the
// window's minimum size and just above it: their glyphs at least 6 pixels tall (a 9-pixel
// font), as the bar's own labels are.
TEST(ViewerLegibility, GaugeLabelsAreLegibleAtTheSmallestWindows)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    atEachSize(fx, {QSize(900, 600), QSize(960, 640)},
               [&](ViewerWindow &, ViewerView &view, const std::string &where) {
                   ViewerViewModel &vm = view.viewModel();
                   vm.seek(MediaTime::fromSeconds(1, 600));
                   ViewerOverlayView &overlay = *view.overlayView();
                   ASSERT_TRUE(waitUntil([&] {
                       view.refresh();
                       return overlay.state().sample.has_value();
                   })) << where;
                   const ViewerOverlayLayout layout = overlay.currentLayout();
                   ASSERT_TRUE(layout.gMeter && layout.zBounce) << where;
                   ASSERT_LT(layout.gMeter->width(), 100) << where << ": a small window draws small gauges";

                   QImage picture(overlay.size(), QImage::Format_ARGB32_Premultiplied);
                   picture.fill(Qt::black);
                   overlay.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
                   // The labels stand in the top corners of each gauge.
                   auto corner = [](const QRectF &gauge, bool left) {
                       return labelCorner(gauge.toAlignedRect(), left);
                   };
                   EXPECT_GE(brightHeight(picture, corner(*layout.gMeter, true)), 6) << where << " G";
                   EXPECT_GE(brightHeight(picture, corner(*layout.gMeter, false)), 6) << where << " G value";
                   EXPECT_GE(brightHeight(picture, corner(*layout.zBounce, true)), 6) << where << " Z";
                   // Still inside their gauges: nothing drawn bright above a gauge's top edge.
                   for (const QRectF &gauge : {*layout.gMeter, *layout.zBounce}) {
                       const QRect g = gauge.toAlignedRect();
                       EXPECT_EQ(brightHeight(picture, QRect(g.left(), g.top() - 6, g.width(), 5)), 0)
                           << where;
                   }
               });
}

// A switch of the bar that is on keeps its glyph readable on its pressed look: a contrast of at
// least 4.5:1 between the glyph and the fill under it, measured on the window's pixels, at the
// smallest window and a large one.
TEST(ViewerLegibility, CheckedToolButtonsKeepTheirGlyphsReadable)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    using C = ViewerControlBar::Command;
    atEachSize(fx, {QSize(900, 600), QSize(1920, 1080)},
               [&](ViewerWindow &window, ViewerView &view, const std::string &where) {
                   for (const C c : {C::trim, C::plates, C::hud, C::audio}) {
                       QToolButton *b = view.controlBar()->button(c);
                       ASSERT_TRUE(b->isEnabled()) << where << " " << int(c);
                       const QImage before = window.grab().toImage();
                       const QRect r(b->mapTo(&window, QPoint(0, 0)), b->size());
                       const QColor barColour = before.pixelColor(r.left() + 2, r.center().y());
                       b->click();
                       pumpFor(50);
                       ASSERT_TRUE(b->isChecked()) << where << " " << int(c);
                       const QImage shot = window.grab().toImage();
                       const QRect on(b->mapTo(&window, QPoint(0, 0)), b->size());
                       const QColor fill = shot.pixelColor(on.left() + 2, on.center().y());
                       const double glyph = glyphContrast(shot, on, fill);
                       EXPECT_GE(glyph, 4.5)
                           << where << " button " << int(c) << " fill " << fill.name().toStdString();
                       // And it looks pressed: its fill is not the bar's.
                       EXPECT_GT(contrast(fill, barColour), 1.2) << where << " button " << int(c);
                       b->click();
                       pumpFor(20);
                       EXPECT_FALSE(b->isChecked()) << where << " " << int(c);
                   }
               });
}

// Under the pointer every button of the bar keeps its glyph readable: the hover fill stays dark
// under the pale glyphs (the style's own hover panel is nearly white), the speed menu included.
TEST(ViewerLegibility, HoveredBarButtonsKeepTheirGlyphsReadable)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    atEachSize(fx, {QSize(900, 600), QSize(1920, 1080)},
               [&](ViewerWindow &window, ViewerView &view, const std::string &where) {
                   pumpFor(50);
                   const QList<QToolButton *> buttons = view.controlBar()->findChildren<QToolButton *>();
                   int looked = 0;
                   for (QToolButton *b : buttons) {
                       if (!b->isVisibleTo(&window) || !b->isEnabled())
                           continue;
                       const std::string name = where + " '" + b->toolTip().toStdString() + "'";
                       QTest::mouseMove(b, b->rect().center());
                       ASSERT_TRUE(waitUntil([&] { return b->underMouse(); }, 60000)) << name;
                       pumpFor(20);
                       const QImage shot = window.grab().toImage();
                       const QRect r(b->mapTo(&window, QPoint(0, 0)), b->size());
                       const QColor fill = shot.pixelColor(r.left() + 2, r.center().y());
                       const double glyph = glyphContrast(shot, r, fill);
                       EXPECT_GE(glyph, 4.5) << name << " fill " << fill.name().toStdString();
                       ++looked;
                   }
                   EXPECT_GE(looked, 12) << where;
                   QTest::mouseMove(&window, QPoint(2, 2));
               });
}

} // namespace viewer_legibility_test
