/*
 * Converts the persisted LUT panel state to and from JSON. Slot handles one filled slot. The whole
 * state writes its slot list with nulls for empty positions and the optional fields only when they
 * are set. Decoding goes through a JsonReader that collects failures, and the result is checked
 * once at the end.
 */
#include "model/LUTStoredState.h"

#include "model/JsonReader.h"

#include <cmath>

OrderedJson LUTStoredState::Slot::toJson() const
{
    OrderedJson j = OrderedJson::object();
    j["name"] = json::fromQString(name);
    j["filePath"] = json::fromQString(filePath);
    j["dimension"] = dimension;
    return j;
}

std::optional<LUTStoredState::Slot> LUTStoredState::Slot::fromJson(const Json &value)
{
    JsonReader reader(value);
    Slot slot;
    slot.name = reader.requiredString("name");
    slot.filePath = reader.requiredString("filePath");
    slot.dimension = reader.requiredInt64("dimension");
    // The reader keeps failing quietly, so all three fields are read first and one check covers a
    // missing name, path or dimension.
    if (!reader.ok())
        return std::nullopt;
    return slot;
}

OrderedJson LUTStoredState::toJson() const
{
    OrderedJson j = OrderedJson::object();
    OrderedJson list = OrderedJson::array();
    // Nulls hold the place of empty slots so that indices stay slot numbers. For example, [empty,
    // A] is written as [null, {A}].
    for (const std::optional<Slot> &slot : slots_)
        list.push_back(slot ? slot->toJson() : OrderedJson(nullptr));
    j["slots"] = std::move(list);
    if (activeIndex)
        j["activeIndex"] = *activeIndex;
    if (intensity)
        j["intensity"] = *intensity;
    return j;
}

std::optional<LUTStoredState> LUTStoredState::fromJson(const Json &value)
{
    JsonReader reader(value);
    LUTStoredState state;
    state.slots_ = reader.requiredArray<std::optional<Slot>>("slots", [](const Json &element) {
        // An empty slot is a null at its position; anything else must be a whole slot.
        using Item = std::optional<std::optional<Slot>>;
        // A nested optional separates three cases: an empty slot (inner empty), a filled slot, and
        // an element that is neither (outer empty), which the array read does not accept as a
        // slot.
        if (element.is_null())
            return Item(std::optional<Slot>());
        std::optional<Slot> slot = Slot::fromJson(element);
        return slot ? Item(std::move(slot)) : Item();
    });
    state.activeIndex = reader.optionalInt64("activeIndex");
    state.intensity = reader.optionalDouble("intensity");
    if (!reader.ok())
        return std::nullopt;
    // This is checked after the reader so that a finite-number check only runs on a value that
    // decoded as a double.
    if (state.intensity && !std::isfinite(*state.intensity))
        return std::nullopt;
    return state;
}
