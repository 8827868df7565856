/*
 * Tests the music lane's context menu: which items musicLaneMenu lists for given inputs, and which
 * edits runMusicLaneCommand reports for a command and an event length. A fresh AudioLaneRecorder
 * per case keeps each command's calls apart.
 */
#include "ui/timeline/MusicLaneMenu.h"
#include "AudioLaneRecorder.h"

#include <gtest/gtest.h>

namespace music_lane_menu_test
{

namespace
{
// A 60 s song with a 2 s lead-in, trimmed 10 s at the front and 18 s at the end: a 30 s clip.
TimelineAudioInputs menuSong()
{
    TimelineAudioInputs in;
    in.musicURL = QStringLiteral("/e/song.m4a");
    in.musicWaveform = laneWaveform(60);
    in.musicLeadIn = 2;
    in.musicTrimFront = 10;
    in.musicTrimEnd = 18;
    in.audioEditEnabled = true;
    return in;
}
} // namespace

TEST(MusicLaneMenu, OffersFiveCommandsOnlyWhileEditingMusic)
{
    QStringList titles;
    for (const MusicLaneMenuItem &item : musicLaneMenu(menuSong()))
        titles << (item.divider ? QStringLiteral("---") : item.title);
    EXPECT_EQ(titles, QStringList({"Use Song's Start", "Use Song's End", "Center on Song", "---",
                                   "Fit to Event", "---", "Move to Event Start"}));

    TimelineAudioInputs off = menuSong();
    off.audioEditEnabled = false;
    // Editing off, or no music file, gives an empty menu.
    EXPECT_TRUE(musicLaneMenu(off).empty());
    TimelineAudioInputs noMusic = menuSong();
    noMusic.musicURL.reset();
    EXPECT_TRUE(musicLaneMenu(noMusic).empty());
}

TEST(MusicLaneMenu, CommandsReportFrontThenEndTrimAsOneEdit)
{
    TimelineAudioInputs noWaveform = menuSong();
    noWaveform.musicWaveform.reset();
    TimelineAudioInputs overTrimmed = menuSong();
    overTrimmed.musicTrimEnd = 60;
    const TimelineAudioInputs song = menuSong();
    struct Case {
        const char *name;
        const TimelineAudioInputs *in;
        MusicLaneCommand command;
        double timeline;
        QString front, end;
    } cases[] = {
        {"start", &song, MusicLaneCommand::useSongStart, 45, "0.000", "28.000"},
        {"end", &song, MusicLaneCommand::useSongEnd, 45, "28.000", "0.000"},
        {"centre", &song, MusicLaneCommand::centerOnSong, 45, "14.000", "14.000"},
        {"fit a shorter event", &song, MusicLaneCommand::fitToEvent, 45, "0.000", "13.000"},
        {"fit a longer event", &song, MusicLaneCommand::fitToEvent, 90, "0.000", "0.000"},
        {"no waveform yet", &noWaveform, MusicLaneCommand::centerOnSong, 45, "0.000", "0.000"},
        {"trims past the song", &overTrimmed, MusicLaneCommand::centerOnSong, 45, "29.000", "29.000"},
    };
    // The trims leave 32 s of song (60 - 10 - 18). Start, end and centre keep that span and place
    // the other 28 s after it, before it, or 14 on each side. Fitting a 45 s event gives end trim
    // 13, a 47 s span. A 90 s event asks more than the song holds, so both trims are 0.
    // Over-trimmed, centring gives 29 each, leaving 2 s.
    for (const Case &c : cases) {
        AudioLaneRecorder rec;
        runMusicLaneCommand(c.command, *c.in, c.timeline, rec.callbacks());
        EXPECT_EQ(rec.calls,
                  QStringList({"begin", "musicTrimFront " + c.front, "musicTrimEnd " + c.end, "end"}))
            << c.name;
    }

    AudioLaneRecorder rec;
    runMusicLaneCommand(MusicLaneCommand::moveToEventStart, song, 45, rec.callbacks());
    // Moving to the event's start reports only the offset, with no begin and end around it.
    EXPECT_EQ(rec.calls, QStringList({"musicOffset 0.000"}));
    TimelineAudioInputs off = song;
    off.audioEditEnabled = false;
    runMusicLaneCommand(MusicLaneCommand::useSongStart, off, 45, rec.callbacks());
    // With editing off the command adds no call to the recorder still holding the move's one call.
    EXPECT_EQ(rec.calls.size(), 1);
}

} // namespace music_lane_menu_test
