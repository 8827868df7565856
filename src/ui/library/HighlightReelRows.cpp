/*
 * Turns a reel into what one list row needs: the duration and clip-count texts, tag dots sorted by
 * label number, and the rectangle of every part of a row. rowLayout feeds hitTest, helpText and
 * buttonRect, so painting, clicks, tooltips and popover anchors all work from the same rectangles.
 */
#include "ui/library/HighlightReelRows.h"

#include "model/DurationText.h"

#include <algorithm>
#include <cmath>

namespace highlightreelrows
{

QString compilationDurationText(const Compilation &compilation)
{
    return durationtext::minutesSeconds(compilation.totalOutputDuration());
}

QString clipCountText(const Compilation &compilation)
{
    // Exactly one gives the singular "clip"; zero and every other count take "clips".
    const qsizetype count = static_cast<qsizetype>(compilation.clips.size());
    return QString::number(count) + (count == 1 ? QStringLiteral(" clip") : QStringLiteral(" clips"));
}

std::vector<EventTag> tagDots(const Compilation &compilation)
{
    std::vector<EventTag> tags(compilation.tags.begin(), compilation.tags.end());
    // Sorts a copy; the reel's own tag set is left as it is.
    std::sort(tags.begin(), tags.end(),
              [](EventTag a, EventTag b) { return a.finderLabelNumber() < b.finderLabelNumber(); });
    return tags;
}

int rowHeight()
{
    return 64;
}

RowLayout rowLayout(const QRect &row, bool hasTags, int notesWidth)
{
    RowLayout layout;
    const int left = row.left() + 8;
    const int buttons = 16;
    // The button column is 16 high, plus a 4-pixel gap and a 9-high dot strip when tagged, and is
    // centred vertically: in a 64-high row its top lies 17 below the row's top with tags and 24
    // without.
    const int columnHeight = buttons + (hasTags ? 4 + 9 : 0);
    const int columnTop = row.top() + (row.height() - columnHeight) / 2;
    layout.tagButton = QRect(left, columnTop, buttons, buttons);
    // QRect::right() is left + width - 1, hence the +1 before each 8-pixel gap; with the row at x
    // 0 the three buttons start at 8, 32 and 56.
    layout.renameButton = QRect(layout.tagButton.right() + 1 + 8, columnTop, buttons, buttons);
    layout.deleteButton = QRect(layout.renameButton.right() + 1 + 8, columnTop, buttons, buttons);
    if (hasTags)
        layout.dots = QRect(left, columnTop + buttons + 4, 3 * buttons + 16, 9);
    const int infoLeft = layout.deleteButton.right() + 1 + 16;
    layout.info = QRect(infoLeft, row.top(), std::max(0, row.right() - infoLeft), row.height());
    layout.icon = QRect(infoLeft, row.top() + (row.height() - 20) / 2, 20, 20);
    const int textLeft = layout.icon.right() + 1 + 10;
    const int textWidth = std::max(0, row.right() - 8 - textLeft);
    const int top = row.top() + (row.height() - 52) / 2;
    layout.name = QRect(textLeft, top, textWidth, 18);
    layout.summary = QRect(textLeft, top + 20, textWidth, 14);
    // The notes field is as wide as its text asks, but never under 60 and never past the text
    // column.
    layout.notes = QRect(textLeft, top + 36, std::min(textWidth, std::max(notesWidth, 60)), 16);
    return layout;
}

Hit hitTest(const RowLayout &layout, const QPoint &point)
{
    if (layout.tagButton.contains(point))
        return Hit::tag;
    if (layout.renameButton.contains(point))
        return Hit::rename;
    if (layout.deleteButton.contains(point))
        return Hit::remove;
    // Notes lie inside info, so they must be tested first; the buttons lie left of info.
    if (layout.notes.contains(point))
        return Hit::notes;
    if (layout.info.contains(point))
        return Hit::info;
    return Hit::none;
}

QString helpText(Hit hit)
{
    switch (hit) {
    case Hit::tag:
        return QStringLiteral("Tag highlight reel");
    case Hit::rename:
        return QStringLiteral("Rename highlight reel");
    case Hit::remove:
        return QStringLiteral("Delete highlight reel");
    case Hit::none:
    case Hit::notes:
    case Hit::info:
        break;
    }
    return {};
}

QRect buttonRect(const RowLayout &layout, Hit hit)
{
    switch (hit) {
    case Hit::tag:
        return layout.tagButton;
    case Hit::rename:
        return layout.renameButton;
    case Hit::remove:
        return layout.deleteButton;
    case Hit::none:
    case Hit::notes:
    case Hit::info:
        break;
    }
    return {};
}

} // namespace highlightreelrows
