#pragma once

#include "platform/Json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The LUT panel state of one event as it is persisted: which .cube files sit in which slot,
// the active slot and the intensity. Only names, paths and sizes are kept, never the tables;
// a LUT is read again from its path. Plain value type.
//
// The store of the per-event LUT state names this type LUTEventStore::StoredState, and the
// default-LUT store names the slot DefaultLUTStore::Slot.
struct LUTStoredState {
    // One filled slot (also the record of the global default LUT).
    struct Slot {
        QString name;          // display name of the LUT
        QString filePath;      // the .cube file to read again
        int64_t dimension = 0; // cube size N as it was parsed

        OrderedJson toJson() const;
        // Fails when the value is not an object or a member is missing, null or mistyped.
        static std::optional<Slot> fromJson(const Json &value);

        friend bool operator==(const Slot &, const Slot &) = default;
    };

    // Key "slots". The trailing underscore only avoids Qt's `slots` keyword macro.
    std::vector<std::optional<Slot>> slots_; // index = slot number; empty slots stay in place
    std::optional<int64_t> activeIndex;      // the active slot, if any
    std::optional<double> intensity;         // the LUT intensity, if set

    // {"slots": [...], "activeIndex": n, "intensity": x}; empty slots are null, absent optionals
    // are left out. An intensity that is not finite cannot be stored: writers check the result
    // with json::isFiniteNumberTree and write nothing when it fails.
    OrderedJson toJson() const;
    // "slots" is required (an array of null or slot objects); "activeIndex" and "intensity" may
    // be missing or null but must hold their types when present. Numbers that are not finite
    // fail the decode. Unknown keys are ignored.
    static std::optional<LUTStoredState> fromJson(const Json &value);

    friend bool operator==(const LUTStoredState &, const LUTStoredState &) = default;
};
