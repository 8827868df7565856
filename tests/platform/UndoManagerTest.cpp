/*
 * Tests an undo stack in which each undo closure, when it runs, registers its own inverse, so undo
 * and redo travel through the same operation. The tests check step names on both sides, that a new
 * change empties the redo side, that nested groups close into one step whose actions run in
 * reverse, that a level cap drops the oldest steps, and that an undo called from inside a running
 * action is ignored while changed still fires.
 */
#include "platform/UndoManager.h"

#include <gtest/gtest.h>

namespace undo_manager_test
{

namespace
{

// A value changed by an operation that registers its own inverse, as the models do.
struct Counter {
    UndoManager &undo;
    int value = 0;

    void set(int v, const QString &name)
    {
        const int old = value;
        value = v;
        // The closure captures the old value and the name. When undo runs it, set registers the
        // opposite closure, and the test expects the manager to file that closure as the redo
        // step.
        undo.registerUndo([this, old, name] { set(old, name); });
        // Naming after registering labels the step just recorded. During undo the same call names
        // the redo step, which is why redoActionName reads "Two" after one undo.
        undo.setActionName(name);
    }
};

} // namespace

TEST(UndoManager, UndoAndRedoRunThroughTheSameOperation)
{
    UndoManager undo;
    Counter counter{undo};
    counter.set(1, "One");
    counter.set(2, "Two");
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoActionName(), "Two");

    undo.undo();
    EXPECT_EQ(counter.value, 1);
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "Two");
    EXPECT_EQ(undo.undoActionName(), "One");

    undo.redo();
    EXPECT_EQ(counter.value, 2);
    EXPECT_EQ(undo.undoActionName(), "Two");
    EXPECT_FALSE(undo.canRedo());

    // From value 2, two undos walk back through 1 to 0 and empty the undo side; the two redos that
    // follow replay both steps up to 2.
    undo.undo();
    undo.undo();
    EXPECT_EQ(counter.value, 0);
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    undo.redo();
    EXPECT_EQ(counter.value, 2);
}

TEST(UndoManager, NewChangeClearsRedo)
{
    UndoManager undo;
    Counter counter{undo};
    counter.set(1, "One");
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    counter.set(5, "Five");
    EXPECT_FALSE(undo.canRedo());
    undo.redo(); // nothing to redo
    EXPECT_EQ(counter.value, 5);
}

TEST(UndoManager, UndoBodyWithoutNameKeepsTheStepName)
{
    UndoManager undo;
    int value = 0;
    std::function<void(int)> set = [&](int v) {
        const int old = value;
        value = v;
        undo.registerUndo([&, old] { set(old); }); // no name set inside the body
    };
    set(3);
    // The name is set once, outside the closure. The test expects the redo step made during undo
    // to inherit it rather than come out unnamed.
    undo.setActionName("Three");
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), "Three");
}

TEST(UndoManager, GroupRunsActionsInReverseOrderAsOneStep)
{
    UndoManager undo;
    QStringList log;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { log << "a"; });
    undo.beginUndoGrouping();
    undo.registerUndo([&] { log << "b"; });
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo()); // group still open
    // Only the outermost end closes the step; the inner pair has already folded b into the same
    // group.
    undo.endUndoGrouping();
    undo.setActionName("Both");
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    // A group's actions run last-registered first, so b runs before a.
    EXPECT_EQ(log, (QStringList{"b", "a"}));
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, LevelsDropTheOldestSteps)
{
    UndoManager undo;
    Counter counter{undo};
    // With a cap of 2, the third step drops the first, so two undos go from 3 to 2 to 1 and leave
    // the value at 1, not 0.
    undo.setLevelsOfUndo(2);
    counter.set(1, "1");
    counter.set(2, "2");
    counter.set(3, "3");
    undo.undo();
    undo.undo();
    EXPECT_EQ(counter.value, 1);
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, UndoInsideAnActionIsIgnoredAndSignalsChanges)
{
    UndoManager undo;
    int changes = 0;
    QObject::connect(&undo, &UndoManager::changed, [&] { ++changes; });
    int runs = 0;
    undo.registerUndo([&] { ++runs; });
    undo.registerUndo([&] {
        ++runs;
        undo.undo(); // re-entry must not run the other step
    });
    undo.undo();
    // Undo runs the latest step. Its inner undo() must do nothing, so the first step's closure
    // never runs and runs stays at 1.
    EXPECT_EQ(runs, 1);
    // Three emissions: one for each registration and one for the outer undo.
    EXPECT_EQ(changes, 3);
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

} // namespace undo_manager_test
