/*
 * Pure helpers for the viewer's timeline: filtering camera labels into table order, computing the
 * music clip's span, and deciding how a scroll step moves playback.
 */
#include "ui/viewer/TimelineSection.h"

#include "model/CameraTable.h"

#include <algorithm>
#include <cmath>

namespace timelinesection
{

QStringList availableCameras(const QStringList &labelsWithPlayers)
{
    QStringList out;
    // Order comes from the camera table sorted by strip place; a label that is not in the table
    // never appears.
    for (const QString &label : CameraTable::labelsBy(&CameraRow::stripPlace))
        if (labelsWithPlayers.contains(label))
            out << label;
    return out;
}

MusicSpan musicLaneSpan(double startOffset, std::optional<double> waveformDuration, double leadIn,
                        double trimFront, double trimEnd, double editDuration)
{
    double length = waveformDuration.value_or(0);
    // A 60 s waveform with lead-in 2 and trims 3 and -1 gives 55 s, since the negative trim is
    // skipped; from offset 10 it ends at 65 unless the edit is shorter.
    for (double cut : {leadIn, trimFront, trimEnd})
        if (cut >= 0)
            length -= cut;
    // A negative length collapses the span to its start.
    double end = length >= 0 ? startOffset + length : startOffset;
    end = std::min(end, editDuration);
    return {startOffset, end};
}

ScrollScrub scrollScrub(bool isPlaying, const MediaTime &current, const MediaTime &target, float frameRate)
{
    ScrollScrub out;
    const double c = current.isNumeric() ? current.seconds() : 0;
    const double t = target.isNumeric() ? target.seconds() : 0;
    if (isPlaying) {
        if (std::fabs(t - c) >= 0.2 - 1e-9) // 0.2 s apart in timescale-600 times is 0.2
            out.seek = target;
        return out;
    }
    out.pauseKeepingTime = true;
    const double rounded = std::round(double(frameRate));
    const double fps = std::max(std::isfinite(rounded) ? rounded : 1.0, 1.0);
    // Paused scrubbing steps whole frames: 0.5 s forward at 29.97 fps, rounded to 30, gives 15
    // frames.
    out.frames = int(std::round((t - c) * fps));
    out.preroll = true;
    return out;
}

} // namespace timelinesection
