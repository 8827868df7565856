/*
 * Builds reel clips, and the texts refusing them, from the viewer's edit snapshot. In and Out are
 * timeline seconds (the edit's segments laid end to end). EditState::sourceTime maps them to
 * source seconds on the event's footage, which the clip stores held to the event's length. The
 * timeline window, held to the timeline's length, picks segments and blur tracks in fillFromEdit.
 * sendRefusal is meant to run before clipForSend, while clipForSaveBack runs its own checks.
 */
#include "highlights/ReelClipFromEdit.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace reelclipbuild
{
namespace
{
double clipEditSeconds(const std::optional<MediaTime> &t)
{
    return t ? EditState::secondsOf(*t) : 0.0;
}

struct ClipEditWindow {
    double in = 0;
    double out = 0;
};

// The event's source duration in seconds; none when unknown.
std::optional<double> eventLength(const EditState &edit)
{
    // A zero, negative or non-finite duration also counts as unknown.
    const double seconds = EditState::secondsOf(edit.sourceDuration);
    return edit.sourceDuration.isNumeric() && std::isfinite(seconds) && seconds > 0
               ? std::optional<double>(seconds)
               : std::nullopt;
}

// Within [0, the event's length] (no upper bound when it is unknown).
double heldToEvent(double seconds, const EditState &edit)
{
    // Example: for an event of 120 s, 130 becomes 120 and −3 becomes 0. With no known length, only
    // the lower bound applies.
    const double held = std::max(seconds, 0.0);
    const auto length = eventLength(edit);
    return length ? std::min(held, *length) : held;
}

double timelineLength(const EditState &edit)
{
    double total = 0;
    for (const EditSegment &segment : edit.segments)
        total += edit.lengthOf(segment);
    // A non-finite or negative sum gives 0. This also keeps heldToTimeline's upper bound from
    // falling below its lower one, as std::clamp requires.
    return std::isfinite(total) ? std::max(total, 0.0) : 0.0;
}

// Within [0, the edit's timeline length].
double heldToTimeline(double seconds, const EditState &edit)
{
    return std::clamp(seconds, 0.0, timelineLength(edit));
}

std::optional<QString> outsideRefusal(double in, double out, const EditState &edit)
{
    const auto length = eventLength(edit);
    // Refuses when the range ends at or before the event's start, or starts at or past its known
    // end. Example: for an event of 90 s, In 95 is refused with "lasts 90.0 s". Called with Out 0,
    // as sendRefusal does, it always refuses.
    if (!(out <= 0) && !(length && in >= *length))
        return std::nullopt;
    return QStringLiteral("The range lies outside the event, which lasts %1 s. Set In and Out within it, "
                          "then try again.")
        .arg(length.value_or(0), 0, 'f', 1);
}

// Fills the fields send and save-back share over one timeline window.
void fillFromEdit(CompilationClip &clip, const ReelEditSnapshot &snapshot, ClipEditWindow window)
{
    const std::vector<ClipCameraSegment> selected = selectSegments(snapshot.edit, window.in, window.out);
    // Kept segments also set the camera label from the first one. Otherwise the viewer's active
    // camera stands for the whole clip.
    if (keepsSegments(selected)) {
        clip.cameraSegments = selected;
        clip.cameraLabel = selected.front().cameraLabel;
    } else {
        clip.cameraSegments.reset();
        clip.cameraLabel = snapshot.activeCameraLabel;
    }
    std::vector<PlateTrack> tracks = selectPlateTracks(snapshot.edit.plateTracks, window.in, window.out);
    if (tracks.empty())
        clip.plateTracks.reset();
    else
        clip.plateTracks = std::move(tracks);
    // The HUD replaces the telemetry bar, the G-meter and the Z-bounce, so those burn only with it
    // off. The energy bar and the timestamp follow their own switches, and the map switch is left
    // to the callers.
    const bool hud = snapshot.showHUD;
    clip.burnTelemetryBar = snapshot.showTelemetryBar && !hud;
    clip.burnGMeter = snapshot.showGMeter && !hud;
    clip.burnHUD = hud;
    clip.burnEnergyBar = snapshot.showEnergyBar;
    clip.burnZBounce = snapshot.showZBounce && !hud;
    clip.burnTimestamp = snapshot.showTimestamp;
    clip.hasFSD = snapshot.hasFSD;
    clip.hasAutopilotTier = snapshot.hasAutopilotTier;
    clip.eventStartUnixTime = snapshot.eventStartUnixTime.value_or(0.0);
}
} // namespace

std::vector<ClipCameraSegment> selectSegments(const EditState &edit, double in, double out)
{
    std::vector<ClipCameraSegment> selected;
    // `position` advances for every segment, skipped or not. Example: segments of 10 s and 5 s
    // with In 8 and Out 12 select both. In 10 and Out 12 select only the second, since a span
    // ending exactly at In does not overlap.
    double position = 0;
    for (const EditSegment &segment : edit.segments) {
        const double start = EditState::secondsOf(segment.startTime);
        const double length = edit.lengthOf(segment);
        const double spanStart = position;
        const double spanEnd = position + length;
        position = spanEnd;
        if (!(spanEnd > in && spanStart < out))
            continue;
        // Each segment is copied whole: its source start and end are not cut to the window.
        ClipCameraSegment chosen;
        chosen.sourceStartSeconds = start;
        if (segment.endTime)
            chosen.sourceEndSeconds = EditState::secondsOf(*segment.endTime);
        chosen.cameraLabel = segment.cameraLabel;
        chosen.speed = segment.speed;
        chosen.isReplay = segment.replaySourceStart.has_value();
        selected.push_back(chosen);
    }
    return selected;
}

bool keepsSegments(const std::vector<ClipCameraSegment> &selected)
{
    // A single segment at speed 1 that is no replay is dropped. The speed is compared exactly with
    // 1.
    if (selected.size() >= 2)
        return true;
    return selected.size() == 1 && (selected.front().speed != 1.0f || selected.front().isReplay);
}

std::vector<PlateTrack> selectPlateTracks(const std::vector<PlateTrack> &tracks, double in, double out)
{
    std::vector<PlateTrack> selected;
    // Half a second of slack on each side. Example: In 10 and Out 20 keep a track with a keyframe
    // at 9.6, which then moves to −0.4. Every keyframe of a kept track moves, so far ones stay
    // far.
    const double low = in - 0.5;
    const double high = out + 0.5;
    for (const PlateTrack &track : tracks) {
        const bool near =
            std::any_of(track.keyframes.begin(), track.keyframes.end(), [&](const PlateKeyframe &k) {
                const double t = EditState::secondsOf(k.time);
                return t >= low && t <= high;
            });
        if (!near)
            continue;
        PlateTrack moved = track;
        for (PlateKeyframe &k : moved.keyframes)
            k.time = MediaTime::fromSeconds(EditState::secondsOf(k.time) - in, 600);
        selected.push_back(std::move(moved));
    }
    return selected;
}

std::optional<LUTStoredState> lutStateForSend(const ReelEditSnapshot &snapshot)
{
    if (!snapshot.activeLUTIndex)
        return std::nullopt;
    const int index = *snapshot.activeLUTIndex;
    if (index < 0 || index >= static_cast<int>(snapshot.lutSlots.size()) || !snapshot.lutSlots[index])
        return std::nullopt;
    LUTStoredState state;
    // The whole slot list is copied, not only the active slot.
    state.slots_ = snapshot.lutSlots;
    state.activeIndex = index;
    state.intensity = snapshot.lutIntensity;
    return state;
}

std::optional<QString> rangeRefusal(double inSeconds, double outSeconds)
{
    if (std::isfinite(inSeconds) && std::isfinite(outSeconds) && inSeconds < outSeconds)
        return std::nullopt;
    return QStringLiteral("The Out point must come after the In point. Set In and Out around the "
                          "part to keep, then try again.");
}

std::optional<QString> sendRefusal(const ReelEditSnapshot &snapshot)
{
    const EditState &edit = snapshot.edit;
    // On the timeline first: points past its end all map to the event's end.
    const double timelineIn = clipEditSeconds(edit.inPoint);
    const double timelineOut = clipEditSeconds(edit.outPoint);
    if (auto refusal = rangeRefusal(timelineIn, timelineOut))
        return refusal;
    const double timeline = timelineLength(edit);
    // A range wholly past the timeline's end, or ending at or before 0, is refused here with
    // outsideRefusal's text.
    if (timelineOut <= 0 || (timeline > 0 && timelineIn >= timeline))
        return outsideRefusal(0, 0, edit);
    const double in = edit.inPoint ? EditState::secondsOf(edit.sourceTime(*edit.inPoint)) : 0.0;
    const double out = edit.outPoint ? EditState::secondsOf(edit.sourceTime(*edit.outPoint)) : 0.0;
    if (auto refusal = rangeRefusal(in, out))
        return refusal;
    // Then the same checks run on the source seconds, where the event's length bounds In.
    return outsideRefusal(in, out, edit);
}

CompilationClip clipForSend(const ReelEditSnapshot &snapshot)
{
    CompilationClip clip;
    clip.id = QUuid::createUuid();
    clip.eventFolderPath = snapshot.eventFolderPath;
    clip.eventName = snapshot.eventName;
    const EditState &edit = snapshot.edit;
    if (edit.inPoint)
        clip.inSeconds = heldToEvent(EditState::secondsOf(edit.sourceTime(*edit.inPoint)), edit);
    if (edit.outPoint)
        clip.outSeconds = heldToEvent(EditState::secondsOf(edit.sourceTime(*edit.outPoint)), edit);
    clip.transition = ClipTransition::cut;
    clip.transitionDuration = 0.5;
    clip.lutState = lutStateForSend(snapshot);
    fillFromEdit(clip, snapshot,
                 {heldToTimeline(clipEditSeconds(edit.inPoint), edit),
                  heldToTimeline(clipEditSeconds(edit.outPoint), edit)});
    // Set only here, so a saved-back clip keeps the map switch of `old`.
    clip.burnMap = snapshot.showMap;
    return clip;
}

SaveBackResult clipForSaveBack(const ReelEditSnapshot &snapshot, const CompilationClip &old)
{
    SaveBackResult result;
    const EditState &edit = snapshot.edit;
    const double in = edit.inPoint ? EditState::secondsOf(edit.sourceTime(*edit.inPoint)) : old.inSeconds;
    const double out = edit.outPoint ? EditState::secondsOf(edit.sourceTime(*edit.outPoint)) : old.outSeconds;
    if (auto refusal = rangeRefusal(in, out)) {
        result.refusal = refusal;
        return result;
    }
    if (auto refusal = outsideRefusal(in, out, edit)) {
        result.refusal = refusal;
        return result;
    }
    // An unset point reaches the window by mapping the clip's stored source second back through
    // EditState::timelineTime at timescale 600.
    ClipEditWindow window;
    window.in = edit.inPoint
                    ? EditState::secondsOf(*edit.inPoint)
                    : EditState::secondsOf(edit.timelineTime(MediaTime::fromSeconds(old.inSeconds, 600)));
    window.out = edit.outPoint
                     ? EditState::secondsOf(*edit.outPoint)
                     : EditState::secondsOf(edit.timelineTime(MediaTime::fromSeconds(old.outSeconds, 600)));
    window.in = heldToTimeline(window.in, edit);
    window.out = heldToTimeline(window.out, edit);
    // Starting from a copy keeps every field not set below, such as id, event path, name,
    // transition and map switch.
    CompilationClip clip = old;
    clip.inSeconds = heldToEvent(in, edit);
    clip.outSeconds = heldToEvent(out, edit);
    // Unlike clipForSend, which ignores the bypass, a bypassed LUT stores none.
    clip.lutState = snapshot.lutBypassed ? std::nullopt : lutStateForSend(snapshot);
    fillFromEdit(clip, snapshot, window);
    result.clip = std::move(clip);
    return result;
}
} // namespace reelclipbuild
