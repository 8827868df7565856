#pragma once

#include "viewer/MinuteTrash.h"

#include <QString>

#include <functional>

class ViewerViewModel;

// The two operations on an open event, from the press to the reloaded event, for the trash
// dialog and the developer tool alike. The GUI thread only copies the model's state, stores the
// snapshot and applies results; the file moves and the reading of the event's files run on one
// worker, whose result comes back through a binding on the model made before it starts (so the
// operation ends even when the screen that started it is gone, and never after the model).
namespace minutetrash
{

// Moving the minutes: the pending snapshot is stored first (refused with a text when it cannot
// be), then the files move, the final snapshot is stored (or removed when nothing went), the
// edit loses exactly the minutes that went and the event is reloaded. `done` runs on the GUI
// thread at the end. Answers an error text when it did not start (another operation on the
// folder runs, or the snapshot could not be stored); nothing was changed then.
QString startTrash(ViewerViewModel &model, const std::vector<MinuteFilesToTrash> &minutes,
                   std::function<void(const TrashOutcome &)> done);

// Bringing the snapshot's files back, then reloading the event; the reload gives the edit back
// once every trashed minute is present and no recorded file is still in the Trash. The stored
// record's journal names the files before the first one moves (finishInterruptedRecovery at a
// later open) and says when the recovery ended. Answers an error text when it did not start.
QString startRecovery(ViewerViewModel &model, const TrashUndoSnapshot &snapshot,
                      std::function<void(const RecoverOutcome &)> done);

// "Another trash or recovery of this event is still running."
QString busyText();

// What the minute rows are built from, copied from the open event on the GUI thread.
WorkInputs workInputs(const ViewerViewModel &model);

} // namespace minutetrash
