/*
 * Checks that the undo history keeps only the newest 50 entries, dropping the oldest first. A new
 * push empties the redo stack, and taking from an empty history returns nothing.
 */
#include "viewer/UndoHistory.h"

#include <gtest/gtest.h>

namespace undo_history_test
{

namespace
{
// The in point carries n on a 600 timescale, so each entry can be told apart by its value.
UndoEntry marked(int n)
{
    UndoEntry e;
    e.kind = UndoEntry::Kind::inOut;
    e.inPoint = MediaTime(n, 600);
    return e;
}
} // namespace

TEST(UndoHistory, FiftyOneEditsKeepTheLastFifty)
{
    UndoHistory h;
    for (int i = 0; i < 51; ++i)
        h.push(marked(i));
    ASSERT_EQ(h.undoStack().size(), 50u);
    // A front value of 1 shows that entry 0, the oldest, was dropped.
    EXPECT_EQ(h.undoStack().front().inPoint->value(), 1);
    EXPECT_EQ(h.undoStack().back().inPoint->value(), 50);
}

TEST(UndoHistory, NewEditClearsRedo)
{
    UndoHistory h;
    h.push(marked(1));
    h.appendRedo(*h.takeUndo());
    EXPECT_EQ(h.redoStack().size(), 1u);
    h.push(marked(2));
    EXPECT_TRUE(h.redoStack().empty());
    EXPECT_FALSE(UndoHistory().takeUndo());
}

} // namespace undo_history_test
