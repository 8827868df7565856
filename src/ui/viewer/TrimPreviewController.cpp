/*
 * Raises, re-aims or drops the trim preview from the cut's sides: none clears it, the first sides
 * pause and seek, and later sides seek only when the OUT time changes.
 */
#include "ui/viewer/TrimPreviewController.h"

void TrimPreviewController::update(const std::optional<trimpreview::Sides> &sides)
{
    if (!sides) {
        m_outTime.reset();
        return;
    }
    if (!m_outTime) {
        // Set first: pausing re-enters the owner's refresh, which must see the preview as up.
        m_outTime = sides->outTime;
        m_target.pauseTakingPlayhead();
        seek(*sides);
        return;
    }
    // Only the OUT time is compared, so a changed IN side alone does not seek.
    if (MediaTime::compare(*m_outTime, sides->outTime) != 0) {
        m_outTime = sides->outTime;
        seek(*sides);
    }
}

void TrimPreviewController::seek(const trimpreview::Sides &sides)
{
    m_target.seekExactly(sides.outCamera,
                         trimpreview::outFrameTime(sides, m_target.frameRate(sides.outCamera)));
    m_target.seekExactly(sides.inCamera, sides.inTime);
}
