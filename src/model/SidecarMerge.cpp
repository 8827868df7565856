/*
 * Three-way merges two edited copies of an event sidecar against their common base. Everything but
 * the edit segments goes through the generic JSON merge; the segments then follow a cascade. The
 * cascade takes the only side that changed, else combines pure cuts of the same segments, else
 * merges the segment lists as lists of records, else keeps theirs and reports a conflict. A record
 * that cannot be rebuilt from the merged JSON returns theirs with one "record" conflict.
 */
#include "model/SidecarMerge.h"

#include "platform/JsonMerge.h"

#include <algorithm>

namespace sidecarmerge
{

namespace
{

// The records' writers make ordered documents; the merge reads any.
Json plain(const OrderedJson &value)
{
    // Text round-tripping turns an ordered document into a plain Json; text that fails to parse
    // gives a default Json.
    return json::parse(json::dump(value)).value_or(Json());
}

bool sameCut(const EditSegment &a, const EditSegment &b)
{
    // Pieces count as cuts only with the same camera and speed and no replay source on either
    // side.
    return a.cameraLabel == b.cameraLabel && a.speed == b.speed && !a.replaySourceStart &&
           !b.replaySourceStart;
}

// The side's segments cutting each base segment, or nullopt when the side did more than cut.
std::optional<std::vector<std::vector<EditSegment>>>
cutsOf(const std::vector<EditSegment> &base, const std::vector<EditSegment> &side, bool openBase)
{
    std::vector<std::vector<EditSegment>> runs;
    size_t next = 0;
    for (const EditSegment &b : base) {
        std::vector<EditSegment> run;
        for (;;) {
            if (next >= side.size())
                return std::nullopt;
            const EditSegment &s = side[next++];
            // Pieces must tile the base segment: the first starts at its start and each later one
            // where the previous ended. With a stored base, the first piece must also keep the
            // base segment's id.
            const MediaTime expected = run.empty() ? b.startTime : *run.back().endTime;
            if (!(s.startTime == expected) || !sameCut(s, b) || (run.empty() && !openBase && s.id != b.id))
                return std::nullopt;
            run.push_back(s);
            if (s.endTime == b.endTime)
                break;
            // A piece that does not close the segment needs an end before the base's end and must
            // be non-empty: base 0–10 cut as 0–4, 4–12 fails here.
            if (!s.endTime || (b.endTime && !(*s.endTime < *b.endTime)) || !(s.startTime < *s.endTime))
                return std::nullopt;
        }
        runs.push_back(std::move(run));
    }
    if (next != side.size())
        return std::nullopt;
    return runs;
}

} // namespace

std::optional<std::vector<EditSegment>> mergeCuts(const std::vector<EditSegment> &base,
                                                  const std::vector<EditSegment> &mine,
                                                  const std::vector<EditSegment> &theirs)
{
    if (mine.empty() || theirs.empty())
        return std::nullopt;
    // No edit stored yet: each side started from one open segment of its own making.
    const bool openBase = base.empty();
    std::vector<EditSegment> from = base;
    // Without a stored edit, the base becomes one open segment from time zero, so both sides
    // compare as cuts of the same stretch.
    if (openBase) {
        EditSegment open = mine.front();
        open.startTime = MediaTime(0, 600);
        open.endTime.reset();
        from = {open};
    }
    const auto mineRuns = cutsOf(from, mine, openBase);
    const auto theirRuns = cutsOf(from, theirs, openBase);
    if (!mineRuns || !theirRuns)
        return std::nullopt;
    std::vector<EditSegment> out;
    for (size_t i = 0; i < from.size(); ++i) {
        const auto &mr = (*mineRuns)[i];
        const auto &tr = (*theirRuns)[i];
        if (openBase && !(tr.front().startTime == mr.front().startTime))
            return std::nullopt;
        // Every piece start of both sides, in time order; mine names a piece both made.
        std::vector<const EditSegment *> starts;
        // Mine's run is scanned first, so a start both sides made keeps mine's piece and its id.
        for (const auto *run : {&mr, &tr})
            for (const EditSegment &s : *run)
                if (std::none_of(starts.begin(), starts.end(),
                                 [&](const EditSegment *o) { return o->startTime == s.startTime; }))
                    starts.push_back(&s);
        std::stable_sort(starts.begin(), starts.end(), [](const EditSegment *a, const EditSegment *c) {
            return a->startTime < c->startTime;
        });
        for (size_t k = 0; k < starts.size(); ++k) {
            EditSegment piece = from[i];
            // Other fields come from the base segment, since cuts change only times: base 0–10,
            // mine cut at 4, theirs at 7 gives 0–4, 4–7, 7–10.
            piece.id = k == 0 ? mr.front().id : starts[k]->id;
            piece.startTime = starts[k]->startTime;
            piece.endTime = k + 1 < starts.size() ? std::optional(starts[k + 1]->startTime) : from[i].endTime;
            out.push_back(std::move(piece));
        }
    }
    return out;
}

Result merge(const EventSidecar &base, const EventSidecar &mine, const EventSidecar &theirs)
{
    Json b = plain(base.toJson());
    Json m = plain(mine.toJson());
    Json t = plain(theirs.toJson());
    // The edit is merged below by its own rules: cuts of one stretch by both sides are no conflict.
    for (Json *side : {&b, &m, &t})
        side->erase("editSegments");
    QStringList conflicts;
    std::optional<Json> out = jsonmerge::merge(&b, &m, &t, conflicts);
    std::optional<EventSidecar> record = out ? EventSidecar::fromJson(*out) : std::nullopt;
    if (!record)
        return {theirs, {QStringLiteral("record")}};

    const std::vector<EditSegment> none;
    const auto &bs = base.editSegments ? *base.editSegments : none;
    // Optional lists compare by presence and content; when mine equals base or theirs, theirs
    // already holds every change.
    if (mine.editSegments == base.editSegments || mine.editSegments == theirs.editSegments) {
        record->editSegments = theirs.editSegments;
    } else if (theirs.editSegments == base.editSegments) {
        record->editSegments = mine.editSegments;
    } else if (auto cuts =
                   mergeCuts(bs, mine.editSegments.value_or(none), theirs.editSegments.value_or(none))) {
        record->editSegments = std::move(*cuts);
    } else if (!bs.empty() && mine.editSegments && theirs.editSegments) {
        // Changes in different segments: per segment, as any list of records.
        QStringList segmentConflicts;
        const Json from = plain(EditSegment::toJson(bs));
        const Json ms = plain(EditSegment::toJson(*mine.editSegments));
        const Json ts = plain(EditSegment::toJson(*theirs.editSegments));
        const auto merged = jsonmerge::merge(&from, &ms, &ts, segmentConflicts, "editSegments");
        // A conflict inside the segments, a failed merge or an unreadable result falls back to
        // theirs.
        auto list = segmentConflicts.isEmpty() && merged ? EditSegment::listFromJson(*merged) : std::nullopt;
        if (list) {
            record->editSegments = std::move(*list);
        } else {
            record->editSegments = theirs.editSegments;
            conflicts.push_back(QStringLiteral("editSegments"));
        }
    } else {
        // This is reached when either side has no edit at all, or the base had none and the cuts
        // did not combine.
        record->editSegments = theirs.editSegments;
        conflicts.push_back(QStringLiteral("editSegments"));
    }
    return {std::move(*record), conflicts};
}

} // namespace sidecarmerge
