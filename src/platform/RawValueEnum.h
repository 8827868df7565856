#pragma once

#include <optional>

// The case of an enumeration-like type whose raw value equals `raw`, or nullopt. The type
// lists its cases with a static allCases() and gives each one's text with rawValue().
template <typename Enum, typename Text> std::optional<Enum> enumFromRawValue(const Text &raw)
{
    for (const auto value : Enum::allCases())
        if (raw == Enum(value).rawValue())
            return Enum(value);
    return std::nullopt;
}
