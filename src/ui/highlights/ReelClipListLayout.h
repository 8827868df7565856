#pragma once

#include <QRect>

#include <optional>
#include <vector>

// Where everything of the reel editor's clip list lies for a reel of `clipCount` clips at a
// width: INTRO row, drop slot 0, then per clip its transition row (from the second clip on),
// its row and the slot after it, the OUTRO row and the total line. Pure; the list widget paints
// these rectangles and hit-tests them, and tests probe them.
struct ReelClipListLayout {
    enum class Kind { intro, slot, transition, clipRow, outro, total };
    struct Item {
        Kind kind;
        int index = 0; // clip position (transition, clipRow) or slot offset (slot)
        QRect rect;
    };
    // Parts of a clip row.
    struct RowParts {
        QRect handle;
        QRect thumbnail;
        QRect name;
        QRect info;
        std::vector<QRect> switches; // seven, in the strip's order
        QRect remove;
    };
    // Parts of a transition row (per clip, INTRO and OUTRO).
    struct PickerParts {
        QRect caption; // empty for a per-clip row
        QRect picker;
        QRect frames;   // empty when the transition is a cut
        QRect stepDown; // empty when the transition is a cut
        QRect stepUp;   // empty when the transition is a cut
        int lineY = 0;  // the hairlines' height
    };

    static constexpr int kEdgeRowHeight = 30;
    static constexpr int kSlotHeight = 18;
    static constexpr int kTransitionRowHeight = 28;
    static constexpr int kClipRowHeight = 83; // 63 + 10 + 10
    static constexpr int kTotalHeight = 30;

    std::vector<Item> items;
    int height = 0;

    static ReelClipListLayout make(int clipCount, int width);
    static RowParts rowParts(const QRect &row);
    static PickerParts pickerParts(const QRect &row, bool hasCaption, bool showsDuration);

    // The drop slot a drag at y falls in: the slot whose strip is nearest (rows count as the
    // slot of their nearer edge); none outside the list's clips.
    std::optional<int> slotAt(int y) const;
    const Item *itemAt(QPoint point) const;
    const Item *find(Kind kind, int index) const;
};
