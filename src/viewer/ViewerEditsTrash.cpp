// The edit across the minute trash: carried over to the event without the trashed minutes, or
// with minutes that came back, and the trash's undo snapshot settled as the event opens.
#include "viewer/ViewerEdits.h"

#include "model/EventSidecarStore.h"
#include "viewer/MinuteTrash.h"
#include "viewer/MinuteTrashJournal.h"
#include "viewer/TrashRemap.h"
#include "viewer/ViewerSources.h"

void ViewerEdits::remapEditsAfterTrash(const QSet<QString> &trashedKeys, const QStringList &minuteKeys,
                                       const MinuteDurations &durations)
{
    const TrashRemap remap(trashedKeys, minuteKeys, durations);
    commitRemap(remap.remap(m_edit, m_host.activeCameraLabel()));
}

void ViewerEdits::remapEditsAfterRecovery(const QSet<QString> &insertedKeys, const QStringList &minuteKeys,
                                          const MinuteDurations &durations)
{
    const TrashRemap remap = TrashRemap::reinsertion(insertedKeys, minuteKeys, durations);
    commitRemap(remap.remap(m_edit, m_host.activeCameraLabel()));
}

void ViewerEdits::commitRemap(const EditState &next)
{
    commitSegments(next.segments);
    if (m_edit.inPoint)
        assignInPoint(next.inPoint);
    if (m_edit.outPoint)
        assignOutPoint(next.outPoint);
    commitPlates(next.plateTracks);
}

void ViewerEdits::settleInterruptedTrash(const ViewerSources &sources)
{
    std::optional<TrashUndoSnapshot> snapshot = m_trashStore.load(folder());
    if (!snapshot || m_sidecar.isReadOnly(folder()))
        return;
    // A recovery finished as the event was read has ended; what it left is settled below and
    // by restoreTrashUndoIfRecovered as after any recovery.
    const bool recoveryEnded = sources.settledRecovery && snapshot->recovery && !snapshot->recovery->ended;
    if (recoveryEnded)
        snapshot->recovery->ended = true;
    bool changed = false;
    if (sources.settledTrash && snapshot->journal && !snapshot->journal->ended) {
        snapshot = minutetrash::settledSnapshot(*snapshot, *sources.settledTrash);
        changed = true;
    }
    if (snapshot) {
        const QStringList &keys = sources.cameraSources.availableMinuteKeys;
        QString digest = minutetrash::storedEditDigest(m_defaults, m_sidecar, folder());
        if (const auto next =
                minutetrash::unlandedRemap(*snapshot, digest, m_edit, keys, m_host.activeCameraLabel())) {
            replaceEditNow(*next);
            digest = minutetrash::storedEditDigest(m_defaults, m_sidecar, folder());
            changed = true;
        }
        if (changed) {
            snapshot->liveEditDigest = digest;
            snapshot->liveEditWithout.clear();
            for (const QString &k : snapshot->trashedKeys)
                if (!keys.contains(k))
                    snapshot->liveEditWithout.push_back(k);
        }
    }
    if (!changed && !recoveryEnded)
        return;
    // The two land in different files in either order: a stop before the edit's file is written
    // leaves the record's journal naming the edit the remap starts from, so the next open remaps
    // it again.
    if (snapshot)
        m_trashStore.save(*snapshot, folder());
    else
        m_trashStore.remove(folder());
}

void ViewerEdits::restoreTrashUndoIfRecovered(const ViewerSources &sources)
{
    const std::optional<TrashUndoSnapshot> snapshot = m_trashStore.load(folder());
    if (!snapshot)
        return;
    if (!minutetrash::snapshotRecovered(*snapshot, sources.cameraSources.availableMinuteKeys,
                                        sources.trashFilesRemain))
        return;
    // What is pending belongs to the edit the digest is taken of.
    m_segmentsSave.flush();
    m_platesSave.flush();
    const QString digest = minutetrash::storedEditDigest(m_defaults, m_sidecar, folder());
    const EditState next =
        minutetrash::recoveredEdit(*snapshot, digest, m_edit, sources.cameraSources.availableMinuteKeys,
                                   sources.minuteDurations, m_host.activeCameraLabel());
    // The restored edit is written before the snapshot goes, so a crash in between can never
    // lose both.
    replaceEditNow(next);
    m_trashStore.remove(folder());
}
