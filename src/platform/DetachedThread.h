#pragma once

#include <QString>

#include <chrono>
#include <functional>

// Threads that no owner joins. Work whose owner may go away before it ends (an export when its
// window closes, a loader when its list closes) runs on one of these: the owner sets the work's
// cancel flag and returns at once, and the work stops at its next check, cleans up after itself
// and ends on its own. The work must own (or share) everything it touches; its results go back
// only through guarded bindings made on the receiver's thread.
//
// Every such thread is counted, so the program can let the last ones finish their clean-up
// (remove a temporary file, close a writer) before it exits: the application waits for them
// after its event loop ends, and the process waits once more, with a limit, as it unloads.
namespace detachedthread
{

// Starts `work` on a new thread with its own Qt event loop support (a QThread), named `name`.
// Returns at once. Thread-safe. `stop`, when given, asks work that would otherwise run until its
// owner goes (a player's decoder) to end: requestStopAll() calls it while the work runs. False
// when the system refused the thread (or a test did, threadstart::ScopedRefusal): the work and
// `stop` are dropped unrun.
bool start(std::function<void()> work, const QString &name = QString(), std::function<void()> stop = {});

// The program ends: asks every running work that was started with a stop function to end.
// Thread-safe; the stop functions run on the calling thread.
void requestStopAll();

// The number of started threads whose work has not returned yet.
int running();

// Blocks until every started thread's work has returned or the time is up; true when none is
// left. Never call it from such a thread.
bool waitForAll(std::chrono::milliseconds limit);

} // namespace detachedthread
