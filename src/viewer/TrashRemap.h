#pragma once

#include "model/MinuteDurations.h"
#include "viewer/EditState.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Carries an edit over to a source that lost whole minutes to the Trash: every later minute
// moves up by the trashed minutes before it. Segment times are source times and map directly;
// In, Out and plate keyframes are timeline times, so they are taken to source time through the
// old edit, mapped, and brought back to timeline time through the new edit. Pure.
class TrashRemap
{
  public:
    struct Slot {
        double srcStart = 0;
        double srcEnd = 0;
        double trashedBefore = 0;
        bool isTrashed = false;
    };

    // One slot per minute key in the given order; a key without a duration counts 0 s.
    TrashRemap(const QSet<QString> &trashedKeys, const QStringList &minuteKeys,
               const MinuteDurations &durations);
    // The other way: an edit made on the event without `insertedKeys` carried over to the event
    // of `minuteKeys` that holds them again (some trashed minutes came back, others did not).
    // Every minute keeps its own footage; an inserted minute is played only by a segment that
    // ran across the place where it was.
    static TrashRemap reinsertion(const QSet<QString> &insertedKeys, const QStringList &minuteKeys,
                                  const MinuteDurations &durations);

    double sourceTotal() const { return m_sourceTotal; }
    double newTotal() const { return m_inverse ? m_sourceTotal : m_sourceTotal - m_trashedTotal; }

    // An old source time on the shortened source. A time in a trashed minute goes to the start
    // of the next kept minute (forward) or the end of the previous one (backward); nullopt when
    // there is none. A time outside every minute is limited to the new total.
    std::optional<double> forward(double t) const;
    std::optional<double> backward(double t) const;

    // The edit on the shortened source; its source duration is the new total. A list left
    // empty becomes one open segment on the first former segment's camera (or the fallback).
    EditState remap(const EditState &old, const QString &fallbackCamera) const;
    // One track with every keyframe mapped forward (given as source seconds by toSource and
    // brought back by toTimeline); nullopt when no keyframe is left.
    std::optional<PlateTrack> remapPlateTrack(const PlateTrack &track, const EditState &old,
                                              const EditState &next) const;

  private:
    const Slot *slotAt(double t) const;

    std::vector<Slot> m_slots;
    double m_sourceTotal = 0;
    double m_trashedTotal = 0;
    bool m_inverse = false; // reinsertion(): times of the shorter event to the longer one
};
