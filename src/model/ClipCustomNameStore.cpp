/*
 * Reads and writes an event folder's custom name, preferring the event's sidecar record and
 * falling back to a per-event string dictionary kept in user defaults under defaultsKey; each call
 * builds a fresh view of that dictionary.
 */
#include "model/ClipCustomNameStore.h"

#include "model/EventSidecarStore.h"
#include "model/PerEventDictionary.h"

namespace
{

PerEventDictionary customNameDictionary(UserDefaults &defaults)
{
    return PerEventDictionary(defaults, QString::fromLatin1(ClipCustomNameStore::defaultsKey),
                              PerEventDictionary::Kind::String);
}

} // namespace

std::optional<QString> ClipCustomNameStore::customName(const QString &folder) const
{
    // A name in the sidecar wins; otherwise the defaults entry, which may be absent.
    if (const EventSidecar *record = m_sidecar.peek(folder); record && record->name)
        return record->name;
    return customNameDictionary(m_defaults).stringEntry(folder);
}

void ClipCustomNameStore::setCustomName(const QString &name, const QString &folder)
{
    // The defaults entry is dropped only after the sidecar save succeeds, so a failed write leaves
    // the old name readable.
    if (m_sidecar.saveName(folder, name))
        customNameDictionary(m_defaults).dropEntry(folder);
}

void ClipCustomNameStore::removeCustomName(const QString &folder)
{
    customNameDictionary(m_defaults).removeFolderEntry(folder, [this](const QString &f) {
        m_sidecar.clearName(f);
    });
}

void ClipCustomNameStore::moveCustomName(const QString &from, const QString &to)
{
    customNameDictionary(m_defaults).moveFolderEntry(from, to, m_sidecar);
}
