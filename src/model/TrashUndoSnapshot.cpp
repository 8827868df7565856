/*
 * Converts a trash-undo snapshot, with its optional journal and recovery records, to JSON and
 * back. Reading is strict only for the edit segments, plate tracks and trashed keys. Every later
 * field is read on its own, so a fault there leaves only that field absent or empty. The journal
 * and recovery parsers give nullopt on any fault of their own, and fromJson then stores the part
 * as absent.
 */
#include "model/TrashUndoSnapshot.h"

#include "model/JsonReader.h"

namespace
{

// Decodes with the static decodeArray instead of through the reader, so a missing or undecodable
// list gives an empty list and never changes the reader's ok() state.
QStringList lenientStrings(const JsonReader &reader, const char *key)
{
    if (const Json *value = reader.member(key))
        if (auto list = JsonReader::decodeArray<QString>(*value, JsonReader::stringValue))
            return QStringList(list->begin(), list->end());
    return {};
}

Json journalToJson(const TrashUndoSnapshot::Journal &journal)
{
    Json j = Json::object();
    j["minuteKeys"] = stringArray(journal.minuteKeys);
    Json durations = Json::object();
    for (const auto &[key, length] : journal.durations)
        durations[key.toStdString()] = StoredTime::from(length).toJson();
    j["durations"] = durations;
    j["editBefore"] = journal.editBefore.toStdString();
    Json moving = Json::array();
    for (const auto &m : journal.moving) {
        Json entry = Json::object();
        entry["key"] = m.key.toStdString();
        entry["files"] = stringArray(m.files);
        moving.push_back(entry);
    }
    j["moving"] = moving;
    j["movedKeys"] = stringArray(journal.movedKeys);
    j["ended"] = journal.ended;
    j["owner"] = journal.owner.toStdString();
    return j;
}

std::optional<TrashUndoSnapshot::Journal> journalFromJson(const Json &value)
{
    JsonReader reader(value);
    TrashUndoSnapshot::Journal journal;
    // minuteKeys and movedKeys are lenient and read as empty when bad, whereas editBefore and
    // ended are required and fail the journal.
    journal.minuteKeys = lenientStrings(reader, "minuteKeys");
    journal.editBefore = reader.requiredString("editBefore");
    journal.ended = reader.requiredBool("ended");
    // A missing owner reads as empty text.
    journal.owner = reader.optionalString("owner").value_or(QString());
    journal.movedKeys = lenientStrings(reader, "movedKeys");
    // durations must be an object, and the first entry that is not a valid stored time rejects the
    // whole journal at once. A missing or non-object durations marks the reader failed, which the
    // check below catches.
    if (const Json *durations = reader.member("durations"); durations && durations->is_object()) {
        for (auto it = durations->begin(); it != durations->end(); ++it) {
            const auto length = StoredTime::fromJson(it.value());
            if (!length)
                return std::nullopt;
            // The raw pair becomes a MediaTime here, so a stored timescale of 0 loads as an
            // invalid time rather than failing.
            journal.durations[QString::fromStdString(it.key())] = length->toMediaTime();
        }
    } else {
        reader.fail();
    }
    // moving must be an array. Each entry needs a string key, and its file list is lenient.
    if (const Json *moving = reader.member("moving"); moving && moving->is_array()) {
        for (const Json &entry : *moving) {
            JsonReader m(entry);
            TrashUndoSnapshot::Journal::Moving item;
            item.key = m.requiredString("key");
            item.files = lenientStrings(m, "files");
            // The entry's own reader fails only on a bad key, and the first such entry rejects the
            // journal.
            if (!m.ok())
                return std::nullopt;
            journal.moving.push_back(item);
        }
    } else {
        reader.fail();
    }
    // Catches the outer reader's faults: editBefore, ended, or a missing durations or moving.
    if (!reader.ok())
        return std::nullopt;
    return journal;
}

Json recoveryToJson(const TrashUndoSnapshot::Recovery &recovery)
{
    Json returns = Json::array();
    for (const auto &r : recovery.returns) {
        Json entry = Json::object();
        entry["trashed"] = r.trashed.toStdString();
        entry["back"] = r.back.toStdString();
        returns.push_back(entry);
    }
    Json j = Json::object();
    j["returns"] = returns;
    j["ended"] = recovery.ended;
    j["owner"] = recovery.owner.toStdString();
    return j;
}

std::optional<TrashUndoSnapshot::Recovery> recoveryFromJson(const Json &value)
{
    JsonReader reader(value);
    TrashUndoSnapshot::Recovery recovery;
    recovery.ended = reader.requiredBool("ended");
    recovery.owner = reader.optionalString("owner").value_or(QString());
    const Json *returns = reader.member("returns");
    // Checking ok() here rejects a bad `ended` before any entry is read.
    if (!returns || !returns->is_array() || !reader.ok())
        return std::nullopt;
    for (const Json &entry : *returns) {
        JsonReader r(entry);
        TrashUndoSnapshot::Recovery::Return item{r.requiredString("trashed"), r.requiredString("back")};
        // One entry missing either path rejects the whole recovery.
        if (!r.ok())
            return std::nullopt;
        recovery.returns.push_back(item);
    }
    return recovery;
}

} // namespace

