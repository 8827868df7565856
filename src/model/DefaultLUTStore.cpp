/*
 * Reads and writes the global default LUT slot as JSON bytes under one defaults key, rejecting
 * trees with non-finite numbers when loading and when saving.
 */
#include "model/DefaultLUTStore.h"

#include "platform/UserDefaults.h"

std::optional<DefaultLUTStore::Slot> DefaultLUTStore::load() const
{
    const auto bytes = m_defaults.data(QString::fromLatin1(defaultsKey));
    if (!bytes)
        return std::nullopt;
    const auto parsed = json::parse(*bytes);
    // Bytes that do not parse count the same as an absent key.
    if (!parsed || !json::isFiniteNumberTree(*parsed))
        return std::nullopt;
    return Slot::fromJson(*parsed);
}

void DefaultLUTStore::save(const Slot &slot)
{
    const OrderedJson j = slot.toJson();
    if (!json::isFiniteNumberTree(j))
        return;
    m_defaults.setData(QString::fromLatin1(defaultsKey), json::dump(j));
}
