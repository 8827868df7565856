/*
 * Builds the JSON object the developer tools print from the viewer model's edit state. It writes
 * the source and edit lengths, In and Out, the minute boundaries on the timeline, and one entry
 * per segment with its place on the timeline. Every number passes through number(), so any unset
 * or non-finite time comes out as null.
 */
#include "viewer/EditTimelineJson.h"

#include "viewer/EditState.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/export/EventExport.h"

#include <cmath>
#include <optional>

namespace
{

Json number(double value)
{
    // JSON has no NaN or infinity, so such values become null.
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

Json seconds(const MediaTime &t)
{
    return number(EditState::secondsOf(t));
}

Json optionalSeconds(const std::optional<MediaTime> &t)
{
    return t ? seconds(*t) : Json(nullptr);
}

} // namespace

Json editTimelineJson(const ViewerViewModel &model)
{
    const EditState &edit = model.editState();
    Json out = Json::object();
    out["sourceDuration"] = seconds(edit.sourceDuration);
    out["duration"] = seconds(model.duration());
    // exportRange gives the points held to the timeline. Each is written only when the edit stores
    // it, so an unset point stays null instead of showing a range end.
    const auto [in, end] = exportRange(edit.inPoint, edit.outPoint, model.duration());
    out["inPoint"] = edit.inPoint ? seconds(in) : Json(nullptr);
    out["outPoint"] = edit.outPoint ? seconds(end) : Json(nullptr);
    Json boundaries = Json::array();
    for (double b : model.minuteBoundaryTLTimes())
        boundaries.push_back(number(b));
    out["minuteBoundaries"] = boundaries;
    Json segments = Json::array();
    // position sums lengthOf in list order, the same sum positionOf uses, so timelineStart and
    // timelineEnd line up with cutTimes.
    double position = 0;
    for (const EditSegment &s : edit.segments) {
        const double length = edit.lengthOf(s);
        Json item = Json::object();
        item["camera"] = json::fromQString(s.cameraLabel);
        item["start"] = seconds(s.startTime);
        item["end"] = optionalSeconds(s.endTime);
        item["speed"] = number(double(s.speed));
        item["replaySourceStart"] = optionalSeconds(s.replaySourceStart);
        item["timelineStart"] = number(position);
        item["timelineEnd"] = number(position + length);
        segments.push_back(std::move(item));
        position += length;
    }
    out["segments"] = segments;
    return out;
}
