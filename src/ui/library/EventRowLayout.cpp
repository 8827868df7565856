/*
 * Turns an event row's rectangle and font metrics into the rectangles of its parts, from left to
 * right: a three-button action column with tag dots beneath, the indicator, then the thumbnail and
 * the text column in the main area. Every part is centred vertically on the row. rowHeight() sizes
 * rows for the tallest part, and compute() places the parts. hitTest() maps a point back to a
 * part, which the delegate uses for tool tips.
 */
#include "ui/library/EventRowLayout.h"

namespace
{
constexpr int horizontalInset = 10;
constexpr int verticalInset = 8;
constexpr int partSpacing = 16;  // between the action column, the indicator and the main area
constexpr int buttonSpacing = 8; // between the three buttons
constexpr int indicatorWidth = 12;
constexpr int mainSpacing = 14; // thumbnail to text column
constexpr int lineSpacing = 2;

// Worked example: title 17, badges 13 and note 15 with 2-pixel gaps give 49; a 15-pixel details
// line adds 17 for 66.
int textColumnHeight(const EventRowMetrics &m, bool hasDetails)
{
    int h = m.titleHeight + lineSpacing + m.badgesHeight + lineSpacing + m.noteHeight;
    if (hasDetails)
        h += m.detailsHeight + lineSpacing;
    return h;
}
} // namespace

int EventRowLayout::rowHeight(const EventRowMetrics &metrics)
{
    // The height is always taken with the details line, so rows with and without metadata are the
    // same height and the shorter column is centred.
    const int text = textColumnHeight(metrics, true);
    const int actions = buttonSize + 4 + dotSize;
    return std::max({text, thumbnailHeight, actions}) + 2 * verticalInset;
}

EventRowLayout EventRowLayout::compute(const QRect &row, const EventRowMetrics &m, bool hasDetails)
{
    EventRowLayout l;
    l.row = row;
    const int centerY = row.center().y();
    int x = row.left() + horizontalInset;

    // Action column: buttons with the dots centred beneath; the column is centred vertically.
    const int columnWidth = 3 * buttonSize + 2 * buttonSpacing;
    // The column's top is set so buttons, the 4-pixel gap and the dots are centred together on the
    // row.
    const int columnTop = centerY - (buttonSize + 4 + dotSize) / 2;
    l.tagButton = QRect(x, columnTop, buttonSize, buttonSize);
    l.renameButton = QRect(x + buttonSize + buttonSpacing, columnTop, buttonSize, buttonSize);
    l.trashButton = QRect(x + 2 * (buttonSize + buttonSpacing), columnTop, buttonSize, buttonSize);
    l.tagDots = QRect(x, columnTop + buttonSize + 4, columnWidth, dotSize);
    x += columnWidth + partSpacing;

    l.indicator = QRect(x, centerY - indicatorWidth / 2, indicatorWidth, indicatorWidth);
    x += indicatorWidth + partSpacing;

    const int right = row.right() - horizontalInset;
    // The main area runs the full row height from the thumbnail to the right inset, so a click
    // anywhere beside the text still lands in it.
    l.mainArea = QRect(QPoint(x, row.top()), QPoint(right, row.bottom()));
    l.thumbnail = QRect(x, centerY - thumbnailHeight / 2, thumbnailWidth, thumbnailHeight);
    x += thumbnailWidth + mainSpacing;

    // Clamped at 0 so a row narrower than the fixed parts gives empty text rects rather than
    // negative widths.
    const int textWidth = std::max(0, right - x + 1);
    int y = centerY - textColumnHeight(m, hasDetails) / 2;
    l.title = QRect(x, y, textWidth, m.titleHeight);
    y += m.titleHeight + lineSpacing;
    if (hasDetails) {
        l.details = QRect(x, y, textWidth, m.detailsHeight);
        y += m.detailsHeight + lineSpacing;
    }
    l.badges = QRect(x, y, textWidth, m.badgesHeight);
    y += m.badgesHeight + lineSpacing;
    // The note keeps its own width rather than the column's.
    l.note = QRect(x, y, std::min(textWidth, 260), m.noteHeight);
    return l;
}

// The order matters where parts overlap: the note and thumbnail lie inside the main area and are
// tested before it.
EventRowLayout::Part EventRowLayout::hitTest(const QPoint &p) const
{
    if (tagButton.contains(p))
        return Part::tagButton;
    if (renameButton.contains(p))
        return Part::renameButton;
    if (trashButton.contains(p))
        return Part::trashButton;
    if (indicator.contains(p))
        return Part::indicator;
    if (note.contains(p))
        return Part::note;
    if (thumbnail.contains(p))
        return Part::thumbnail;
    if (mainArea.contains(p))
        return Part::mainArea;
    return Part::none;
}
