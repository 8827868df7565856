#include "model/UndoCoordinator.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace
{
UndoCoordinator::Action orNoOp(UndoCoordinator::Action action)
{
    if (action)
        return action;
    return [] {};
}
} // namespace

UndoCoordinator::UndoCoordinator(QObject *parent)
    : QObject(parent), m_undoAction(orNoOp({})), m_redoAction(orNoOp({}))
{
}

UndoCoordinator &UndoCoordinator::shared()
{
    // Deliberately never destroyed: the installed actions capture models whose own teardown
    // order at exit is not ours to decide, and the menu may ask until the very end.
    static UndoCoordinator *const instance = [] {
        Q_ASSERT(!QCoreApplication::instance() ||
                 QThread::currentThread() == QCoreApplication::instance()->thread());
        return new UndoCoordinator;
    }();
    return *instance;
}

void UndoCoordinator::setCanUndo(bool value)
{
    m_canUndo = value;
    emit canUndoChanged(value);
}

void UndoCoordinator::setCanRedo(bool value)
{
    m_canRedo = value;
    emit canRedoChanged(value);
}

void UndoCoordinator::setUndoAction(Action action)
{
    // Swap first, destroy after: the old closure may own the object that is calling us.
    Action old = std::exchange(m_undoAction, orNoOp(std::move(action)));
}

void UndoCoordinator::setRedoAction(Action action)
{
    Action old = std::exchange(m_redoAction, orNoOp(std::move(action)));
}
