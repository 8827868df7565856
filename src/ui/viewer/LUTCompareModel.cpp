/*
 * Pure functions behind the compare view. layers() derives which pictures are present from the
 * split mode, bypass and mirror state. compareKey() builds the change-detection string.
 * splitMask() and dividerRect() lay the split on a picture rectangle. labels() and labelColor()
 * give the captions. Split modes are compared only against the "full" and "horizontal" constants,
 * so any other text behaves as a vertical split.
 */
#include "ui/viewer/LUTCompareModel.h"

#include "platform/drawing/SystemColors.h"

namespace lutcompare
{

namespace
{
const QString kFull = QStringLiteral("full");
const QString kHorizontal = QStringLiteral("horizontal");
} // namespace

Layers layers(const Inputs &in)
{
    Layers out;
    // Any mode other than "full", including unknown text, is a split. Bypass switches the split
    // off whatever the mode.
    out.splitActive = !in.lutBypassed && in.lutSplitMode != kFull;
    // This is set from the mode alone, even when no split is active. Callers only use it together
    // with a split.
    out.horizontal = in.lutSplitMode == kHorizontal;
    out.mirrorShown = out.splitActive && in.splitMirrorReady;
    out.mirrorLayer = out.splitActive && in.hasMirrorPlayer;
    out.divider = out.mirrorShown;
    // Hand-over ignores splitActive, so the mirror can still cover the whole frame after the split
    // has been switched off.
    out.handOverLayer = in.mirrorTransitionActive && in.hasMirrorPlayer;
    return out;
}

QString compareKey(std::optional<int> activeLUTIndex, const QString &lutFilePath, const QString &lutSplitMode,
                   bool lutBypassed)
{
    // Example: slot 2, "/a.cube", "vertical", not bypassed gives "2_/a.cube_vertical_false". With
    // no active slot the key starts "-1_".
    return QString::number(activeLUTIndex.value_or(-1)) + QLatin1Char('_') + lutFilePath + QLatin1Char('_') +
           lutSplitMode + QLatin1Char('_') + (lutBypassed ? QStringLiteral("true") : QStringLiteral("false"));
}

QRectF splitMask(const QRectF &rect, bool showFirst, bool horizontal, bool active)
{
    if (!active)
        return rect;
    if (horizontal) {
        // The second half takes the remaining height rather than h, so its lower edge lands
        // exactly on the rectangle's bottom.
        const double h = rect.height() / 2;
        return showFirst ? QRectF(rect.left(), rect.top(), rect.width(), h)
                         : QRectF(rect.left(), rect.top() + h, rect.width(), rect.height() - h);
    }
    const double w = rect.width() / 2;
    return showFirst ? QRectF(rect.left(), rect.top(), w, rect.height())
                     : QRectF(rect.left() + w, rect.top(), rect.width() - w, rect.height());
}

QRectF dividerRect(const QRectF &rect, bool horizontal)
{
    // This is a 1-point band centred on the middle. For a vertical split of a rectangle spanning x
    // 0 to 200, it covers x 99.5 to 100.5.
    const QPointF c = rect.center();
    if (horizontal)
        return QRectF(rect.left(), c.y() - 0.5, rect.width(), 1);
    return QRectF(c.x() - 0.5, rect.top(), 1, rect.height());
}

std::vector<Label> labels(const QRectF &rect, bool lutBypassed, const QString &lutSplitMode,
                          const QString &lutName)
{
    const QString lut = QStringLiteral("LUT: ") + lutName;
    // Bypass shows a single label whatever the split mode.
    if (lutBypassed)
        return {{QStringLiteral("BYPASS"), Label::Style::secondary, rect, Qt::AlignRight | Qt::AlignBottom,
                 QMarginsF(0, 0, 8, 6)}};
    if (lutSplitMode == kFull)
        return {{lut, Label::Style::orange, rect, Qt::AlignRight | Qt::AlignBottom, QMarginsF(0, 0, 8, 6)}};
    // Both split labels sit next to the dividing line.
    if (lutSplitMode == kHorizontal)
        return {{QStringLiteral("ORIGINAL"), Label::Style::white, splitMask(rect, true, true, true),
                 Qt::AlignLeft | Qt::AlignBottom, QMarginsF(8, 0, 0, 5)},
                {lut, Label::Style::orange, splitMask(rect, false, true, true), Qt::AlignLeft | Qt::AlignTop,
                 QMarginsF(8, 5, 0, 0)}};
    // Every mode other than full or horizontal gets the vertical labels. ORIGINAL is right-aligned
    // in the left half and the LUT name left-aligned in the right half, both against the divider.
    return {{QStringLiteral("ORIGINAL"), Label::Style::white, splitMask(rect, true, false, true),
             Qt::AlignRight | Qt::AlignBottom, QMarginsF(0, 0, 8, 6)},
            {lut, Label::Style::orange, splitMask(rect, false, false, true), Qt::AlignLeft | Qt::AlignBottom,
             QMarginsF(8, 0, 0, 6)}};
}

QColor labelColor(Label::Style style)
{
    switch (style) {
    case Label::Style::secondary:
        return systemcolors::secondary();
    case Label::Style::orange:
        return systemcolors::orange();
    case Label::Style::white:
        break;
    }
    // White shares the fallback return after the switch.
    return Qt::white;
}

} // namespace lutcompare
