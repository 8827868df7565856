/*
 * Reads event colour tags from the sidecar record first and falls back to the user-defaults
 * dictionary under defaultsKey, which each call opens afresh as a string-array view. Writes go to
 * the sidecar, and the defaults entry is dropped only after a save that succeeded;
 * keepCopyInDefaults writes the other way.
 */
#include "model/EventTagStore.h"

#include "model/EventSidecarStore.h"
#include "model/PerEventDictionary.h"

namespace
{

PerEventDictionary tagDictionary(UserDefaults &defaults)
{
    return PerEventDictionary(defaults, QString::fromLatin1(EventTagStore::defaultsKey),
                              PerEventDictionary::Kind::StringArray);
}

} // namespace

QSet<EventTag> EventTagStore::tagsFromRawValues(const QStringList &rawValues)
{
    QSet<EventTag> tags;
    for (const QString &raw : rawValues)
        if (const auto tag = EventTag::fromRawValue(raw))
            tags.insert(*tag);
    return tags;
}

QSet<EventTag> EventTagStore::tags(const QString &folder) const
{
    // peek avoids copying the record. A present but empty tags list still wins over the defaults
    // entry.
    if (const EventSidecar *record = m_sidecar.peek(folder); record && record->tags)
        return tagsFromRawValues(*record->tags);
    if (const auto stored = tagDictionary(m_defaults).stringArrayEntry(folder))
        return tagsFromRawValues(*stored);
    return {};
}

void EventTagStore::setTags(const QSet<EventTag> &tags, const QString &folder)
{
    QStringList rawValues;
    // Walking allCases instead of the set fixes the order, so {gray, red} is written as red, gray.
    for (const EventTag &tag : EventTag::allCases())
        if (tags.contains(tag))
            rawValues.append(tag.rawValue());
    // A failed or read-only save keeps the defaults entry, so the tags are not lost.
    if (m_sidecar.saveTags(folder, rawValues))
        tagDictionary(m_defaults).dropEntry(folder);
}

void EventTagStore::keepCopyInDefaults(const QSet<EventTag> &tags, const QString &folder)
{
    Json list = Json::array();
    for (const EventTag &tag : EventTag::allCases())
        if (tags.contains(tag))
            list.push_back(json::fromQString(tag.rawValue()));
    PerEventDictionary dict = tagDictionary(m_defaults);
    if (list.empty())
        dict.dropEntry(folder);
    else
        dict.setEntry(folder, list);
}

void EventTagStore::moveTags(const QString &from, const QString &to)
{
    tagDictionary(m_defaults).moveFolderEntry(from, to, m_sidecar);
}
