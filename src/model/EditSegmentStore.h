#pragma once

#include "model/EditSegment.h"

#include <QString>

#include <optional>
#include <vector>

class EventSidecarStore;
class UserDefaults;

// The edit segments of events: the "editSegments" field of the event's sidecar; the older
// "ClipEditSegments" (event key -> data) of the defaults is only read, for events saved before. Folders are
// paths; the key is their standardized form. Holds no state of its own; main thread only; reports nothing.
class EditSegmentStore
{
  public:
    static constexpr const char *defaultsKey = "ClipEditSegments";

    EditSegmentStore(UserDefaults &defaults, EventSidecarStore &sidecar)
        : m_defaults(defaults), m_sidecar(sidecar)
    {
    }

    // The sidecar's list when it has one (also an empty one), else the decoded defaults entry;
    // nullopt when neither holds a decodable list.
    std::optional<std::vector<EditSegment>> load(const QString &folder) const;
    // Stores the list (an empty one too) in the sidecar, and drops the event's old defaults entry
    // once the sidecar took it; when the list cannot be encoded nothing is written.
    void save(const std::vector<EditSegment> &segments, const QString &folder);
    // Removes the defaults entry (writing the dictionary back in any case), then the sidecar
    // field.
    void remove(const QString &folder);
    // Moves the defaults entry (writing nothing when there is none) and the sidecar cache.
    void move(const QString &from, const QString &to);

  private:
    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
};
