/*
 * Reads and writes an event's LUT panel state. Reads look in the sidecar record first and fall
 * back to the older defaults entry, which is stored as JSON bytes and decoded through
 * LUTStoredState::fromJson. Writes go only to the sidecar, and a successful write drops the
 * defaults entry.
 */
#include "model/LUTEventStore.h"

#include "model/EventSidecarStore.h"
#include "model/PerEventDictionary.h"

namespace
{

PerEventDictionary lutDictionary(UserDefaults &defaults)
{
    return PerEventDictionary(defaults, QString::fromLatin1(LUTEventStore::defaultsKey),
                              PerEventDictionary::Kind::Data);
}

} // namespace

std::optional<LUTEventStore::StoredState> LUTEventStore::load(const QString &folder) const
{
    // A sidecar record without lutState still falls through to the defaults, so a folder that was
    // never moved to the sidecar keeps its old state.
    if (const EventSidecar *record = m_sidecar.peek(folder); record && record->lutState)
        return record->lutState;
    const auto stored = lutDictionary(m_defaults).recordEntry(folder);
    if (!stored)
        return std::nullopt;
    return StoredState::fromJson(*stored);
}

LUTEventStore::Loader LUTEventStore::anyThreadLoader() const
{
    // Both captures are taken by value at this point. The dictionary copy comes from read(), which
    // has already left out malformed entries, so defaults written after this call are not seen by
    // the loader.
    return [dictionary = lutDictionary(m_defaults).read(),
            readSidecar = m_sidecar.snapshotReader()](const QString &folder) -> std::optional<StoredState> {
        if (const auto record = readSidecar(folder); record && record->lutState)
            return record->lutState;
        const auto stored = PerEventDictionary::recordEntryIn(dictionary, folder);
        if (!stored)
            return std::nullopt;
        return StoredState::fromJson(*stored);
    };
}

void LUTEventStore::save(const StoredState &state, const QString &folder)
{
    // Checking before either store is touched leaves both the sidecar and the defaults unchanged
    // when the state cannot be encoded.
    if (!json::isFiniteNumberTree(state.toJson()))
        return;
    // The defaults entry is dropped only after the sidecar write succeeds, so a failed write
    // leaves the older entry readable.
    if (m_sidecar.saveLUTState(folder, state))
        lutDictionary(m_defaults).dropEntry(folder);
}

void LUTEventStore::remove(const QString &folder)
{
    // Hands over the folder together with a callback that clears the sidecar's LUT state for it.
    lutDictionary(m_defaults).removeDataEntry(folder, [this](const QString &f) {
        m_sidecar.clearLUTState(f);
    });
}

void LUTEventStore::move(const QString &from, const QString &to)
{
    lutDictionary(m_defaults).moveDataEntry(from, to, m_sidecar);
}
