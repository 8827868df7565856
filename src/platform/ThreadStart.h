#pragma once

#include <QString>

#include <system_error>
#include <thread>
#include <utility>

// Starting the threads of long work (an export's stages) so that the system's refusal of a new
// thread (too many threads, no memory left for its stack) comes back as an error the work can
// report, rather than an exception nobody catches. Thread-safe.
namespace threadstart
{

// Throws std::system_error (EAGAIN) when a test refuses this start (ScopedRefusal); counts it.
void checkRefusal();
// Whether a test refuses this start; counts it. For starts that do not throw (QThread).
bool refused();

// A new thread running `work`, as std::thread: throws std::system_error when the system (or a
// test) refuses it, and nothing is started then.
template <typename Work> std::thread start(Work &&work)
{
    checkRefusal();
    return std::thread(std::forward<Work>(work));
}

// What to tell the user when a thread could not be started: "The system refused to start another
// thread (REASON)."
QString refusalText(const std::system_error &error);

// Tests: while one lives, every thread start from the `refuseFrom`-th (from 0) on is refused as
// the system refuses it (-1: none, the starts are only counted). One at a time.
class ScopedRefusal
{
  public:
    explicit ScopedRefusal(int refuseFrom);
    ~ScopedRefusal();
    ScopedRefusal(const ScopedRefusal &) = delete;
    ScopedRefusal &operator=(const ScopedRefusal &) = delete;
    // The starts asked for since it was made, refused or not.
    int starts() const;
};

} // namespace threadstart
