#pragma once

#include "model/PlateTrack.h"

#include <QString>

#include <optional>
#include <vector>

class EventSidecarStore;
class UserDefaults;

// The blur tracks of events: JSON bytes in "ClipPlateTracks" (event key -> data) and the
// "plateTracks" field of the event's sidecar, which reads prefer. Folders are paths; the key
// is their standardized form. Holds no state of its own; main thread only; reports nothing.
class PlateTrackStore
{
  public:
    static constexpr const char *defaultsKey = "ClipPlateTracks";

    PlateTrackStore(UserDefaults &defaults, EventSidecarStore &sidecar)
        : m_defaults(defaults), m_sidecar(sidecar)
    {
    }

    // The sidecar's tracks when it has them, else the decoded defaults entry; every track's
    // keyframes cleaned of near-duplicates, tracks in stored order. nullopt when neither holds
    // a decodable list.
    std::optional<std::vector<PlateTrack>> load(const QString &folder) const;
    // Whether load() would give at least one track, without copying or cleaning any.
    bool hasTracks(const QString &folder) const;
    // Stores the sidecar field (cleared by an empty list; when it cannot be encoded nothing at all
    // is written); the older defaults entry (read only, for migration) goes once it is stored.
    void save(const std::vector<PlateTrack> &tracks, const QString &folder);
    void remove(const QString &folder);
    void move(const QString &from, const QString &to);

  private:
    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
};
