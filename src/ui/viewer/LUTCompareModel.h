#pragma once

#include <QColor>
#include <QMarginsF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

// The LUT compare view's decisions: which pictures show (graded, the ungraded split mirror, the
// hand-over copy), how the frame is split, the key whose change re-applies the preview mode, and
// the labels. Pure; the view paints what these give.
namespace lutcompare
{

struct Inputs {
    QString lutSplitMode = QStringLiteral("vertical"); // "vertical", "horizontal", "full", or anything
    bool lutBypassed = false;
    bool hasMirrorPlayer = false; // the model publishes a split mirror
    bool splitMirrorReady = false;
    bool mirrorTransitionActive = false;
};

struct Layers {
    bool splitActive = false;   // grade on and a split mode
    bool horizontal = false;    // top and bottom instead of left and right
    bool mirrorShown = false;   // split active and the mirror ready
    bool mirrorLayer = false;   // the mirror's layer is present (invisible until shown)
    bool divider = false;       // the line between the halves
    bool handOverLayer = false; // the mirror over the whole frame while it is being dropped
};
Layers layers(const Inputs &in);

// The key whose change asks for the preview mode again: slot index (-1 for none), the LUT's
// file, the split mode and the bypass switch, joined by "_".
QString compareKey(std::optional<int> activeLUTIndex, const QString &lutFilePath, const QString &lutSplitMode,
                   bool lutBypassed);

// The clipping of the two pictures: the whole rectangle when not active; else the left (top
// when horizontal) half for the first picture and the right (bottom) half for the other.
QRectF splitMask(const QRectF &rect, bool showFirst, bool horizontal, bool active);

// The 1-point white line between the halves (in `rect`'s coordinates).
QRectF dividerRect(const QRectF &rect, bool horizontal);

struct Label {
    enum class Style { secondary, white, orange };
    QString text;
    Style style = Style::white;
    QRectF box;              // the frame the label is aligned in
    Qt::Alignment alignment; // within box, after the padding
    QMarginsF padding;       // left, top, right, bottom
};
// The labels for a picture frame `rect`; they follow the settings alone (also while the mirror
// is not ready yet).
std::vector<Label> labels(const QRectF &rect, bool lutBypassed, const QString &lutSplitMode,
                          const QString &lutName);

QColor labelColor(Label::Style style);

} // namespace lutcompare
