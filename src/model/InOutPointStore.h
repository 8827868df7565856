#pragma once

#include "platform/Json.h"
#include "platform/MediaTime.h"

#include <QString>

#include <cstdint>
#include <optional>

class EventSidecarStore;
class UserDefaults;

// The In and Out points of events: JSON bytes in "ClipInOutPoints" (event key -> data) and the
// "inPoint"/"outPoint" fields of the event's sidecar, which reads prefer. Folders are paths;
// the key is their standardized form. Holds no state of its own; main thread only; reports
// nothing. Points read from disk with a timescale <= 0 are invalid times.
class InOutPointStore
{
  public:
    static constexpr const char *defaultsKey = "ClipInOutPoints";

    // The stored form: each key written only when present. A point exists when both its value
    // and its timescale are present.
    struct StoredPoints {
        std::optional<int64_t> inValue;
        std::optional<int32_t> inTimescale;
        std::optional<int64_t> outValue;
        std::optional<int32_t> outTimescale;

        Json toJson() const;
        // Every key may be missing or null; a present key of the wrong type or range fails.
        static std::optional<StoredPoints> fromJson(const Json &value);
    };

    // The pair of points; at least one is present in what load() returns.
    struct Points {
        std::optional<MediaTime> inPoint;
        std::optional<MediaTime> outPoint;

        friend bool operator==(const Points &, const Points &) = default;
    };

    InOutPointStore(UserDefaults &defaults, EventSidecarStore &sidecar)
        : m_defaults(defaults), m_sidecar(sidecar)
    {
    }

    // From the sidecar when it holds either point, else from the defaults entry; nullopt when
    // no point can be built.
    std::optional<Points> load(const QString &folder) const;
    // Sets both sidecar fields (an absent point clears its field); the event's older defaults
    // entry (read only, for migration) is dropped once the sidecar took them.
    void save(const std::optional<MediaTime> &inPoint, const std::optional<MediaTime> &outPoint,
              const QString &folder);
    void remove(const QString &folder);
    void move(const QString &from, const QString &to);

  private:
    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
};
