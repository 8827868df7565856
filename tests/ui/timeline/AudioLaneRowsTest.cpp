/*
 * Drives a real EditTimeline with mouse, key, focus and show/hide events to check its three audio
 * lanes end to end. It covers the strip height for the lanes present, clicks that only ask for the
 * audio panel while editing is off, and clip drags that report once however they end. It also
 * covers Ctrl as the fade modifier, the commands run from the music lane's menu and the lane
 * colours painting gives. Each test builds an AudioLanesBed, whose recorder turns every callback
 * the timeline makes into a line of text compared in order.
 */
#include "AudioLaneRecorder.h"
#include "TimelineFixtures.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/timeline/TimelineLaneRows.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace audio_lane_rows_test
{

namespace
{
// A 100 s edit on a strip 1000 points wide (10 points per second) with the three audio lanes:
// voice at y 94, sound effects at y 126, music at y 158.
struct AudioLanesBed {
    EditTimeline timeline;
    AudioLaneRecorder rec;
    // A single segment from 0 to 100 s sets the 100 s edit the audio lanes lie under.
    TimelineInputs in = timelinefixture::inputs({timelinefixture::segment(0, 100)}, 100);

    AudioLanesBed()
    {
        const AudioSegment voice = laneSegment(10, 10);
        const AudioSegment sfx = laneSegment(30, 10);
        // The voice clip reports as index 0 and the sound effect as 1.
        rec.ids = {voice.id, sfx.id};
        in.voiceSegments = {voice};
        in.voiceWaveforms[voice.id] = laneWaveform(20);
        in.sfxSegments = {sfx};
        in.musicURL = QStringLiteral("/e/song.m4a");
        in.musicWaveform = laneWaveform(200);
        in.musicTrimEnd = 150; // a 50 s clip from 0 s
        timeline.setLaneRows(makeTimelineLaneRows());
        timeline.setCallbacks(rec.callbacks());
        // The strip is sized only after the inputs are set, because stripHeight reads them to see
        // which lanes exist: 198 here, with all three present.
        timeline.setInputs(in);
        timeline.resize(1000, EditTimeline::stripHeight(in, timeline.laneRows()));
    }
    void mouse(QEvent::Type type, QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Press and release name the left button as their cause; a move names none. The left
        // button is listed as held on every event except the release, as in a real drag.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, pos, timeline.mapToGlobal(pos), button, buttons, mods);
        QApplication::sendEvent(&timeline, &e);
    }
    // Presses at x 150 (15 s, inside the 10 s to 20 s voice clip) at lane y 20, then moves 20 and
    // 50 points right. The first move starts the drag, so only the later 30 points move the clip.
    void dragVoiceClip(Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // In the clip's body, well below its full-volume line (lane y 5).
        mouse(QEvent::MouseButtonPress, {150, 114}, mods);
        mouse(QEvent::MouseMove, {170, 114}, mods);
        mouse(QEvent::MouseMove, {200, 114}, mods);
    }
};
} // namespace

TEST(AudioLaneRows, StripHeightCountsTheLanesPresent)
{
    // Voice and sound-effect lanes each add 32 points and the music lane 40 below the 94 above
    // them; voice and music give 94 + 32 + 40 = 166. With no lane present, an empty audio row of
    // kEmptyAudioRowHeight is still added.
    struct Case {
        bool voice, sfx, music;
        int height;
    } cases[] = {{false, false, false, 94 + EditTimeline::kEmptyAudioRowHeight},
                 {true, false, false, 126},
                 {false, false, true, 134},
                 {true, true, false, 158},
                 {true, false, true, 166},
                 {true, true, true, 198},
                 {false, true, false, 126},
                 {false, true, true, 166}};
    const auto rows = makeTimelineLaneRows();
    for (const Case &c : cases) {
        // Fresh inputs per row, so a lane counts as present only through the field set for it:
        // segments for voice and sound effects, a URL for music.
        TimelineInputs in;
        if (c.voice)
            in.voiceSegments = {laneSegment(0, 1)};
        if (c.sfx)
            in.sfxSegments = {laneSegment(0, 1)};
        if (c.music)
            in.musicURL = QStringLiteral("/e/song.m4a");
        EXPECT_EQ(EditTimeline::stripHeight(in, rows), c.height) << c.voice << c.sfx << c.music;
    }
}

TEST(AudioLaneRows, AClickAsksForTheAudioPanelWhileEditingIsOff)
{
    AudioLanesBed bed;
    // One press and release each in the voice, sound-effect and music lanes (y 110, 140, 175);
    // each pair yields one editRequest.
    for (QPointF at : {QPointF(150, 110), QPointF(600, 140), QPointF(300, 175)}) {
        bed.mouse(QEvent::MouseButtonPress, at);
        bed.mouse(QEvent::MouseButtonRelease, at);
    }
    EXPECT_EQ(bed.rec.calls, QStringList({"editRequest", "editRequest", "editRequest"}));

    bed.rec.calls.clear();
    // With editing off, the press, moves and release make a single editRequest, with no begin,
    // segment report or end.
    bed.dragVoiceClip(); // no drag while editing is off
    bed.mouse(QEvent::MouseButtonRelease, {200, 114});
    EXPECT_EQ(bed.rec.calls, QStringList({"editRequest"}));
}

TEST(AudioLaneRows, DragsReportOnceWhetherReleasedOrLost)
{
    enum class End { release, escape, focusLoss, hidden };
    for (End end : {End::release, End::escape, End::focusLoss, End::hidden}) {
        AudioLanesBed bed;
        // Drags need editing on. The widget is shown so that hide() below hides a visible widget
        // and sends it a hide event.
        bed.in.audioEditEnabled = true;
        bed.timeline.setInputs(bed.in);
        bed.timeline.show();
        bed.dragVoiceClip();
        EXPECT_TRUE(bed.timeline.gestureInProgress());
        // Each way of losing the drag must close the gesture with the same single report a release
        // makes.
        switch (end) {
        case End::release:
            bed.mouse(QEvent::MouseButtonRelease, {200, 114});
            break;
        case End::escape: {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&bed.timeline, &esc);
            break;
        }
        case End::focusLoss: {
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(&bed.timeline, &out);
            break;
        }
        case End::hidden:
            bed.timeline.hide();
            break;
        }
        EXPECT_FALSE(bed.timeline.gestureInProgress()) << int(end);
        // The drag starts at its first move (20 points) and follows the next 30 points: 3 s later.
        EXPECT_EQ(bed.rec.calls, QStringList({"begin", "voiceSegment 0 13.000 10.000 0.000", "end"}))
            << int(end);
        bed.mouse(QEvent::MouseButtonRelease, {200, 114}); // a late release changes nothing
        // Still three lines, because the ended drag has nothing left to report.
        EXPECT_EQ(bed.rec.calls.size(), 3);
    }
}

