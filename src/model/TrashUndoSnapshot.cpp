#include "model/TrashUndoSnapshot.h"

#include "model/JsonReader.h"

Json TrashUndoSnapshot::toJson() const
{
    Json j = Json::object();
    j["editSegments"] = EditSegment::toJson(editSegments);
    j["plateTracks"] = PlateTrack::toJson(plateTracks);
    j["trashedKeys"] = stringArray(trashedKeys);
    j["trashedFilePaths"] = stringArray(trashedFilePaths);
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
    const auto keys = reader.requiredArray<QString>("trashedKeys", JsonReader::stringValue);
    if (!reader.ok())
        return std::nullopt;
    snapshot.trashedKeys = QStringList(keys.begin(), keys.end());
    // The lenient fields read their own values, so their faults never fail the snapshot.
    if (const Json *paths = reader.member("trashedFilePaths")) {
        if (auto list = JsonReader::decodeArray<QString>(*paths, JsonReader::stringValue))
            snapshot.trashedFilePaths = QStringList(list->begin(), list->end());
    }
    if (const Json *in = reader.member("inPointStored"))
        snapshot.inPointStored = StoredTime::fromJson(*in);
    if (const Json *out = reader.member("outPointStored"))
        snapshot.outPointStored = StoredTime::fromJson(*out);
    return snapshot;
}
