#pragma once

#include "model/LUTStoredState.h"

#include <QString>

#include <functional>
#include <optional>

class EventSidecarStore;
class UserDefaults;

// The LUT panel state of events: JSON bytes in "ClipLUTState" (event key -> data) and the
// "lutState" field of the event's sidecar, which reads prefer. Folders are paths; the key is
// their standardized form. Holds no state of its own; main thread only (but for the function
// anyThreadLoader returns); reports nothing.
class LUTEventStore
{
  public:
    using StoredState = LUTStoredState;

    static constexpr const char *defaultsKey = "ClipLUTState";

    LUTEventStore(UserDefaults &defaults, EventSidecarStore &sidecar)
        : m_defaults(defaults), m_sidecar(sidecar)
    {
    }

    std::optional<StoredState> load(const QString &folder) const;

    using Loader = std::function<std::optional<StoredState>(const QString &folder)>;
    // load() for work off the stores' thread: made here from what they hold in memory (the
    // defaults' dictionary, the sidecar records cached and the folders known to have none), the
    // loader may run on any thread and reads there the sidecar file of a folder not in memory
    // (a save still being written is seen). No disk access when it is made.
    Loader anyThreadLoader() const;
    // Stores the state in the sidecar (the older defaults entry, read only for migration, goes
    // then); when it cannot be encoded (an intensity that is not finite) nothing is written.
    void save(const StoredState &state, const QString &folder);
    void remove(const QString &folder);
    void move(const QString &from, const QString &to);

  private:
    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
};
