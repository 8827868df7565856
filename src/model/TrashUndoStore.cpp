/*
 * Keeps one trash-undo snapshot per event folder in the user defaults, inside a per-event data
 * dictionary under TrashUndoStore::defaultsKey. Each call builds a fresh dictionary view over
 * m_defaults, so no state is held between calls.
 */
#include "model/TrashUndoStore.h"

#include "model/PerEventDictionary.h"

namespace
{

PerEventDictionary trashUndoDictionary(UserDefaults &defaults)
{
    return PerEventDictionary(defaults, QString::fromLatin1(TrashUndoStore::defaultsKey),
                              PerEventDictionary::Kind::Data);
}

} // namespace

std::optional<TrashUndoSnapshot> TrashUndoStore::load(const QString &folder) const
{
    const auto stored = trashUndoDictionary(m_defaults).recordEntry(folder);
    if (!stored)
        return std::nullopt;
    // An entry that no longer parses reads as no snapshot, the same as a missing one.
    return TrashUndoSnapshot::fromJson(*stored);
}

bool TrashUndoStore::save(const TrashUndoSnapshot &snapshot, const QString &folder)
{
    // Returns the dictionary's own result for the write.
    return trashUndoDictionary(m_defaults).setRecordEntry(folder, snapshot.toJson());
}

void TrashUndoStore::remove(const QString &folder)
{
    trashUndoDictionary(m_defaults).removeEntry(folder);
}
