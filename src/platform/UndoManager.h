#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

// An undo history of closures, in the manner of the platform undo managers the program's
// models were designed around.
//
// Each undo step is a group of actions with one action name. Registering an action while
// nothing is being undone adds a step to the undo stack (or joins the group opened with
// beginUndoGrouping()) and clears the redo stack. An action registered while a step is being
// undone goes into one new step on the redo stack, and one registered while a step is being
// redone goes into one new step on the undo stack; so an undo body that registers its own
// inverse makes redo run through the same operations. The step built during an undo or redo
// takes over the action name of the step that ran, unless the body sets another.
// Actions of one step run in the reverse order of their registration.
//
// levelsOfUndo() caps each stack (0: no cap); the oldest steps are dropped first.
// Main thread only; actions run synchronously inside undo() and redo().
class UndoManager : public QObject
{
    Q_OBJECT
  public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject *parent = nullptr);

    // Adds an action to the current step (see above). An empty action is ignored.
    void registerUndo(Action action);
    // Names the step being built: the last one registered, or the one built by a running
    // undo or redo. Does nothing when there is no such step.
    void setActionName(const QString &name);

    // Opens an explicit group: every registration until the matching end joins one step.
    // Groups nest; only the outermost one closes the step.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_groupingLevel; }

    bool canUndo() const;
    bool canRedo() const;
    QString undoActionName() const;
    QString redoActionName() const;
    bool isUndoing() const { return m_mode == Mode::undoing; }
    bool isRedoing() const { return m_mode == Mode::redoing; }

    // Runs the newest undo (redo) step; does nothing when there is none, or while a step is
    // already running or a group is open.
    void undo();
    void redo();

    void removeAllActions();

    int levelsOfUndo() const { return m_levels; }
    void setLevelsOfUndo(int levels);

  signals:
    // Any change of either stack or of an action name.
    void changed();

  private:
    struct Step {
        std::vector<Action> actions;
        QString name;
    };
    enum class Mode { normal, undoing, redoing };

    void run(std::deque<Step> &from, Mode mode);
    void trim(std::deque<Step> &stack);

    std::deque<Step> m_undoStack; // newest at the back
    std::deque<Step> m_redoStack;
    Step m_pending;             // the step a running undo or redo builds
    bool m_pendingUsed = false; // whether m_pending collected anything
    bool m_groupOpen = false;   // an explicit group has its step on the undo stack
    int m_groupingLevel = 0;
    int m_levels = 0;
    Mode m_mode = Mode::normal;
};
