/*
 * Derives the export sheets' fonts from a base font and fits text colours to the window colour.
 * styled scales or bolds a copy of the font for each style, label builds a plain-text label in
 * that style, and setColour and secondaryText pass a colour through contrast::readable against a
 * window colour.
 */
#include "ui/export/ExportSheetText.h"

#include "ui/common/Contrast.h"

#include <QLabel>
#include <QPalette>

#include <algorithm>

namespace exportsheettext
{
QFont styled(QFont font, TextStyle style)
{
    // A font set in pixels reports no point size, so 10 is used; from 10, title2 is 15, caption is
    // 8 and caption2 is 7.5, and from 8, caption2 would be 5.5 and is raised to 7.
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::title2:
        font.setPointSizeF(base + 5);
        font.setWeight(QFont::DemiBold);
        break;
    case TextStyle::headline:
        font.setWeight(QFont::Bold);
        break;
    case TextStyle::body:
        break;
    case TextStyle::caption:
        font.setPointSizeF(std::max(7.0, base - 2));
        break;
    case TextStyle::caption2:
        font.setPointSizeF(std::max(7.0, base - 2.5));
        break;
    }
    return font;
}

QLabel *label(const QString &text, TextStyle style, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text keeps a "<" in a name from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(styled(l->font(), style));
    if (colour.isValid())
        setColour(l, colour);
    return l;
}

void setColour(QLabel *l, const QColor &colour)
{
    // Kept in its hue, as far off the sheet's colour as text must be.
    QPalette palette = l->palette();
    // The label's own window colour decides how far the colour has to move.
    palette.setColor(QPalette::WindowText, contrast::readable(colour, palette.color(QPalette::Window)));
    l->setPalette(palette);
}

QColor secondaryText()
{
    // Uses a palette that belongs to no widget, not a particular label's palette.
    const QPalette palette;
    return contrast::readable(palette.color(QPalette::PlaceholderText), palette.color(QPalette::Window));
}
} // namespace exportsheettext
