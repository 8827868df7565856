#pragma once

#include "model/EventTag.h"

#include <QSet>
#include <QString>

class EventSidecarStore;
class UserDefaults;

// The colour tags of events: "ClipEventTags" in the user defaults (event key -> array of raw
// values) and the "tags" field of the event's sidecar, which reads prefer. Folders are paths;
// the key is their standardized form. Holds no state of its own; main thread only.
class EventTagStore
{
  public:
    static constexpr const char *defaultsKey = "ClipEventTags";

    EventTagStore(UserDefaults &defaults, EventSidecarStore &sidecar)
        : m_defaults(defaults), m_sidecar(sidecar)
    {
    }

    // The sidecar's list when it has one (also when empty), else the defaults entry; strings
    // that name no tag are skipped. Empty when neither has any.
    QSet<EventTag> tags(const QString &folder) const;
    // Writes the sidecar's list (also when empty), in declaration order; the older defaults
    // entry (read only, for migration) goes once the sidecar took it.
    void setTags(const QSet<EventTag> &tags, const QString &folder);
    // For a folder that cannot take the tags now (away, unreadable): a copy in the defaults entry
    // (removed for the empty set), read by the library until the folder takes them again.
    void keepCopyInDefaults(const QSet<EventTag> &tags, const QString &folder);
    // Moves the defaults entry (writing nothing when there is none) and the sidecar cache.
    void moveTags(const QString &from, const QString &to);

    // Raw values to tags, skipping unknown names.
    static QSet<EventTag> tagsFromRawValues(const QStringList &rawValues);

  private:
    UserDefaults &m_defaults;
    EventSidecarStore &m_sidecar;
};
