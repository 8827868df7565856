/*
 * Computes the clip list's stacked row rectangles, and the sub-rectangles inside a clip row or a
 * transition row, from a clip count and a width alone. make places every item at full width, one
 * below another. rowParts and pickerParts are static and depend only on the rectangle they are
 * given, so painting, clicks and tooltips that pass the same rectangle get the same parts. slotAt,
 * itemAt and find answer hit-test and lookup questions against the built items.
 */
#include "ui/highlights/ReelClipListLayout.h"

#include <algorithm>
#include <cstdlib>

ReelClipListLayout ReelClipListLayout::make(int clipCount, int width)
{
    ReelClipListLayout layout;
    // y holds the running height, and add places each item at the current y. For two clips: intro
    // 0–30, slot 0 30–48, clip 0 48–131, slot 1 131–149, transition 1 149–177, clip 1 177–260,
    // slot 2 260–278, outro 278–308, total 308–338, height 338.
    int y = 0;
    const auto add = [&](Kind kind, int index, int height) {
        layout.items.push_back({kind, index, QRect(0, y, width, height)});
        y += height;
    };
    add(Kind::intro, 0, kEdgeRowHeight);
    add(Kind::slot, 0, kSlotHeight);
    for (int i = 0; i < clipCount; ++i) {
        // Transition i leads into clip i, so the first clip has no transition row.
        if (i >= 1)
            add(Kind::transition, i, kTransitionRowHeight);
        add(Kind::clipRow, i, kClipRowHeight);
        add(Kind::slot, i + 1, kSlotHeight);
    }
    add(Kind::outro, 0, kEdgeRowHeight);
    add(Kind::total, 0, kTotalHeight);
    layout.height = y;
    return layout;
}

// The handle (30×44) is centred vertically, and the 112×63 thumbnail sits 10 below the top,
// leaving 10 above and below in an 83-high row. From the right edge come the remove button (16
// square, 20 in) and then seven 18-wide switches with 2 between them. For a row at x 0, the handle
// is at 8, the thumbnail at 50 and the name at 174.
ReelClipListLayout::RowParts ReelClipListLayout::rowParts(const QRect &row)
{
    RowParts parts;
    const int top = row.top() + 10;
    const int mid = row.center().y();
    int x = row.left() + 8;
    parts.handle = QRect(x, mid - 22, 30, 44);
    x += 30 + 12;
    parts.thumbnail = QRect(x, top, 112, 63);
    x += 112 + 12;
    const int right = row.right() - 20;
    parts.remove = QRect(right - 16, mid - 8, 16, 16);
    int switchRight = parts.remove.left() - 12 - 6;
    // The switches are built from right to left and inserted at the front, so the vector ends up
    // ordered left to right.
    for (int i = 6; i >= 0; --i) {
        parts.switches.insert(parts.switches.begin(), QRect(switchRight - 18, mid - 9, 18, 18));
        switchRight -= 18 + 2;
    }
    // On narrow rows the switches may reach into the text, and max keeps name and info at least 40
    // wide.
    const int nameRight = std::max(x + 40, parts.switches.front().left() - 12);
    parts.name = QRect(x, mid - 20, nameRight - x, 18);
    parts.info = QRect(x, mid + 3, nameRight - x, 16);
    return parts;
}

// The content is centred across the row. The duration block is 70 wide: a 3 gap, 28 for the
// frames, a 3 gap and two 18-wide buttons. With a caption and a duration the content is
// 44+10+150+70=274, so in a 500-wide row it starts 113 from the left. Without a duration, frames
// and the step buttons stay empty rectangles.
ReelClipListLayout::PickerParts ReelClipListLayout::pickerParts(const QRect &row, bool hasCaption,
                                                                bool showsDuration)
{
    PickerParts parts;
    parts.lineY = row.center().y();
    const int captionWidth = hasCaption ? 44 : 0;
    const int pickerWidth = 150;
    const int durationWidth = showsDuration ? 3 + 28 + 3 + 36 : 0;
    const int contentWidth = captionWidth + (hasCaption ? 10 : 0) + pickerWidth + durationWidth;
    int x = row.left() + (row.width() - contentWidth) / 2;
    const int mid = row.center().y();
    if (hasCaption) {
        parts.caption = QRect(x, mid - 8, captionWidth, 16);
        x += captionWidth + 10;
    }
    parts.picker = QRect(x, mid - 11, pickerWidth, 22);
    x += pickerWidth;
    if (showsDuration) {
        x += 3;
        parts.frames = QRect(x, mid - 8, 28, 16);
        x += 28 + 3;
        parts.stepDown = QRect(x, mid - 9, 18, 18);
        parts.stepUp = QRect(x + 18, mid - 9, 18, 18);
    }
    return parts;
}

// The slot whose centre is nearest to y wins, and the first of two equally near slots is kept. A y
// above or below the list maps to the first or last slot. The result is none only when items hold
// no slot, and a layout from make always holds slot 0.
std::optional<int> ReelClipListLayout::slotAt(int y) const
{
    std::optional<int> best;
    int bestDistance = 0;
    for (const Item &item : items) {
        if (item.kind == Kind::slot) {
            const int distance = std::abs(item.rect.center().y() - y);
            if (!best || distance < bestDistance) {
                best = item.index;
                bestDistance = distance;
            }
        }
    }
    return best;
}

// Items are stacked without overlap, so the first rectangle containing the point is the only one.
// An empty layout gives null.
const ReelClipListLayout::Item *ReelClipListLayout::itemAt(QPoint point) const
{
    for (const Item &item : items)
        if (item.rect.contains(point))
            return &item;
    return nullptr;
}

const ReelClipListLayout::Item *ReelClipListLayout::find(Kind kind, int index) const
{
    for (const Item &item : items)
        if (item.kind == kind && item.index == index)
            return &item;
    return nullptr;
}
