/*
 * Builds the panel's look from the application font and fixed colours: a dark palette with a style
 * sheet that restores its text colours, scaled caption fonts, tinted symbol and dot icons, and a
 * painted translucent box. Each function stands alone and returns a fresh value, and nothing is
 * cached.
 */
#include "ui/audio/AudioPanelStyle.h"

#include "platform/drawing/Symbols.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace AudioPanelStyle
{
QColor secondary()
{
    // The viewer is dark whatever the desktop's scheme: the dimmed label colour of a dark window.
    return QColor(235, 235, 245, 153);
}

QPalette darkPalette(const QPalette &base)
{
    QPalette p = base;
    const QColor text(235, 235, 245);
    p.setColor(QPalette::Window, QColor(30, 30, 30, 242));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Button, QColor(58, 58, 60));
    p.setColor(QPalette::Base, QColor(44, 44, 46));
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    // The disabled colours are set after the calls above, which set every colour group, so those
    // calls cannot overwrite them.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(235, 235, 245, 77));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(235, 235, 245, 77));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(235, 235, 245, 77));
    return p;
}

QString paletteTextSheet(const QString &selector, const QPalette &panel)
{
    // The selector is used twice. With darkPalette's colours and the selector QLabel this gives
    // "QLabel { color: #ffebebf5; } QLabel:disabled { color: #4debebf5; }".
    return QStringLiteral("%1 { color: %2; } %1:disabled { color: %3; }")
        .arg(selector, panel.color(QPalette::Active, QPalette::WindowText).name(QColor::HexArgb),
             panel.color(QPalette::Disabled, QPalette::WindowText).name(QColor::HexArgb));
}

QFont caption(bool semibold)
{
    QFont f = QApplication::font();
    // pointSizeF is -1 for a font sized in pixels, so 9 pt is used in that case. A 10 pt
    // application font gives 9 pt.
    f.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() * 0.9 : 9);
    if (semibold)
        f.setWeight(QFont::DemiBold);
    return f;
}

QFont caption2(bool monospacedDigits)
{
    QFont f = monospacedDigits ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    const double base = QApplication::font().pointSizeF();
    // Both variants scale from the application font's size, so the fixed-width digits match the
    // proportional caption. A 10 pt application font gives 8 pt.
    f.setPointSizeF(base > 0 ? base * 0.8 : 8);
    return f;
}

QIcon symbol(const QString &name, const QColor &tint, double pointSize)
{
    const QImage image = Symbols::tinted(name, pointSize, Symbols::Weight::regular, tint, 2.0);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
} // namespace AudioPanelStyle

namespace AudioPanelStyle
{
QIcon dot(const QColor &colour, int size)
{
    // The circle is drawn at twice the size and marked with pixel ratio 2. A size of 6 gives a 12
    // × 12 pixel circle shown 6 points across.
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(0, 0, size * 2, size * 2));
    p.end();
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}
} // namespace AudioPanelStyle

namespace AudioPanelStyle
{
TintedBox::TintedBox(const QColor &tint, QWidget *parent) : QFrame(parent), m_tint(tint)
{
    // Alpha 13 of 255 is about 5 %, whatever alpha the given colour had.
    m_tint.setAlpha(13);
}

void TintedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_tint);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}
} // namespace AudioPanelStyle
