/*
 * Keeps a capped undo stack and a redo stack of UndoEntry values; push trims and clears redo, and
 * take pops the newest entry.
 */
#include "viewer/UndoHistory.h"

void UndoHistory::push(UndoEntry entry)
{
    m_undo.push_back(std::move(entry));
    if (m_undo.size() > size_t(maxUndoLevels))
        m_undo.erase(m_undo.begin());
    // A new edit starts a new branch, so the old redo steps no longer apply.
    m_redo.clear();
}

std::optional<UndoEntry> UndoHistory::takeUndo()
{
    if (m_undo.empty())
        return std::nullopt;
    UndoEntry e = std::move(m_undo.back());
    m_undo.pop_back();
    return e;
}

std::optional<UndoEntry> UndoHistory::takeRedo()
{
    if (m_redo.empty())
        return std::nullopt;
    UndoEntry e = std::move(m_redo.back());
    m_redo.pop_back();
    return e;
}

void UndoHistory::clear()
{
    m_undo.clear();
    m_redo.clear();
}
