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
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.55);
    return c;
}

QFont caption(bool semibold)
{
    QFont f = QApplication::font();
    f.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() * 0.9 : 9);
    if (semibold)
        f.setWeight(QFont::DemiBold);
    return f;
}

QFont caption2(bool monospacedDigits)
{
    QFont f = monospacedDigits ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    const double base = QApplication::font().pointSizeF();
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
