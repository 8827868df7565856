#pragma once

#include "platform/crypt/ClipKeyFetch.h"

#include <functional>
#include <memory>

// One fetch of keys (clipkeys::KeyFetch) on a thread of its own with an event loop, so the GUI
// thread never waits on the network nor on the headers and key store the fetch reads and writes.
// The thread is detached (detachedthread): whoever started the run may go at any time; dropping
// the run cancels it, and it ends on its own, keeping every key received.
//
// The callbacks are called on the fetch's thread: pass bindings made with guarded::bind on the
// receiver's thread. finished is called exactly once.
class KeyFetchRun
{
  public:
    struct Callbacks {
        std::function<void(int done, int total)> progress;
        std::function<void(clipkeys::Outcome outcome)> finished;
    };

    // Starts the fetch; `store` must live as long as the program (the shared store does).
    static std::shared_ptr<KeyFetchRun> start(std::vector<clipkeys::Request> requests, QString token,
                                              QString serviceBase, ClipKeyStore &store, Callbacks callbacks);
    ~KeyFetchRun(); // cancels

    // Stops the fetch soon; it then finishes as cancelled. Any thread.
    void cancel();

  private:
    KeyFetchRun() = default;
    struct Control;
    std::shared_ptr<Control> m_control;
};
