/*
 * Keeps each event's edit segments in its sidecar. An older per-event data dictionary in the user
 * defaults is read when the sidecar has no segments, and is kept in step on save, remove and move.
 */
#include "model/EditSegmentStore.h"

#include "model/EventSidecarStore.h"
#include "model/PerEventDictionary.h"

namespace
{

PerEventDictionary editSegmentDictionary(UserDefaults &defaults)
{
    return PerEventDictionary(defaults, QString::fromLatin1(EditSegmentStore::defaultsKey),
                              PerEventDictionary::Kind::Data);
}

} // namespace

std::optional<std::vector<EditSegment>> EditSegmentStore::load(const QString &folder) const
{
    // The sidecar wins whenever it holds segments; the defaults entry is read only otherwise.
    if (const EventSidecar *record = m_sidecar.peek(folder); record && record->editSegments)
        return record->editSegments;
    const auto stored = editSegmentDictionary(m_defaults).recordEntry(folder);
    if (!stored)
        return std::nullopt;
    return EditSegment::listFromJson(*stored);
}

void EditSegmentStore::save(const std::vector<EditSegment> &segments, const QString &folder)
{
    // The defaults entry is dropped only after the sidecar write reports success, so a failed
    // write leaves the old copy readable.
    if (m_sidecar.saveEditSegments(folder, segments))
        editSegmentDictionary(m_defaults).dropEntry(folder);
}

void EditSegmentStore::remove(const QString &folder)
{
    editSegmentDictionary(m_defaults).removeDataEntry(folder, [this](const QString &f) {
        m_sidecar.clearEditSegments(f);
    });
}

void EditSegmentStore::move(const QString &from, const QString &to)
{
    editSegmentDictionary(m_defaults).moveDataEntry(from, to, m_sidecar);
}
