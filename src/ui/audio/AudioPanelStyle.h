#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

// The audio mix panel's shared look: the lanes' colours, the caption fonts and tinted symbols.
namespace AudioPanelStyle
{
inline QColor orange()
{
    return QColor(255, 149, 0);
}
inline QColor teal()
{
    return QColor(48, 176, 199);
}
inline QColor purple()
{
    return QColor(175, 82, 222);
}
inline QColor red()
{
    return QColor(255, 59, 48);
}
QColor secondary();
// The panel's colours on the viewer's dark window.
QPalette darkPalette(const QPalette &base);
QFont caption(bool semibold = false);
QFont caption2(bool monospacedDigits = false);
QIcon symbol(const QString &name, const QColor &tint, double pointSize = 11);
// A filled circle `size` points across (the record button's light).
QIcon dot(const QColor &colour, int size = 6);
} // namespace AudioPanelStyle
