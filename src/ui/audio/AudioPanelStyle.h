#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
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
// A style sheet giving `selector`'s text the panel palette's window text colours, enabled and
// disabled. Under a window styled by a style sheet a control is drawn with the desktop's
// palette (dark text) rather than the panel's; this hands it the panel's roles back.
QString paletteTextSheet(const QString &selector, const QPalette &panel);
QFont caption(bool semibold = false);
QFont caption2(bool monospacedDigits = false);
QIcon symbol(const QString &name, const QColor &tint, double pointSize = 11);
// A filled circle `size` points across (the record button's light).
QIcon dot(const QColor &colour, int size = 6);

// A box of the panel: a rounded rectangle of `tint` at 5 % behind its content. Painted rather
// than styled, so its controls keep the panel's palette (a style sheet would give them the
// desktop's text colours, dark on the dark panel).
class TintedBox : public QFrame
{
  public:
    TintedBox(const QColor &tint, QWidget *parent);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QColor m_tint;
};
} // namespace AudioPanelStyle
