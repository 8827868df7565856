#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The text styles of the export sheets (the options sheet and the camera chooser), derived from
// the desktop's font so they follow its size. GUI thread only.
namespace exportsheettext
{
enum class TextStyle { title2, headline, body, caption, caption2 };

QFont styled(QFont font, TextStyle style);
// A plain-text label in the style, and in `colour` when it is valid.
QLabel *label(const QString &text, TextStyle style, const QColor &colour = QColor(),
              QWidget *parent = nullptr);
// The label's text in `colour`, moved as far off the label's window colour as text must be.
void setColour(QLabel *label, const QColor &colour);
// The secondary text colour of the desktop's palette (light or dark), as it reads on its window
// colour.
QColor secondaryText();
} // namespace exportsheettext
