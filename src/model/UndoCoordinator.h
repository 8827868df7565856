#pragma once

#include <QObject>

#include <functional>

// The one bridge between the Edit menu's Undo and Redo and whichever undo history is active
// (the library's, or an open viewer's). It keeps no history: whoever is active writes the two
// flags and installs the two actions, and the last writer wins. It never runs the actions and
// never changes the flags by itself.
//
// Main thread only. The process has one instance, shared(), created on first use and kept
// until the process ends; tests make their own with the public constructor.
class UndoCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo WRITE setCanUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo WRITE setCanRedo NOTIFY canRedoChanged)

  public:
    using Action = std::function<void()>;

    explicit UndoCoordinator(QObject *parent = nullptr);

    static UndoCoordinator &shared();

    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    // Every write notifies, also one that does not change the value, so observers can rebuild
    // the menu whenever a client has spoken.
    void setCanUndo(bool value);
    void setCanRedo(bool value);

    // Copies of the installed actions; never empty (a no-op until something is installed).
    // Returned by value so that running one stays safe when it installs new actions itself.
    Action undoAction() const { return m_undoAction; }
    Action redoAction() const { return m_redoAction; }
    // Replacing an action releases the previous one and what it captured. An empty function
    // installs the no-op.
    void setUndoAction(Action action);
    void setRedoAction(Action action);

  signals:
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);

  private:
    bool m_canUndo = false;
    bool m_canRedo = false;
    Action m_undoAction;
    Action m_redoAction;
};
