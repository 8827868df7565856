/*
 * Loads and saves each event's In and Out points, preferring the event's sidecar and falling back
 * to a JSON entry in user defaults under ClipInOutPoints. A load reads the sidecar first and
 * decodes the defaults entry only when the sidecar holds neither point. A save writes only the
 * sidecar and drops the defaults entry once that write succeeds. Removing and moving go through
 * the per-event dictionary, which is also given the sidecar.
 */
#include "model/InOutPointStore.h"

#include "model/EventSidecarStore.h"
#include "model/JsonReader.h"
#include "model/PerEventDictionary.h"

namespace
{

// A new dictionary view is built for each operation, so the store keeps no dictionary between
// calls.
PerEventDictionary inOutDictionary(UserDefaults &defaults)
{
    return PerEventDictionary(defaults, QString::fromLatin1(InOutPointStore::defaultsKey),
                              PerEventDictionary::Kind::Data);
}

// A point needs both halves: a value without its timescale, or the reverse, reads as absent rather
// than failing.
std::optional<MediaTime> pointOf(const std::optional<int64_t> &value, const std::optional<int32_t> &timescale)
{
    if (!value || !timescale)
        return std::nullopt;
    return MediaTime::fromStored(*value, *timescale);
}

std::optional<EventSidecar::StoredTime> storedTime(const std::optional<MediaTime> &time)
{
    if (!time)
        return std::nullopt;
    return EventSidecar::StoredTime::from(*time);
}

} // namespace

// Absent halves are left out instead of being written as null, and fromJson reads them back as
// absent.
Json InOutPointStore::StoredPoints::toJson() const
{
    Json j = Json::object();
    if (inValue)
        j["inValue"] = *inValue;
    if (inTimescale)
        j["inTimescale"] = *inTimescale;
    if (outValue)
        j["outValue"] = *outValue;
    if (outTimescale)
        j["outTimescale"] = *outTimescale;
    return j;
}

std::optional<InOutPointStore::StoredPoints> InOutPointStore::StoredPoints::fromJson(const Json &value)
{
    JsonReader reader(value);
    StoredPoints points;
    points.inValue = reader.optionalInt64("inValue");
    points.inTimescale = reader.optionalInt32("inTimescale");
    points.outValue = reader.optionalInt64("outValue");
    points.outTimescale = reader.optionalInt32("outTimescale");
    // A key of the wrong type or out of range rejects the whole record, even when the other keys
    // decoded.
    if (!reader.ok())
        return std::nullopt;
    return points;
}

std::optional<InOutPointStore::Points> InOutPointStore::load(const QString &folder) const
{
    // The sidecar wins only when it has at least one point; a sidecar record with neither point
    // falls through to the defaults entry.
    if (const EventSidecar *record = m_sidecar.peek(folder);
        record && (record->inPoint || record->outPoint)) {
        Points points;
        if (record->inPoint)
            points.inPoint = record->inPoint->toMediaTime();
        if (record->outPoint)
            points.outPoint = record->outPoint->toMediaTime();
        return points;
    }
    const auto stored = inOutDictionary(m_defaults).recordEntry(folder);
    if (!stored)
        return std::nullopt;
    const auto decoded = StoredPoints::fromJson(*stored);
    // Stored data that cannot be decoded reads as no points, not as an error.
    if (!decoded)
        return std::nullopt;
    Points points{pointOf(decoded->inValue, decoded->inTimescale),
                  pointOf(decoded->outValue, decoded->outTimescale)};
    // Keeps load's promise that a returned pair holds at least one point: an entry with only
    // inValue and no inTimescale gives nullopt.
    if (!points.inPoint && !points.outPoint)
        return std::nullopt;
    return points;
}

void InOutPointStore::save(const std::optional<MediaTime> &inPoint, const std::optional<MediaTime> &outPoint,
                           const QString &folder)
{
    // The sidecar holds the event's points; an older defaults entry goes once it has them.
    if (m_sidecar.saveInOut(folder, storedTime(inPoint), storedTime(outPoint)))
        inOutDictionary(m_defaults).dropEntry(folder);
}

void InOutPointStore::remove(const QString &folder)
{
    inOutDictionary(m_defaults).removeDataEntry(folder, [this](const QString &f) {
        m_sidecar.clearInOut(f);
    });
}

void InOutPointStore::move(const QString &from, const QString &to)
{
    inOutDictionary(m_defaults).moveDataEntry(from, to, m_sidecar);
}
