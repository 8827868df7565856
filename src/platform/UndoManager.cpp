/*
 * Keeps undo and redo as two stacks of named steps of closures. registerUndo files each action
 * according to m_mode: into m_pending while run() executes a step, into the open group's step, or
 * as a new step. run() pops a step, runs its actions newest first with the mode set, then pushes
 * whatever they registered onto the opposite stack under the popped step's name.
 */
#include "platform/UndoManager.h"

#include <utility>

UndoManager::UndoManager(QObject *parent) : QObject(parent) {}

void UndoManager::registerUndo(Action action)
{
    if (!action)
        return;
    // This path returns before clearing the redo stack, so a redo that registers its inverse keeps
    // the remaining redo steps.
    if (m_mode != Mode::normal) {
        m_pending.actions.push_back(std::move(action));
        m_pendingUsed = true;
        return;
    }
    // The first registration inside a group pushes a step and marks it open; later ones append to
    // it. With begin, a, b, end there is one step, and undo runs b, then a.
    if (m_groupingLevel > 0 && m_groupOpen) {
        m_undoStack.back().actions.push_back(std::move(action));
    } else {
        m_undoStack.push_back(Step{{std::move(action)}, QString()});
        m_groupOpen = m_groupingLevel > 0;
        trim(m_undoStack);
    }
    // A new change makes the steps that were undone meaningless.
    m_redoStack.clear();
    emit changed();
}

void UndoManager::setActionName(const QString &name)
{
    if (m_mode != Mode::normal) {
        m_pending.name = name;
        return;
    }
    if (m_undoStack.empty())
        return;
    m_undoStack.back().name = name;
    emit changed();
}

void UndoManager::beginUndoGrouping()
{
    // Only the outermost begin resets m_groupOpen, so a new group starts a new step rather than
    // extending an earlier one.
    if (m_groupingLevel++ == 0)
        m_groupOpen = false;
}

void UndoManager::endUndoGrouping()
{
    if (m_groupingLevel == 0)
        return;
    if (--m_groupingLevel == 0)
        m_groupOpen = false;
}

bool UndoManager::canUndo() const
{
    return !m_undoStack.empty() && m_mode == Mode::normal && m_groupingLevel == 0;
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty() && m_mode == Mode::normal && m_groupingLevel == 0;
}

QString UndoManager::undoActionName() const
{
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

void UndoManager::undo()
{
    run(m_undoStack, Mode::undoing);
}

void UndoManager::redo()
{
    run(m_redoStack, Mode::redoing);
}

void UndoManager::run(std::deque<Step> &from, Mode mode)
{
    if (from.empty() || m_mode != Mode::normal || m_groupingLevel > 0)
        return;
    // The step is moved off its stack before any action runs, so actions see the stacks without
    // it.
    Step step = std::move(from.back());
    from.pop_back();
    m_mode = mode;
    m_pending = Step{{}, step.name};
    m_pendingUsed = false;
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
        (*it)();
    m_mode = Mode::normal;
    // If the actions registered nothing, the step is gone from both stacks.
    if (m_pendingUsed) {
        std::deque<Step> &to = mode == Mode::undoing ? m_redoStack : m_undoStack;
        to.push_back(std::move(m_pending));
        trim(to);
    }
    m_pending = Step{};
    m_pendingUsed = false;
    emit changed();
}

void UndoManager::trim(std::deque<Step> &stack)
{
    if (m_levels <= 0)
        return;
    // Oldest steps sit at the front; with m_levels 2 and three steps, the first is dropped.
    while (stack.size() > static_cast<size_t>(m_levels))
        stack.pop_front();
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_groupOpen = false;
    emit changed();
}

void UndoManager::setLevelsOfUndo(int levels)
{
    // A negative level is stored as 0, which means no cap.
    m_levels = levels < 0 ? 0 : levels;
    trim(m_undoStack);
    trim(m_redoStack);
    emit changed();
}
