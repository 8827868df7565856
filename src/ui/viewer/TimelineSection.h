#pragma once

#include "platform/MediaTime.h"

#include <QStringList>

#include <optional>

// The viewer's rules around its edit timeline, as pure functions: which cameras the segment menu
// offers, where the music lane's clip lies and what a scroll step does.
namespace timelinesection
{

// The labels with a player, in the order of the camera keys 1 to 6: Left Repeater, Left Pillar,
// Front, Rear, Right Pillar, Right Repeater.
QStringList availableCameras(const QStringList &labelsWithPlayers);

// The music lane's span: from the start offset for the waveform's length less the lead-in and
// both trims (each only when not negative), never past the edit's end; [start, start] without a
// waveform.
struct MusicSpan {
    double start = 0, end = 0;
};
MusicSpan musicLaneSpan(double startOffset, std::optional<double> waveformDuration, double leadIn,
                        double trimFront, double trimEnd, double editDuration);

// A scroll scrub to `target`. Playing: a seek when it lies at least 0.2 s from the playhead,
// else nothing. Paused: pause without taking the players' time, step the frames (none when
// zero) and ask for a preroll before the next start.
struct ScrollScrub {
    std::optional<MediaTime> seek;
    bool pauseKeepingTime = false;
    int frames = 0;
    bool preroll = false;
};
ScrollScrub scrollScrub(bool isPlaying, const MediaTime &current, const MediaTime &target, float frameRate);

} // namespace timelinesection
