#pragma once

#include <QRect>
#include <QSize>

// Where the parts of an event row go, as a pure function of the row's rectangle and the line
// heights of the fonts in use. The delegate paints these rectangles and the list maps clicks
// and hovers through hitTest(); tests probe both.
//
// From the leading edge: the action column (tag, rename and trash buttons, the tag dots below),
// the indicator (newly imported dot or opened eye), then the main area with the 80 by 50
// thumbnail and the text column (title, details, badges, note).
struct EventRowMetrics {
    int titleHeight = 17;   // headline
    int detailsHeight = 15; // caption
    int badgesHeight = 13;  // caption-2
    int noteHeight = 16;    // caption, a line edit's text
};

struct EventRowLayout {
    enum class Part { none, tagButton, renameButton, trashButton, indicator, thumbnail, mainArea, note };

    QRect row;
    QRect tagButton;
    QRect renameButton;
    QRect trashButton;
    QRect tagDots; // where the dots start (9 by 9 each, 3 apart)
    QRect indicator;
    QRect mainArea; // thumbnail and text column: the click target of the selection rules
    QRect thumbnail;
    QRect title;
    QRect details;
    QRect badges;
    QRect note;

    static constexpr int buttonSize = 20;
    static constexpr int dotSize = 9;
    static constexpr int thumbnailWidth = 80;
    static constexpr int thumbnailHeight = 50;

    static EventRowLayout compute(const QRect &row, const EventRowMetrics &metrics, bool hasDetails);
    // The height a row needs.
    static int rowHeight(const EventRowMetrics &metrics);
    Part hitTest(const QPoint &point) const;
};