TEST(AudioLaneRows, CtrlActsAsTheFadeModifier)
{
    AudioLanesBed bed;
    bed.in.audioEditEnabled = true;
    bed.timeline.setInputs(bed.in);
    // Ctrl at x 105, 5 points into the clip near its left edge, at lane y 16, grabs the fade-in
    // rather than a trim or a move.
    bed.mouse(QEvent::MouseButtonPress, {105, 110}, Qt::ControlModifier);
    bed.mouse(QEvent::MouseButtonRelease, {105, 110}, Qt::ControlModifier); // a click: nothing
    bed.mouse(QEvent::MouseButtonPress, {105, 110}, Qt::ControlModifier);
    bed.mouse(QEvent::MouseMove, {115, 110}, Qt::ControlModifier);
    // A move drops the travel made before the drag starts, but the fade counts all 20 points from
    // the press: 2 s at 10 points per second.
    bed.mouse(QEvent::MouseMove, {125, 110}, Qt::ControlModifier);
    // The clip's placement is reported first even though it did not change, then the fade.
    bed.mouse(QEvent::MouseButtonRelease, {125, 110}, Qt::ControlModifier);
    // The fade moves from its value at the press (none) by the pointer's 20 points of travel.
    EXPECT_EQ(bed.rec.calls,
              QStringList({"begin", "voiceSegment 0 10.000 10.000 0.000", "voiceFadeIn 0 2.000", "end"}));
}

TEST(AudioLaneRows, MusicLaneMenuRunsItsCommands)
{
    AudioLanesBed bed;
    EXPECT_TRUE(bed.timeline.contextMenuAt({300, 175}).empty()); // editing off
    bed.in.audioEditEnabled = true;
    bed.timeline.setInputs(bed.in);
    const TimelineMenu menu = bed.timeline.contextMenuAt({300, 175});
    QStringList titles;
    for (const TimelineMenuItem &item : menu)
        titles << (item.separator ? QStringLiteral("---") : item.title);
    EXPECT_EQ(titles, QStringList({"Use Song's Start", "Use Song's End", "Center on Song", "---",
                                   "Fit to Event", "---", "Move to Event Start"}));
    // Separators count as items, so index 2 is Center on Song. Centering the 50 s clip on the 200
    // s song keeps 75 s to 125 s, trimming 75 s from the front and 75 s from the end inside one
    // begin/end gesture.
    menu[2].action();
    EXPECT_EQ(bed.rec.calls, QStringList({"begin", "musicTrimFront 75.000", "musicTrimEnd 75.000", "end"}));
}

TEST(AudioLaneRows, PaintsWithoutReadingFiles)
{
    AudioLanesBed bed;
    bed.in.audioEditEnabled = true;
    bed.in.musicDuckingEnabled = true;
    bed.in.musicKeyframes = {{QUuid::createUuid(), 20, 0.5}};
    bed.in.musicEnvelope = {{0, 0.8}, {20, 0.5}, {50, 0.5}};
    bed.timeline.setInputs(bed.in);
    // The image is the strip's full 198-point height, so all three lanes are drawn into it.
    QImage image(1000, 198, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    bed.timeline.renderStrip(p);
    p.end();
    // The voice clip's body is tinted teal; the music waveform orange.
    const QColor clip = image.pixelColor(150, 100);
    EXPECT_GT(clip.green(), clip.red());
    // x 40, y 178 lies in the music lane (158 to 198), 4 s into the music clip.
    const QColor music = image.pixelColor(40, 178);
    EXPECT_GT(music.red(), music.blue());
}

} // namespace audio_lane_rows_test
