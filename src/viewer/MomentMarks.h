#pragma once

#include "telemetry/MomentDetector.h"
#include "viewer/EditState.h"

#include <QString>

#include <optional>
#include <vector>

// A moment placed on the edit timeline: the timeline second its peak shows at.
struct MomentMark {
    Moment moment;
    double timelineSeconds = 0;
    bool replay = false; // the place is a replay's copy of the footage

    friend bool operator==(const MomentMark &, const MomentMark &) = default;
};

// Where an event's moments show on its edit timeline, and the jumps between them. Pure; any thread.
namespace momentmarks
{

// Every place the edit shows a source second: where the edit's own footage shows it (the source
// to timeline mapping of the minute boundaries), and at each replay whose footage holds it. None
// when the edit removed that footage and no replay shows it.
std::vector<std::pair<double, bool>> places(const EditState &edit, double sourceSeconds);

// The marks of the moments' peaks, in timeline order (a moment the edit shows twice has two).
std::vector<MomentMark> place(const EditState &edit, const std::vector<Moment> &moments);

// The jump targets from the playhead: the first mark after it, the last mark before it (a mark
// within a tick of the playhead is where it stands, not a target); none: stay.
std::optional<double> next(const std::vector<MomentMark> &marks, double currentSeconds);
std::optional<double> previous(const std::vector<MomentMark> &marks, double currentSeconds);

// The event header's count: "1 moment", "3 moments"; empty for none.
QString countText(int count);

} // namespace momentmarks
