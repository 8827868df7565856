#include "model/TrashUndoSnapshot.h"

#include "model/JsonReader.h"

namespace
{

std::optional<QString> stringElement(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return json::toQString(value);
}

Json stringList(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &s : list)
        array.push_back(json::fromQString(s));
    return array;
}

} // namespace

Json TrashUndoSnapshot::StoredTime::toJson() const
{
    Json j = Json::object();
    j["value"] = value;
    j["timescale"] = timescale;
    return j;
}

std::optional<TrashUndoSnapshot::StoredTime> TrashUndoSnapshot::StoredTime::fromJson(const Json &value)
{
    JsonReader reader(value);
    StoredTime time;
    time.value = reader.requiredInt64("value");
    time.timescale = reader.requiredInt32("timescale");
    if (!reader.ok())
        return std::nullopt;
    return time;
}

Json TrashUndoSnapshot::toJson() const
{
    Json j = Json::object();
    j["editSegments"] = EditSegment::toJson(editSegments);
    j["plateTracks"] = PlateTrack::toJson(plateTracks);
    j["trashedKeys"] = stringList(trashedKeys);
    j["trashedFilePaths"] = stringList(trashedFilePaths);
    if (inPointStored)
        j["inPointStored"] = inPointStored->toJson();
    if (outPointStored)
        j["outPointStored"] = outPointStored->toJson();
    return j;
}

std::optional<TrashUndoSnapshot> TrashUndoSnapshot::fromJson(const Json &value)
{
    JsonReader reader(value);
    TrashUndoSnapshot snapshot;
    snapshot.editSegments = reader.requiredArray<EditSegment>("editSegments", EditSegment::fromJson);
    snapshot.plateTracks = reader.requiredArray<PlateTrack>("plateTracks", PlateTrack::fromJson);
    const auto keys = reader.requiredArray<QString>("trashedKeys", stringElement);
    if (!reader.ok())
        return std::nullopt;
    snapshot.trashedKeys = QStringList(keys.begin(), keys.end());
    // The lenient fields read their own values, so their faults never fail the snapshot.
    if (const Json *paths = reader.member("trashedFilePaths")) {
        if (auto list = JsonReader::decodeArray<QString>(*paths, stringElement))
            snapshot.trashedFilePaths = QStringList(list->begin(), list->end());
    }
    if (const Json *in = reader.member("inPointStored"))
        snapshot.inPointStored = StoredTime::fromJson(*in);
    if (const Json *out = reader.member("outPointStored"))
        snapshot.outPointStored = StoredTime::fromJson(*out);
    return snapshot;
}
