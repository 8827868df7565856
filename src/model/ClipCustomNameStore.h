#pragma once

#include <QString>

#include <optional>

class EventSidecarStore;
class UserDefaults;

// The custom display names of events: "ClipCustomNames" in the user defaults (event key ->
// name) and the "name" field of the event's sidecar, which reads prefer. An empty name is a
// name. Folders are paths; the key is their standardized form. Holds no state of its own;
// main thread only.
class ClipCustomNameStore
{
  public:
    static constexpr const char *defaultsKey = "ClipCustomNames";

    ClipCustomNameStore(UserDefaults &defaults, EventSidecarStore &sidecar)
        : m_defaults(defaults), m_sidecar(sidecar)
    {
    }

    std::optional<QString> customName(const QString &folder) const;
    // Stores the name (also when empty) in the sidecar; the older defaults entry (read only, for
    // migration) goes once the sidecar took it.
    void setCustomName(const QString &name, const QString &folder);
    // Removes the defaults entry (writing the dictionary back even when there was none), then
    // the sidecar field.
    void removeCustomName(const QString &folder);
    // Moves the defaults entry (writing nothing when there is none) and the sidecar cache.
    void moveCustomName(const QString &from, const QString &to);

  private:
    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
};
