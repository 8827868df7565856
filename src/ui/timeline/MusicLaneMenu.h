#pragma once

#include "ui/timeline/TimelineAudioInputs.h"

#include <QString>

#include <vector>

enum class MusicLaneCommand { none, useSongStart, useSongEnd, centerOnSong, fitToEvent, moveToEventStart };

struct MusicLaneMenuItem {
    bool divider = false;
    QString title;
    MusicLaneCommand command = MusicLaneCommand::none;

    friend bool operator==(const MusicLaneMenuItem &, const MusicLaneMenuItem &) = default;
};

// The music lane's context menu: five commands that place the song under the clip or the clip on
// the timeline. Empty while audio editing is off or there is no music.
std::vector<MusicLaneMenuItem> musicLaneMenu(const TimelineAudioInputs &in);

// The clip's length as the model holds it: the song after its lead-in, less both trims.
double musicClipLength(const TimelineAudioInputs &in);

// Runs a command with the inputs current when it is chosen, for a timeline `timeline` seconds
// long. Trims are reported front first, then end, as two calls.
void runMusicLaneCommand(MusicLaneCommand command, const TimelineAudioInputs &in, double timeline,
                         const TimelineAudioCallbacks &cb);
