/*
 * Converts EventSidecar records to and from JSON. recordJson builds the ordered object, with a
 * flag to leave out the two possibly long lists. toJson keeps those lists, while isEncodable
 * checks them directly and runs the finite-number test on the shorter form. decode parses the
 * bytes, requires an object holding only finite numbers, and hands it to fromJson. fromJson reads
 * every field through one JsonReader and drops the whole record if any present field fails.
 */
#include "model/EventSidecar.h"

#include "model/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace
{

// Without the lists (the edit segments and the blur tracks), which can be long.
OrderedJson recordJson(const EventSidecar &record, bool withLists)
{
    // The binding must name every member of the struct, so adding a member without listing it here
    // fails to compile.
    const auto &[version, name, tags, note, editSegments, inPoint, outPoint, lutState, plateTracks, audioMix,
                 exportCameras] = record;
    OrderedJson j = OrderedJson::object();
    // Keys go in field order, which OrderedJson keeps in the output.
    j["version"] = version;
    if (name)
        j["name"] = json::fromQString(*name);
    if (tags)
        j["tags"] = stringArray(*tags);
    if (note)
        j["note"] = json::fromQString(*note);
    // An empty list is still written, as "editSegments": [], since only an absent optional is left
    // out.
    if (editSegments && withLists)
        j["editSegments"] = EditSegment::toJson(*editSegments);
    if (inPoint)
        j["inPoint"] = inPoint->toJson();
    if (outPoint)
        j["outPoint"] = outPoint->toJson();
    if (lutState)
        j["lutState"] = lutState->toJson();
    if (plateTracks && withLists)
        j["plateTracks"] = PlateTrack::toJson(*plateTracks);
    if (audioMix)
        j["audioMix"] = audioMix->toJson();
    if (exportCameras)
        j["exportCameras"] = stringArray(*exportCameras);
    return j;
}

} // namespace

OrderedJson EventSidecar::toJson() const
{
    return recordJson(*this, true);
}

bool EventSidecar::isEncodable() const
{
    if (plateTracks && !PlateTrack::isEncodable(*plateTracks))
        return false;
    // A segment's speed is the only number of it that can be non-finite.
    if (editSegments && std::any_of(editSegments->begin(), editSegments->end(),
                                    [](const EditSegment &s) { return !std::isfinite(s.speed); }))
        return false;
    // The lists were checked above, so the tree test walks only the short fields.
    return json::isFiniteNumberTree(recordJson(*this, false));
}

std::optional<EventSidecar> EventSidecar::fromJson(const Json &value)
{
    JsonReader reader(value);
    EventSidecar record;
    // A missing or non-integer version does not return here; the reader notes it and ok() below
    // fails.
    record.version = reader.requiredInt64("version");
    record.name = reader.optionalString("name");
    if (auto list = reader.optionalArray<QString>("tags", JsonReader::stringValue))
        record.tags = QStringList(list->begin(), list->end());
    record.note = reader.optionalString("note");
    record.editSegments = reader.optionalArray<EditSegment>("editSegments", EditSegment::fromJson);
    // A present member that does not decode fails the whole record, like any mistyped key.
    record.inPoint = reader.optionalRecord("inPoint", StoredTime::fromJson);
    record.outPoint = reader.optionalRecord("outPoint", StoredTime::fromJson);
    record.lutState = reader.optionalRecord("lutState", LUTStoredState::fromJson);
    record.plateTracks = reader.optionalArray<PlateTrack>("plateTracks", PlateTrack::fromJson);
    record.audioMix = reader.optionalRecord("audioMix", AudioMixState::fromJson);
    if (auto list = reader.optionalArray<QString>("exportCameras", JsonReader::stringValue))
        record.exportCameras = QStringList(list->begin(), list->end());
    // One check covers every read above: any failure since the reader was made discards the whole
    // record.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

std::optional<QByteArray> EventSidecar::encode() const
{
    const OrderedJson j = toJson();
    // This tests the full tree including the lists, so a NaN speed gives nullopt and nothing is
    // written.
    if (!json::isFiniteNumberTree(j))
        return std::nullopt;
    return json::dump(j);
}

std::optional<EventSidecar> EventSidecar::decode(const QByteArray &bytes)
{
    const auto parsed = json::parse(bytes);
    // The finite-number test runs before fromJson, so a file with an overflowing number is refused
    // now instead of loading and then never saving.
    if (!parsed || !parsed->is_object() || !json::isFiniteNumberTree(*parsed))
        return std::nullopt;
    return fromJson(*parsed);
}
