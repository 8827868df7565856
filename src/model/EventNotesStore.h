#pragma once

#include <QString>

class EventSidecarStore;
class UserDefaults;

// The free-text notes of events: "EventNotes" in the user defaults (event key -> text) and the
// "note" field of the event's sidecar, which reads prefer. No note reads as the empty text.
// Folders are paths; the key is their standardized form. Holds no state of its own; main
// thread only.
class EventNotesStore
{
  public:
    static constexpr const char *defaultsKey = "EventNotes";

    EventNotesStore(UserDefaults &defaults, EventSidecarStore &sidecar)
        : m_defaults(defaults), m_sidecar(sidecar)
    {
    }

    QString notes(const QString &folder) const;
    // Stores the sidecar field (which an empty text removes); the older defaults entry (read
    // only, for migration) goes once the sidecar took it.
    void setNotes(const QString &text, const QString &folder);
    // Removes the defaults entry (writing the dictionary back even when there was none), then
    // the sidecar field.
    void removeNotes(const QString &folder);
    // Moves the defaults entry (writing nothing when there is none) and the sidecar cache.
    void moveNotes(const QString &from, const QString &to);

  private:
    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
};
