#include "viewer/MomentMarks.h"

#include <algorithm>

namespace momentmarks
{

namespace
{
// A tick of timescale 600: the playhead stands on a mark it was sent to.
constexpr double kTick = 1.0 / 600.0;
} // namespace

std::vector<std::pair<double, bool>> places(const EditState &edit, double sourceSeconds)
{
    std::vector<std::pair<double, bool>> out;
    // The time as the timeline's times are kept, so a jump lands on the frame the mark names.
    const double t = EditState::secondsOf(EditState::fromSeconds(sourceSeconds));
    for (const double shown : edit.timelineTimes({t}))
        out.emplace_back(shown, false);
    double position = 0;
    for (const EditSegment &segment : edit.segments) {
        const double length = edit.lengthOf(segment);
        if (segment.replaySourceStart) {
            // A replay plays its footage from its own start for as long as its range lasts.
            const double from = EditState::secondsOf(*segment.replaySourceStart);
            const double span = edit.endSeconds(segment) - EditState::secondsOf(segment.startTime);
            if (t >= from && t < from + span) {
                const double speed = segment.speed >= 0.01f ? double(segment.speed) : 0.01;
                out.emplace_back(position + (t - from) / speed, true);
            }
        }
        position += length;
    }
    return out;
}

std::vector<MomentMark> place(const EditState &edit, const std::vector<Moment> &moments)
{
    std::vector<MomentMark> marks;
    for (const Moment &moment : moments)
        for (const auto &[seconds, replay] : places(edit, moment.peak))
            marks.push_back(MomentMark{moment, seconds, replay});
    std::stable_sort(marks.begin(), marks.end(), [](const MomentMark &a, const MomentMark &b) {
        return a.timelineSeconds < b.timelineSeconds;
    });
    return marks;
}

std::optional<double> next(const std::vector<MomentMark> &marks, double currentSeconds)
{
    for (const MomentMark &mark : marks)
        if (mark.timelineSeconds > currentSeconds + kTick)
            return mark.timelineSeconds;
    return std::nullopt;
}

std::optional<double> previous(const std::vector<MomentMark> &marks, double currentSeconds)
{
    for (auto it = marks.rbegin(); it != marks.rend(); ++it)
        if (it->timelineSeconds < currentSeconds - kTick)
            return it->timelineSeconds;
    return std::nullopt;
}

QString countText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 moment") : QStringLiteral("%1 moments").arg(count);
}

} // namespace momentmarks
