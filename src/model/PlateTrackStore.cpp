#include "model/PlateTrackStore.h"

#include "model/EventSidecarStore.h"
#include "model/PerEventDictionary.h"

namespace
{

PerEventDictionary dictionary(UserDefaults &defaults)
{
    return PerEventDictionary(defaults, QString::fromLatin1(PlateTrackStore::defaultsKey),
                              PerEventDictionary::Kind::Data);
}

std::vector<PlateTrack> deduplicated(std::vector<PlateTrack> tracks)
{
    for (PlateTrack &track : tracks)
        track = track.deduplicatingKeyframes();
    return tracks;
}

} // namespace

std::optional<std::vector<PlateTrack>> PlateTrackStore::load(const QString &folder) const
{
    if (const auto record = m_sidecar.load(folder); record && record->plateTracks)
        return deduplicated(*record->plateTracks);
    const auto stored = dictionary(m_defaults).recordEntry(folder);
    if (!stored)
        return std::nullopt;
    auto tracks = PlateTrack::listFromJson(*stored);
    if (!tracks)
        return std::nullopt;
    return deduplicated(std::move(*tracks));
}

void PlateTrackStore::save(const std::vector<PlateTrack> &tracks, const QString &folder)
{
    PerEventDictionary dict = dictionary(m_defaults);
    if (tracks.empty())
        dict.removeEntry(folder);
    else if (!dict.setRecordEntry(folder, PlateTrack::toJson(tracks)))
        return;
    m_sidecar.savePlateTracks(folder, tracks);
}

void PlateTrackStore::remove(const QString &folder)
{
    dictionary(m_defaults).removeDataEntry(folder, [this](const QString &f) {
        m_sidecar.clearPlateTracks(f);
    });
}

void PlateTrackStore::move(const QString &from, const QString &to)
{
    dictionary(m_defaults).moveDataEntry(from, to, m_sidecar);
}
