/*
 * Turns the detected moments of events into a draft highlight reel and stores it. For each event,
 * rangesOf sorts the moments by peak, cuts a window around each peak and merges windows that
 * overlap or touch. draftReel turns each resulting range into a cut clip with its overlays
 * switched on, and names the reel after the first event that yields a clip, using draftName.
 * footageLength supplies the optional end clamp that a DraftEvent carries. storeDraft writes a
 * finished draft into a CompilationStore and removes the new reel again if its clips cannot be
 * saved.
 */
#include "highlights/MomentReelDraft.h"

#include "highlights/CompilationStore.h"
#include "highlights/ReelClipLoader.h"
#include "library/VisibleEventList.h"

#include <algorithm>
#include <cmath>

namespace momentreel
{

QString draftName(const DraftEvent &first, const QByteArray &localeId, const QByteArray &timeZoneId)
{
    // A valid start date always wins; the name and folder fallbacks apply only to events with no
    // known date.
    if (first.start && first.start->isValid())
        return QStringLiteral("Moments ") + visiblelist::longDateText(*first.start, localeId, timeZoneId);
    QString name = first.eventName;
    if (name.isEmpty()) {
        name = first.eventFolderPath;
        // Trailing slashes are stripped first, so "/a/b/" yields "b" rather than an empty last
        // part. A path with no slash stays whole, because lastIndexOf gives -1 and mid(0) keeps
        // everything.
        while (name.endsWith(u'/'))
            name.chop(1);
        name = name.mid(name.lastIndexOf(u'/') + 1);
    }
    return QStringLiteral("Moments ") + name;
}

namespace
{
struct Range {
    double in = 0;
    double out = 0;
    QString camera;
};

std::vector<Range> rangesOf(const DraftEvent &event)
{
    // Moments with a non-finite peak are dropped here, so the sort and the windows only ever see
    // real times.
    std::vector<const Moment *> moments;
    for (const Moment &moment : event.moments)
        if (std::isfinite(moment.peak))
            moments.push_back(&moment);
    // A stable sort keeps moments with equal peaks in their given order, which decides whose
    // camera survives a merge.
    std::stable_sort(moments.begin(), moments.end(),
                     [](const Moment *a, const Moment *b) { return a->peak < b->peak; });
    const bool bounded = event.length && std::isfinite(*event.length) && *event.length > 0;
    std::vector<Range> ranges;
    for (const Moment *moment : moments) {
        double in = std::max(0.0, moment->peak - kSecondsBeforePeak);
        double out = moment->peak + kSecondsAfterPeak;
        if (bounded)
            out = std::min(out, *event.length);
        // Example: a peak at 2 gives [0, 6], and with a length of 5 this becomes [0, 5]. A peak at
        // 12 on a 5 s event gives in 6 and out 5, so it is skipped.
        if (!(out > in))
            continue;
        // Ranges arrive in ascending order of in, so only the last range can overlap the new one.
        // Peaks at 10 and 18 give [4, 14] and [12, 22], which merge into [4, 22] on the first
        // moment's camera.
        if (!ranges.empty() && in <= ranges.back().out) {
            ranges.back().out = std::max(ranges.back().out, out);
            continue;
        }
        ranges.push_back({in, out, moment->camera.isEmpty() ? QStringLiteral("Front") : moment->camera});
    }
    return ranges;
}
} // namespace

std::optional<ReelDraft> draftReel(const std::vector<DraftEvent> &events, const QByteArray &localeId,
                                   const QByteArray &timeZoneId)
{
    ReelDraft draft;
    const DraftEvent *named = nullptr;
    for (const DraftEvent &event : events)
        for (const Range &range : rangesOf(event)) {
            // The name comes from the first event that actually yields a range, not from the first
            // event in the list.
            if (!named)
                named = &event;
            CompilationClip clip;
            clip.id = QUuid::createUuid();
            clip.eventFolderPath = event.eventFolderPath;
            clip.eventName = event.eventName;
            clip.cameraLabel = range.camera;
            clip.inSeconds = range.in;
            clip.outSeconds = range.out;
            clip.transition = ClipTransition::cut;
            clip.transitionDuration = 0.5;
            clip.burnTelemetryBar = true;
            clip.burnGMeter = true;
            clip.burnZBounce = true;
            clip.burnEnergyBar = true;
            clip.burnTimestamp = true;
            clip.burnMap = true;
            if (event.start && event.start->isValid())
                clip.eventStartUnixTime = double(event.start->toMSecsSinceEpoch()) / 1000.0;
            draft.clips.push_back(std::move(clip));
        }
    if (draft.clips.empty())
        return std::nullopt;
    // named is non-null here, because a clip is only added after named has been set.
    draft.name = draftName(*named, localeId, timeZoneId);
    return draft;
}

std::optional<double> footageLength(const QString &eventFolder)
{
    // The folder is its own root: the search never leaves it.
    const reelclips::EventFiles files = reelclips::findEventFiles(eventFolder, {eventFolder});
    if (!files.anyFile() || !std::isfinite(files.length) || files.length <= 0)
        return std::nullopt;
    return files.length;
}

std::optional<QUuid> storeDraft(CompilationStore &store, const ReelDraft &draft)
{
    Compilation reel = store.createCompilation(draft.name);
    reel.clips = draft.clips;
    if (!store.update(reel)) {
        store.deleteCompilation(reel.id);
        return std::nullopt;
    }
    return reel.id;
}

} // namespace momentreel
