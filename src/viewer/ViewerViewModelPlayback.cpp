// The model's side of playback: what its PlaybackSession asks of it (the telemetry under the
// playhead, the music lane), the telemetry lookup and the segments' thumbnails.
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

void ViewerViewModel::updateTelemetry(const MediaTime &source)
{
    m_telemetrySource = source;
    const double s = EditState::secondsOf(source);
    if (m_telemetryFeed)
        m_telemetryFeed->setPlayhead(s);
    bool gap = false;
    m_currentTelemetry = telemetryTrack().sampleNear(s, &gap);
    m_telemetryGap = gap;
    emit telemetryChanged();
}

void ViewerViewModel::updateMinuteBoundaryTLTimes()
{
    m_minuteBoundaryTLTimes = m_edit.timelineTimes(m_minuteBoundarySourceTimes);
    emit minuteBoundaryTLTimesChanged();
}

bool ViewerViewModel::hasFSD()
{
    // Known for good once every file is in.
    if (!m_hasFSD && isTelemetryComplete())
        m_hasFSD = telemetryTrack().anySelfDriving();
    return m_hasFSD.value_or(telemetryTrack().anySelfDriving());
}

bool ViewerViewModel::hasAutopilotTier()
{
    if (!m_hasAutopilotTier && isTelemetryComplete())
        m_hasAutopilotTier = telemetryTrack().anyAutopilot();
    return m_hasAutopilotTier.value_or(telemetryTrack().anyAutopilot());
}

bool ViewerViewModel::musicLaneUnderPlayhead() const
{
    if (audioSettings().musicURL.isEmpty())
        return false;
    const double length = std::max(EditState::secondsOf(m_duration), 0.0);
    const double offset =
        std::isfinite(audioSettings().musicStartOffset) ? audioSettings().musicStartOffset : 0.0;
    return std::clamp(offset, 0.0, length) <= EditState::secondsOf(currentTime());
}
