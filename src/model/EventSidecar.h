#pragma once

#include "model/AudioMixState.h"
#include "model/EditSegment.h"
#include "model/LUTStoredState.h"
#include "model/PlateTrack.h"
#include "model/StoredTime.h"
#include "platform/Json.h"
#include "platform/MediaTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The per-event record kept in the hidden file ".vantorelpro" inside each event folder, so an
// event's name, tags, note and edit travel with the folder. Plain value type; the file, the
// process cache and the savers live in EventSidecarStore.
//
// JSON form: one object, keys in field order, absent fields left out. Reading matches keys by
// name, ignores unknown keys and treats null as absent; "version" must be an integer and every
// present field must decode by its own record's rules, or the whole file is unusable.
struct EventSidecar {
    using StoredTime = ::StoredTime;

    static constexpr const char *fileName = ".vantorelpro";

    int64_t version = 1; // every record made here carries 1; a record read keeps its value
    std::optional<QString> name;
    std::optional<QStringList> tags; // raw values of EventTag, in the order given; may be empty
    std::optional<QString> note;
    std::optional<std::vector<EditSegment>> editSegments; // may be empty
    std::optional<StoredTime> inPoint;
    std::optional<StoredTime> outPoint;
    std::optional<LUTStoredState> lutState;
    std::optional<std::vector<PlateTrack>> plateTracks;
    std::optional<AudioMixState> audioMix;
    // The cameras the user chose for a mosaic export of this event ("Choose…"), as camera
    // labels in tile order ("exportCameras"). Labels are kept as written; the export sheet takes
    // the ones this event has.
    std::optional<QStringList> exportCameras;

    OrderedJson toJson() const;
    static std::optional<EventSidecar> fromJson(const Json &value);

    // The file's bytes: compact JSON. nullopt when the record holds a number JSON cannot
    // express (NaN, infinities): such a record is not written.
    std::optional<QByteArray> encode() const;
    // Whether encode() gives bytes, without encoding the edit segments or the blur tracks (whose
    // speeds and rectangles are the only numbers they hold that can be non-finite): cheap for
    // lists of any length.
    bool isEncodable() const;
    // nullopt unless the bytes are one JSON object that decodes as a record and holds only
    // finite numbers (a file with an overflowing number would decode but never save again),
    // nested no deeper than any record could be (a hostile file must not exhaust the stack).
    static std::optional<EventSidecar> decode(const QByteArray &bytes);

    friend bool operator==(const EventSidecar &, const EventSidecar &) = default;
};
