// The model's side of playback: what its PlaybackSession asks of it (the music lane), the minute
// marks on the timeline and the segments' thumbnails.
#include "viewer/ViewerViewModel.h"

#include <algorithm>
#include <cmath>

void ViewerViewModel::requestThumbnail(const EditSegment &segment)
{
    std::shared_ptr<const CompositionLayout> layout;
    if (ICameraPlayer *p = m_rig->player(segment.cameraLabel))
        layout = p->layout();
    if (!layout) {
        const auto it = m_sources.compositions.find(segment.cameraLabel);
        if (it != m_sources.compositions.end())
            layout = it->second;
    }
    m_thumbnails.request(segment, layout);
}

void ViewerViewModel::updateMinuteBoundaryTLTimes()
{
    m_minuteBoundaryTLTimes = editState().timelineTimes(m_minuteBoundarySourceTimes);
    emit minuteBoundaryTLTimesChanged();
}

bool ViewerViewModel::musicLaneUnderPlayhead() const
{
    if (audioSettings().musicURL.isEmpty())
        return false;
    const double length = std::max(EditState::secondsOf(duration()), 0.0);
    const double offset =
        std::isfinite(audioSettings().musicStartOffset) ? audioSettings().musicStartOffset : 0.0;
    return std::clamp(offset, 0.0, length) <= EditState::secondsOf(currentTime());
}