// editSegments, plateTracks, trashedKeys and trashedFilePaths are always written, even when empty.
// The rest are written only when present or non-empty, and fromJson reads an omitted one back as
// the same absent or empty value.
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
    if (!editWithoutKeys.isEmpty())
        j["editWithoutKeys"] = stringArray(editWithoutKeys);
    if (!liveEditDigest.isEmpty())
        j["liveEditDigest"] = liveEditDigest.toStdString();
    if (!liveEditWithout.isEmpty())
        j["liveEditWithout"] = stringArray(liveEditWithout);
    if (journal)
        j["journal"] = journalToJson(*journal);
    if (recovery)
        j["recovery"] = recoveryToJson(*recovery);
    return j;
}

std::optional<TrashUndoSnapshot> TrashUndoSnapshot::fromJson(const Json &value)
{
    JsonReader reader(value);
    TrashUndoSnapshot snapshot;
    snapshot.editSegments = reader.requiredArray<EditSegment>("editSegments", EditSegment::fromJson);
    snapshot.plateTracks = reader.requiredArray<PlateTrack>("plateTracks", PlateTrack::fromJson);
    const auto keys = reader.requiredArray<QString>("trashedKeys", JsonReader::stringValue);
    // Only the three required fields can fail the snapshot, and they are checked before any
    // lenient field is read.
    if (!reader.ok())
        return std::nullopt;
    snapshot.trashedKeys = QStringList(keys.begin(), keys.end());
    // The lenient fields read their own values, so their faults never fail the snapshot.
    snapshot.trashedFilePaths = lenientStrings(reader, "trashedFilePaths");
    if (const Json *in = reader.member("inPointStored"))
        snapshot.inPointStored = StoredTime::fromJson(*in);
    if (const Json *out = reader.member("outPointStored"))
        snapshot.outPointStored = StoredTime::fromJson(*out);
    snapshot.editWithoutKeys = lenientStrings(reader, "editWithoutKeys");
    // A digest that is not a string is skipped and stays empty.
    if (const Json *digest = reader.member("liveEditDigest"); digest && digest->is_string())
        snapshot.liveEditDigest = QString::fromStdString(digest->get<std::string>());
    snapshot.liveEditWithout = lenientStrings(reader, "liveEditWithout");
    if (const Json *journal = reader.member("journal"))
        snapshot.journal = journalFromJson(*journal);
    if (const Json *recovery = reader.member("recovery"))
        snapshot.recovery = recoveryFromJson(*recovery);
    return snapshot;
}
