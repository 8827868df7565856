#include "library/LibraryRecordBuilder.h"

#include "library/EventKey.h"
#include "library/ExternalVolumeCache.h"
#include "model/ClipCustomNameStore.h"
#include "model/EventSidecarStore.h"
#include "platform/FanOut.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeLayout.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

LibraryRecordBuilder::LibraryRecordBuilder(UserDefaults &defaults, EventSidecarStore &sidecar,
                                           const VolumeLayout &volumes, QThreadPool &pool)
    : m_defaults(defaults), m_sidecar(sidecar), m_volumes(volumes), m_pool(pool)
{
}

LibraryRecordBuilder::Work LibraryRecordBuilder::work() const
{
    return [readNames = customNameReader(), volumes = m_volumes,
            pool = &m_pool](const QList<ClipFolder> &folders, const std::atomic<bool> &stop) {
        return build(folders, readNames, volumes, *pool, stop);
    };
}

void LibraryRecordBuilder::adopt(const Sidecars &sidecars) const
{
    for (auto it = sidecars.constBegin(); it != sidecars.constEnd(); ++it)
        m_sidecar.primeCache(it.key(), it.value());
}

LibraryRecordBuilder::NameReader LibraryRecordBuilder::customNameReader() const
{
    const Json legacy =
        m_defaults.dictionary(QString::fromLatin1(ClipCustomNameStore::defaultsKey)).value_or(Json::object());
    return [read = m_sidecar.snapshotReader(), legacy](const QList<ClipFolder> &folders, Sidecars &sidecars) {
        CustomNames result;
        for (const ClipFolder &folder : folders) {
            const QString path = eventKey(folder.url);
            if (result.contains(path))
                continue;
            std::optional<EventSidecar> record = folder.isOffline ? std::nullopt : read(folder.url);
            if (!folder.isOffline)
                sidecars.insert(path, record);
            std::optional<QString> name;
            if (record && record->name) {
                name = record->name;
            } else if (const auto it = legacy.find(path.toStdString());
                       it != legacy.end() && it->is_string()) {
                name = json::toQString(*it);
            }
            result.insert(path, name);
        }
        return result;
    };
}

std::optional<LibraryRecordBuilder::Records>
LibraryRecordBuilder::build(const QList<ClipFolder> &folders, const NameReader &readNames,
                            const VolumeLayout &volumes, QThreadPool &pool, const std::atomic<bool> &stop)
{
    // Every record reads its folder: a library of thousands on a slow drive takes a while, and a
    // reload overtaken by a newer one (or a library closed meanwhile) stops at the next slice.
    // The slices are read by this thread and the pool's idle ones side by side (the reads wait on
    // the disk as much as they compute) and joined in their order, so the list is the same
    // however they interleave.
    constexpr qsizetype kSlice = 32;
    const qsizetype slices = (folders.size() + kSlice - 1) / kSlice;
    std::vector<Records> built(static_cast<size_t>(slices));
    std::atomic<qsizetype> nextSlice{0};
    auto work = [&] {
        for (;;) {
            const qsizetype i = nextSlice.fetch_add(1);
            if (i >= slices || stop.load())
                return;
            Records &slice = built[static_cast<size_t>(i)];
            const QList<ClipFolder> part = folders.mid(i * kSlice, kSlice);
            slice.clips = buildClipList(part, readNames(part, slice.sidecars), volumes);
        }
    };
    fanout::run(pool, int(std::min<qsizetype>(slices - 1, kThreads - 1)), work);
    if (stop.load())
        return std::nullopt;
    Records records;
    QSet<QString> seen;
    for (Records &slice : built) {
        for (auto it = slice.sidecars.constBegin(); it != slice.sidecars.constEnd(); ++it)
            records.sidecars.insert(it.key(), it.value());
        for (ClipModel &clip : slice.clips) {
            if (seen.contains(clip.cacheKey))
                continue;
            seen.insert(clip.cacheKey);
            records.clips.append(std::move(clip));
        }
    }
    return records;
}

QList<ClipModel> LibraryRecordBuilder::buildClipList(const QList<ClipFolder> &folders,
                                                     const CustomNames &customNames,
                                                     const VolumeLayout &volumes)
{
    // The external test asks the mount table and /sys about every folder; for a whole list it
    // is answered once per mount instead (records are built against the mount roots alone and
    // take the cached answer).
    ExternalVolumeCache external(volumes);
    const VolumeLayout rootsOnly(
        volumes.mountRoots(), [] { return QString(); }, QString());
    QList<ClipModel> clips;
    QSet<QString> seen;
    for (const ClipFolder &folder : folders) {
        const QString path = eventKey(folder.url);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        ClipModel clip =
            ClipModel::make(folder.url, folder.isOffline, folder.isMoved, customNames.value(path), rootsOnly);
        clip.isExternal = external.isExternal(folder.url);
        clips.append(std::move(clip));
    }
    return clips;
}
