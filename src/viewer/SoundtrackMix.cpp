/*
 * Turns the lane settings and clips into the positions and gains that the live lanes and the
 * export both read. The timing and curve maths are left to AudioLaneSync and MusicGain, and this
 * code supplies defaults for non-finite, negative or missing fields. musicPlacement feeds both
 * musicGain and musicSpan, so changing it moves the music's audible start and its fade together.
 */
#include "viewer/SoundtrackMix.h"

#include "viewer/MusicGain.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace SoundtrackMix
{
namespace
{
// A NaN or infinite field falls back to a plain number here, so it does not spread into every time
// derived from it.
double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}
} // namespace

bool hasSound(const AudioMixState &mix)
{
    return (mix.musicFilePath && !mix.musicFilePath->isEmpty()) || !mix.voiceSegments.empty() ||
           (mix.voiceFilePath && !mix.voiceFilePath->isEmpty()) ||
           (mix.sfxSegments && !mix.sfxSegments->empty());
}

QString segmentPath(const QString &folder, const QString &relativePath)
{
    // A leading slash marks an absolute path. Any other path is joined to the folder by QDir.
    if (relativePath.startsWith(QLatin1Char('/')))
        return relativePath;
    return QDir(folder).filePath(relativePath);
}

AudioLaneSync::MusicPlacement musicPlacement(const Lanes &lanes)
{
    const AudioMixSettings &a = lanes.settings;
    return AudioLaneSync::MusicPlacement{lanes.musicLeadIn, a.musicTrimFront, a.musicTrimEnd,
                                         a.musicStartOffset};
}

double musicGain(const Lanes &lanes, double t, double timelineSeconds, double fileLength)
{
    const AudioMixSettings &a = lanes.settings;
    double g = MusicGain::musicPlayerVolume(a, t, timelineSeconds, lanes.musicSilent);
    // The fade-out is part of the music's own gain: a fall to 0 before the audible end.
    if (fileLength > 0) {
        const AudioLaneSync::MusicPlacement m = musicPlacement(lanes);
        const auto pos = AudioLaneSync::musicPosition(m, t, timelineSeconds, fileLength);
        // The fade-out runs on file seconds: the file time at t is the lane's file start plus the
        // time since the lane began. For example, laneStart 2, fileStart 5 and t 10 give file time
        // 13, which is measured against the music's file end.
        g *= AudioLaneSync::fadeOutCurve(pos.fileStart + (t - pos.laneStart),
                                         AudioLaneSync::musicFileEnd(m, timelineSeconds, fileLength),
                                         a.musicFadeOut);
    }
    return g;
}

MusicSpan musicSpan(const Lanes &lanes, double timelineSeconds, double fileLength)
{
    MusicSpan span;
    // Without a music URL the span keeps its defaults, so plays stays false.
    if (lanes.settings.musicURL.isEmpty())
        return span;
    // Positions are read at time 0, so laneStart and fileStart are where the lane begins, and
    // adding the playable length gives the file end.
    const auto pos = AudioLaneSync::musicPosition(musicPlacement(lanes), 0, timelineSeconds, fileLength);
    span.plays = pos.playable > 0;
    span.timelineStart = pos.laneStart;
    span.fileStart = pos.fileStart;
    span.fileEnd = pos.fileStart + pos.playable;
    return span;
}

double SegmentEnvelope::gainAt(double local) const
{
    // The fade-in is measured from the clip's own start; the fade-out is measured on the file
    // clock at playFrom + local, against fadeEnd.
    return volume * AudioLaneSync::fadeInCurve(local, fadeIn) *
           AudioLaneSync::fadeOutCurve(playFrom + local, fadeEnd, fadeOut);
}

SegmentEnvelope segmentEnvelope(const AudioSegment &segment, double laneVolume, bool laneMuted,
                                double fileLength)
{
    const auto act = AudioLaneSync::segmentAction(segment, segment.startOffset, laneVolume, laneMuted);
    SegmentEnvelope e;
    e.volume = act.baseVolume;
    e.fadeIn = act.fadeIn;
    // The fade-out comes from the segment itself rather than from segmentAction; a missing,
    // non-finite or negative one becomes 0.
    e.fadeOut = std::max(finiteOr(segment.fadeOut.value_or(0.0), 0.0), 0.0);
    // A known file length caps the end that the action reports. With no length, the action's end
    // is used as it is, and fadeEnd stays empty when there is none.
    if (fileLength > 0)
        e.fadeEnd = act.fileEnd ? std::min(*act.fileEnd, fileLength) : fileLength;
    else if (act.fileEnd)
        e.fadeEnd = act.fileEnd;
    e.playFrom = act.fileTarget;
    return e;
}

SegmentSpan segmentSpan(const AudioSegment &segment)
{
    SegmentSpan span;
    span.timelineStart = finiteOr(segment.startOffset, 0);
    span.fileStart = std::max(finiteOr(segment.playFrom, 0), 0.0);
    // A duration of 0 or less, or NaN, leaves the clip's end unbounded.
    span.timelineEnd = segment.duration > 0 ? span.timelineStart + segment.duration
                                            : std::numeric_limits<double>::infinity();
    return span;
}
} // namespace SoundtrackMix
