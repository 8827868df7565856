#pragma once

#include "highlights/Compilation.h"

#include <QRect>
#include <QString>

#include <vector>

// Pure decisions of the highlight reel list in the library window: texts, tag order and where
// each part of a row lies. Safe on any thread.
namespace highlightreelrows
{
// The reel's total length, truncated to whole seconds, as "%d:%02d" (no hours: 75 min → 75:00).
QString compilationDurationText(const Compilation &compilation);
// "N clip" / "N clips".
QString clipCountText(const Compilation &compilation);
// The reel's tags ordered by their colour-label number: gray, green, purple, blue, yellow, red, orange.
std::vector<EventTag> tagDots(const Compilation &compilation);

// Where a row's parts lie (row coordinates are those of the list's viewport).
struct RowLayout {
    QRect tagButton;
    QRect renameButton;
    QRect deleteButton;
    QRect dots; // empty when the reel has no tags
    QRect icon;
    QRect name;
    QRect summary;
    QRect notes; // the single-line notes field
    QRect info;  // icon, texts and the space after them: one click opens the reel
};
RowLayout rowLayout(const QRect &row, bool hasTags, int notesWidth);
// Height of a row.
int rowHeight();

enum class Hit { none, tag, rename, remove, notes, info };
Hit hitTest(const RowLayout &layout, const QPoint &point);
// The help text of a part of a row; empty for the parts that have none.
QString helpText(Hit hit);
// The rectangle of a row's button (empty for the other parts).
QRect buttonRect(const RowLayout &layout, Hit hit);
} // namespace highlightreelrows
