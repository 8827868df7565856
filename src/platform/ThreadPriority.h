#pragma once

// The calling thread's share of the processor against the program's other threads. On Linux a
// thread has a niceness of its own, and a thread starts with its maker's; elsewhere these do
// nothing and report 0.
namespace threadpriority
{

// Makes the calling thread `by` steps nicer than it is (at most 19): work that can wait yields
// the processor to the threads a user waits on.
void lowerCurrentThread(int by);

// The calling thread's niceness.
int currentNiceness();

} // namespace threadpriority
