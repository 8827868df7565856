/*
 * Builds the music lane's context menu and carries out its commands by reporting new trims, or a
 * new offset, through the callbacks. The song-placing commands keep the clip's current length (the
 * song after its lead-in, less both trims) and change only which part of the song it plays. Fit to
 * event instead sets the length to the timeline's, capped at the song. Trim reports go out between
 * the gesture begin and end callbacks, so each command forms a single edit.
 */
#include "ui/timeline/MusicLaneMenu.h"

#include <algorithm>

namespace
{
// The song's length after its lead-in (0 while its waveform is not read yet).
double musicMenuAvailable(const TimelineAudioInputs &in)
{
    if (!in.musicWaveform)
        return 0;
    const double F = in.musicWaveform->duration;
    // A negative lead-in counts as none. With a 180-second file and lead-in 4, 176 seconds are
    // available.
    return in.musicLeadIn >= 0 ? std::max(F - in.musicLeadIn, 0.0) : std::max(F, 0.0);
}

void musicMenuReportTrims(const TimelineAudioCallbacks &cb, double front, double end)
{
    if (cb.onMusicTrimFrontChange)
        cb.onMusicTrimFrontChange(front);
    if (cb.onMusicTrimChange)
        cb.onMusicTrimChange(end);
}
} // namespace

std::vector<MusicLaneMenuItem> musicLaneMenu(const TimelineAudioInputs &in)
{
    if (!in.audioEditEnabled || !hasMusicLane(in))
        return {};
    return {
        {false, QStringLiteral("Use Song's Start"), MusicLaneCommand::useSongStart},
        {false, QStringLiteral("Use Song's End"), MusicLaneCommand::useSongEnd},
        {false, QStringLiteral("Center on Song"), MusicLaneCommand::centerOnSong},
        {true, {}, MusicLaneCommand::none},
        {false, QStringLiteral("Fit to Event"), MusicLaneCommand::fitToEvent},
        {true, {}, MusicLaneCommand::none},
        {false, QStringLiteral("Move to Event Start"), MusicLaneCommand::moveToEventStart},
    };
}

double musicClipLength(const TimelineAudioInputs &in)
{
    return std::max(0.0, musicMenuAvailable(in) - std::max(in.musicTrimFront, 0.0) -
                             std::max(in.musicTrimEnd, 0.0));
}

void runMusicLaneCommand(MusicLaneCommand command, const TimelineAudioInputs &in, double timeline,
                         const TimelineAudioCallbacks &cb)
{
    // This runs before the editing and lane checks, so it reports offset 0 even while editing is
    // off, and without the gesture begin and end calls.
    if (command == MusicLaneCommand::moveToEventStart) {
        if (cb.onMusicOffsetChange)
            cb.onMusicOffsetChange(0);
        return;
    }
    if (command == MusicLaneCommand::none || !in.audioEditEnabled || !hasMusicLane(in))
        return;
    const double A = musicMenuAvailable(in);
    // len never exceeds A, so A - len below is never negative.
    const double len = musicClipLength(in);
    // Two reports, one edit: the owner records them as one undo step.
    if (cb.onAudioGestureBegin)
        cb.onAudioGestureBegin();
    switch (command) {
    case MusicLaneCommand::useSongStart:
        // Front 0 and end A - len keep the length at len: the clip plays the song's first len
        // seconds.
        musicMenuReportTrims(cb, 0, std::max(A - len, 0.0));
        break;
    case MusicLaneCommand::useSongEnd:
        musicMenuReportTrims(cb, std::max(A - len, 0.0), 0);
        break;
    case MusicLaneCommand::centerOnSong: {
        // With A = 176 and len = 100, both trims become 38.
        const double front = std::max((A - len) * 0.5, 0.0);
        musicMenuReportTrims(cb, front, std::max(A - len - front, 0.0));
        break;
    }
    case MusicLaneCommand::fitToEvent: {
        // The timeline length is capped at the song. With timeline 60 and A = 176, the trims
        // become 0 and 116, so the clip lasts 60 seconds.
        const double target = std::min(std::max(timeline, 0.0), A);
        musicMenuReportTrims(cb, 0, std::max(A - target, 0.0));
        break;
    }
    default:
        break;
    }
    if (cb.onAudioGestureEnd)
        cb.onAudioGestureEnd();
}
