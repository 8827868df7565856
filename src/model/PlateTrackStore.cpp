/*
 * Loads, saves, removes and moves an event's blur tracks across two places: the event's sidecar,
 * read first, and a defaults dictionary of JSON bytes kept for migration. Each call builds a fresh
 * PerEventDictionary over the same defaults key, so no dictionary state outlives a call.
 */
#include "model/PlateTrackStore.h"

#include "model/EventSidecarStore.h"
#include "model/PerEventDictionary.h"

namespace
{

PerEventDictionary plateTrackDictionary(UserDefaults &defaults)
{
    return PerEventDictionary(defaults, QString::fromLatin1(PlateTrackStore::defaultsKey),
                              PerEventDictionary::Kind::Data);
}

// The list is taken by value so each cleaned track replaces its copy in place; a track with
// nothing to clean keeps sharing its keyframe list.
std::vector<PlateTrack> deduplicated(std::vector<PlateTrack> tracks)
{
    for (PlateTrack &track : tracks)
        track = track.deduplicatingKeyframes();
    return tracks;
}

} // namespace

std::optional<std::vector<PlateTrack>> PlateTrackStore::load(const QString &folder) const
{
    // A sidecar record with the field unset falls through to the defaults entry; a set but empty
    // list is returned as is and hides any defaults entry.
    if (const EventSidecar *record = m_sidecar.peek(folder); record && record->plateTracks)
        return deduplicated(*record->plateTracks);
    const auto stored = plateTrackDictionary(m_defaults).recordEntry(folder);
    if (!stored)
        return std::nullopt;
    auto tracks = PlateTrack::listFromJson(*stored);
    if (!tracks)
        return std::nullopt;
    return deduplicated(std::move(*tracks));
}

bool PlateTrackStore::hasTracks(const QString &folder) const
{
    if (const EventSidecar *record = m_sidecar.peek(folder); record && record->plateTracks)
        return !record->plateTracks->empty();
    // Cleaning keeps every track (each keeps at least one keyframe), so the list is not cleaned.
    const auto stored = plateTrackDictionary(m_defaults).recordEntry(folder);
    if (!stored)
        return false;
    const auto tracks = PlateTrack::listFromJson(*stored);
    return tracks && !tracks->empty();
}

void PlateTrackStore::save(const std::vector<PlateTrack> &tracks, const QString &folder)
{
    if (!PlateTrack::isEncodable(tracks))
        return;
    // The defaults entry is dropped only after the sidecar write succeeds, so a failed write keeps
    // the older copy.
    if (m_sidecar.savePlateTracks(folder, tracks))
        plateTrackDictionary(m_defaults).dropEntry(folder);
}

void PlateTrackStore::remove(const QString &folder)
{
    plateTrackDictionary(m_defaults).removeDataEntry(folder, [this](const QString &f) {
        m_sidecar.clearPlateTracks(f);
    });
}

void PlateTrackStore::move(const QString &from, const QString &to)
{
    plateTrackDictionary(m_defaults).moveDataEntry(from, to, m_sidecar);
}
