#pragma once

#ifndef Q_MOC_RUN
#include "ui/viewer/TrimPreviewModel.h"
#endif

#include <functional>
#include <optional>

// Drives the players for the trim preview: when it comes up it pauses playback (taking the
// playhead from the master player while playing) and seeks the OUT camera one frame before the cut and the IN
// camera to the cut, both exactly; when the OUT time changes while it is up, it seeks both again.
// A camera without a player is skipped by the target. Main thread only.
class TrimPreviewController
{
  public:
    struct Target {
        std::function<void()> pauseTakingPlayhead;
        std::function<void(const QString &camera, const MediaTime &sourceTime)> seekExactly;
        std::function<float(const QString &camera)> frameRate;
    };

    explicit TrimPreviewController(Target target) : m_target(std::move(target)) {}

    // The sides of the cut being trimmed, or none when no trim preview is up.
    void update(const std::optional<trimpreview::Sides> &sides);
    bool isShown() const { return m_outTime.has_value(); }

  private:
    void seek(const trimpreview::Sides &sides);

    Target m_target;
    std::optional<MediaTime> m_outTime; // set while shown
};
