/*
 * Tests UndoCoordinator, the object that holds the canUndo and canRedo flags and the undo and redo
 * actions a menu calls. A fresh coordinator has both flags false and actions that do nothing, and
 * shared() always returns one instance. The History helper plays a model that installs its flags
 * and actions only when one of its stacks turns empty or non-empty. With two models, the
 * coordinator serves whichever installed last. The actions capture a QPointer, so a destroyed
 * model's actions do nothing. The last tests check that replacing an action frees what the old
 * closure captured, even while that closure is running.
 */
#include "model/UndoCoordinator.h"

#include <QPointer>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace undo_coordinator_test
{

namespace
{

// A stand-in for an undo history that hands itself to the coordinator the way the viewer
// does: flags and actions are rewritten only when a stack turns empty or non-empty.
class History : public QObject
{
  public:
    explicit History(UndoCoordinator &coordinator) : m_coordinator(coordinator) {}

    void push(int entry)
    {
        // The undo flag only changes when the first entry arrives, and the redo flag only changes
        // when a non-empty redo stack is cleared; any other push leaves both flags as they were.
        const bool wasEmpty = m_undo.empty();
        m_undo.push_back(entry);
        const bool redoHadEntries = !m_redo.empty();
        m_redo.clear();
        if (wasEmpty || redoHadEntries)
            install();
    }
    void undo()
    {
        if (m_undo.empty())
            return;
        m_redo.push_back(m_undo.back());
        m_undo.pop_back();
        // With undo {1} and redo empty, one undo leaves undo empty and redo {1}, so both
        // conditions hold and install runs once.
        if (m_undo.empty() || m_redo.size() == 1)
            install();
    }
    void redo()
    {
        if (m_redo.empty())
            return;
        m_undo.push_back(m_redo.back());
        m_redo.pop_back();
        // This mirrors undo: install runs when redo has just emptied or undo has just gained its
        // first entry.
        if (m_redo.empty() || m_undo.size() == 1)
            install();
    }
    void install()
    {
        m_coordinator.setCanUndo(!m_undo.empty());
        m_coordinator.setCanRedo(!m_redo.empty());
        // The closures outlive this object once it is gone; the guarded pointer turns null, so a
        // stale action returns instead of calling into a destroyed History.
        QPointer<History> self(this);
        m_coordinator.setUndoAction([self] {
            if (self)
                self->undo();
        });
        m_coordinator.setRedoAction([self] {
            if (self)
                self->redo();
        });
    }

    std::vector<int> m_undo;
    std::vector<int> m_redo;

  private:
    UndoCoordinator &m_coordinator;
};

TEST(UndoCoordinator, StartsDisabledWithActionsThatDoNothing)
{
    UndoCoordinator coordinator;
    EXPECT_FALSE(coordinator.canUndo());
    EXPECT_FALSE(coordinator.canRedo());
    coordinator.undoAction()();
    coordinator.redoAction()();
    EXPECT_FALSE(coordinator.canUndo());
    EXPECT_FALSE(coordinator.canRedo());
}

TEST(UndoCoordinator, SharedIsOneInstance)
{
    EXPECT_EQ(&UndoCoordinator::shared(), &UndoCoordinator::shared());
}

TEST(UndoCoordinator, EveryFlagWriteNotifies)
{
    UndoCoordinator coordinator;
    std::vector<bool> undoSeen, redoSeen;
    QObject::connect(&coordinator, &UndoCoordinator::canUndoChanged, [&](bool v) { undoSeen.push_back(v); });
    QObject::connect(&coordinator, &UndoCoordinator::canRedoChanged, [&](bool v) { redoSeen.push_back(v); });
    coordinator.setCanUndo(true);
    // Writing the same value again still emits a signal, which is why undoSeen ends with two true
    // entries.
    coordinator.setCanUndo(true);
    coordinator.setCanRedo(false);
    EXPECT_EQ(undoSeen, (std::vector<bool>{true, true}));
    EXPECT_EQ(redoSeen, std::vector<bool>{false});
    // Reading through property() checks that the flags are exposed to Qt's property system under
    // these names.
    EXPECT_TRUE(coordinator.property("canUndo").toBool());
    EXPECT_FALSE(coordinator.property("canRedo").toBool());
}

TEST(UndoCoordinator, MenuUndoOfTheLastEntryFlipsBothFlags)
{
    UndoCoordinator coordinator;
    History viewer(coordinator);
    viewer.push(1);
    ASSERT_TRUE(coordinator.canUndo());
    ASSERT_FALSE(coordinator.canRedo());

    coordinator.undoAction()(); // the Edit menu's Undo
    EXPECT_TRUE(viewer.m_undo.empty());
    EXPECT_FALSE(coordinator.canUndo());
    EXPECT_TRUE(coordinator.canRedo());

    coordinator.redoAction()();
    EXPECT_EQ(viewer.m_undo, std::vector<int>{1});
    EXPECT_TRUE(coordinator.canUndo());
    EXPECT_FALSE(coordinator.canRedo());
}

TEST(UndoCoordinator, LastWriterWinsWhenTheViewerHandsBack)
{
    UndoCoordinator coordinator;
    History library(coordinator);
    History viewer(coordinator);
    viewer.push(1);
    viewer.push(2);
    // The library has empty stacks, so canUndo becomes false, and its undo returns at once on an
    // empty stack, so the viewer keeps both entries.
    library.install(); // the viewer went away: the library takes the menu back
    EXPECT_FALSE(coordinator.canUndo());
    coordinator.undoAction()();
    EXPECT_EQ(viewer.m_undo.size(), 2u) << "the viewer's history must not be reached any more";
}

TEST(UndoCoordinator, ActionsOfAReleasedModelDoNothing)
{
    UndoCoordinator coordinator;
    auto library = std::make_unique<History>(coordinator);
    library->push(1);
    library.reset();
    coordinator.undoAction()();
    coordinator.redoAction()();
    SUCCEED();
}

TEST(UndoCoordinator, ReplacingAnActionReleasesWhatItCaptured)
{
    UndoCoordinator coordinator;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    coordinator.setUndoAction([token] { ++*token; });
    token.reset();
    // The local copy is gone, but the coordinator's stored closure still holds the token.
    EXPECT_FALSE(watch.expired());
    coordinator.setUndoAction(nullptr); // an empty action installs the no-op
    EXPECT_TRUE(watch.expired());
    // After nullptr is passed in, calling the action must still be valid, so the coordinator
    // stores a callable that does nothing.
    coordinator.undoAction()();
}

TEST(UndoCoordinator, AnActionMayReplaceItselfWhileRunning)
{
    UndoCoordinator coordinator;
    auto state = std::make_shared<std::vector<int>>();
    coordinator.setUndoAction([state, &coordinator] {
        // Installing a new action destroys the coordinator's copy of this closure; the captured
        // state must still be alive for the rest of this body.
        coordinator.setUndoAction([] {});
        state->push_back(1);
    });
    coordinator.undoAction()();
    EXPECT_EQ(*state, std::vector<int>{1});
}

} // namespace

} // namespace undo_coordinator_test
