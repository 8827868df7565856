#pragma once

#include <atomic>
#include <memory>

// Work over every listed event (a folder read each: on a slow drive, seconds) stops between
// events once its flag is set: when a newer run of the same work starts, or its owner goes (a
// quitting program does not wait for measurements nobody will see). Set from the GUI thread,
// read from any.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Stops the run in `slot`, if any, and puts a fresh flag there for the next one.
inline StopFlag startRun(StopFlag &slot)
{
    if (slot)
        slot->store(true);
    slot = std::make_shared<std::atomic<bool>>(false);
    return slot;
}

// Sets the flag, if any: its run stops.
inline void stopRun(const StopFlag &slot)
{
    if (slot)
        slot->store(true);
}
