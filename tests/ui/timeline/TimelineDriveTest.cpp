// The edit timeline driven as a user drives it, through the real viewer window of a generated
// event: trims that follow the pointer, a click that changes nothing, bounded pictures during a
// long drag, pinches that each start afresh, nothing grabbed from outside the zoomed window,
// fades that move from where they were, and the audio panel reachable without any audio.
#include "DrivenEvent.h"

#include "support/WavFixture.h"
#include "ui/audio/AudioMixPanelView.h"
#include "ui/timeline/AudioLanePainter.h"
#include "ui/timeline/MusicLanePainter.h"
#include "ui/timeline/VideoTrackLayout.h"
#include "ui/viewer/CameraStripView.h"
#include "ui/viewer/PlateMarkingOverlay.h"
#include "ui/viewer/PlateMarkingSession.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "viewer/ViewerAudioFiles.h"

#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace timeline_drive_test
{

using drivenevent::DrivenEventTest;
using drivenevent::drivenSegment;

namespace
{

class TimelineDrive : public DrivenEventTest
{
  protected:
    double trackX(double seconds)
    {
        return at(QStringLiteral("timeline.track")).left() +
               timeline().mapping().xPosition(seconds, trackWidth());
    }
    double trackY() { return at(QStringLiteral("timeline.track")).center().y(); }
    // A WAV of `seconds` of a steady tone in the temporary folder.
    QString writeSong(const QString &name, double seconds)
    {
        const QString path = dir.filePath(name);
        const int rate = 8000;
        EXPECT_TRUE(writeTestWav(path, rate, 1, int(seconds * rate),
                                 [](int i) { return int16_t(i % 16 < 8 ? 9000 : -9000); }));
        return path;
    }
    bool waitForMusicWaveform()
    {
        return window_test::waitUntil([&] { return timeline().inputs().musicWaveform.has_value(); }, 60000);
    }
};

} // namespace

// The edge of the edit follows the pointer whether it moves in one step or in many: the mapping
// of the track is the one of the press, not the one of the shortened edit.
TEST_F(TimelineDrive, TrimHandlesFollowThePointerInSmallMovesAsInOne)
{
    struct Case {
        const char *handle;
        double dx;
        int steps;
    } cases[] = {{"timeline.segment.0.trailingHandle", -300, 1},
                 {"timeline.segment.0.trailingHandle", -300, 30},
                 {"timeline.segment.0.leadingHandle", 300, 1},
                 {"timeline.segment.0.leadingHandle", 300, 30}};
    for (const Case &c : cases) {
        freshEvent();
        vpdrive::ViewerDriver &d = open();
        trimMode(true);
        ASSERT_NEAR(durationSeconds(), 60, 0.01);
        const double W = trackWidth();
        const QPointF from = at(QString::fromLatin1(c.handle)).center();
        d.drag(from, from + QPointF(c.dx, 0), c.steps);
        const double expected = 60 * (1 - std::fabs(c.dx) / W);
        EXPECT_NEAR(durationSeconds(), expected, 0.3) << c.handle << " in " << c.steps << " moves";
        const Json edit = d.edit();
        EXPECT_NEAR(edit["duration"].get<double>(), expected, 0.3);
        viewer.reset();
    }
}

// A press on the last segment's trailing handle without a move changes nothing, not even when
// the edit ends before the footage does (the track's end zone stands for the footage's end).
TEST_F(TimelineDrive, AClickOnATrimHandleChangesNothing)
{
    vpdrive::ViewerDriver &d = open();
    trimMode(true);
    const QPointF handle = at(QStringLiteral("timeline.segment.0.trailingHandle")).center();
    d.drag(handle, handle - QPointF(300, 0), 1);
    const double trimmed = durationSeconds();
    ASSERT_LT(trimmed, 50);
    const size_t undos = vm().undoStack().size();
    for (const char *name : {"timeline.segment.0.trailingHandle", "timeline.segment.0.leadingHandle"}) {
        d.click(at(QString::fromLatin1(name)).center());
        EXPECT_NEAR(durationSeconds(), trimmed, 1e-6) << name;
        EXPECT_DOUBLE_EQ(vm().editSegments()[0].startTime.seconds(), 0) << name;
    }
    EXPECT_EQ(vm().undoStack().size(), undos);
    EXPECT_FALSE(view().previews().trimmingCutIndex());
}

// Dragging a cut across the track draws its two blocks at a new width on every move: the pictures
// kept for repaints stay within their bound.
TEST_F(TimelineDrive, ALongCutDragKeepsThePictureMemoryBounded)
{
    storeEdit({drivenSegment(0, 10), drivenSegment(10, std::nullopt, "Rear")});
    vpdrive::ViewerDriver &d = open(QSize(1920, 900));
    ASSERT_EQ(vm().editSegments().size(), 2u);
    // The track as it stays: the work the window started in the background (pictures, lanes)
    // done and both segments drawn, so the press lands on the cut a busy machine drew late.
    ASSERT_TRUE(window_test::waitForWorkers());
    ASSERT_TRUE(
        window_test::waitUntil([&] { return d.element(QStringLiteral("timeline.segment.1")).has_value(); }));
    const double x = trackX(10);
    d.press(QPointF(x, trackY()));
    int64_t most = 0;
    for (int i = 1; i <= 600; ++i) {
        d.move(QPointF(x + i * 1.5, trackY()));
        timeline().repaint();
        most = std::max(most, timeline().pictureCacheBytes());
    }
    d.release(QPointF(x + 900, trackY()));
    EXPECT_GT(vm().editSegments()[0].endTime->seconds(), 30); // the cut moved
    EXPECT_GT(most, 0);
    EXPECT_LE(most, EditTimeline::kBlockCacheBytes + EditTimeline::kTileCacheBytes);
}

// Every pinch starts from no magnification: two equal pinches zoom by the same factor.
TEST_F(TimelineDrive, EachPinchStartsFromItsOwnBeginning)
{
    vpdrive::ViewerDriver &d = open();
    const QPointF track = at(QStringLiteral("timeline.track")).center();
    const double z0 = view().timelineZoom();
    d.pinch(track, 1.5, 5);
    const double z1 = view().timelineZoom();
    ASSERT_GT(z1, z0);
    d.pinch(track, 1.5, 5);
    const double z2 = view().timelineZoom();
    EXPECT_NEAR(z2 / z1, z1 / z0, 1e-6);
}

// Zoomed in, a press at the track's edge grabs neither the In point nor a trim handle standing
// outside the window: only what is drawn inside it.
TEST_F(TimelineDrive, ZoomedInNothingOutsideTheWindowIsGrabbedAtTheEdge)
{
    vpdrive::ViewerDriver &d = open();
    trimMode(true);
    vm().assignInPoint(MediaTime::fromSeconds(2, 600));
    vm().seek(MediaTime::fromSeconds(40, 600));
    d.key(QStringLiteral("Shift+Z"));
    ASSERT_GT(view().timelineZoom(), 1);
    window_test::pumpFor(50);
    ASSERT_GT(timeline().viewState().window.start.seconds(), 20);
    EXPECT_FALSE(d.element(QStringLiteral("timeline.in")));
    EXPECT_FALSE(d.element(QStringLiteral("timeline.segment.0.leadingHandle")));
    const QRectF track = at(QStringLiteral("timeline.track"));
    d.drag(QPointF(track.left() + 2, trackY()), QPointF(track.left() + 6, trackY()), 4);
    ASSERT_TRUE(vm().inPoint());
    EXPECT_NEAR(vm().inPoint()->seconds(), 2, 1e-6);
    EXPECT_DOUBLE_EQ(vm().editSegments()[0].startTime.seconds(), 0);
    EXPECT_NEAR(durationSeconds(), 60, 1e-6);
}

// Zoomed in, a fade handle whose clip starts before the window stands pinned at the lane's edge;
// grabbed there and moved a point it moves the fade by a point's worth, from where it was.
TEST_F(TimelineDrive, AFadeGrabbedAtThePinnedEdgeMovesFromItsValue)
{
    vpdrive::ViewerDriver &d = open();
    vm().audioFiles().chooseMusicFile(QUrl::fromLocalFile(writeSong(QStringLiteral("song.wav"), 50)));
    ASSERT_TRUE(waitForMusicWaveform());
    vm().audioMix().set(&AudioMixSettings::musicStartOffset, 0);
    vm().audioMix().set(&AudioMixSettings::musicTrimEnd, 0);
    vm().audioMix().set(&AudioMixSettings::musicFadeIn, 2);
    d.click(at(QStringLiteral("controlBar.audio")).center());
    ASSERT_TRUE(view().showAudioPanel);
    vm().seek(MediaTime::fromSeconds(30, 600));
    d.key(QStringLiteral("Shift+Z"));
    window_test::pumpFor(50);
    ASSERT_GT(timeline().viewState().window.start.seconds(), 5);
    const QRectF handle = at(QStringLiteral("timeline.lane.music.fadeIn"));
    const QRectF lane = at(QStringLiteral("timeline.lane.music"));
    ASSERT_LT(handle.center().x() - lane.left(), 8); // pinned at the lane's left end
    const double secondsPerPoint =
        (timeline().viewState().window.end - timeline().viewState().window.start).seconds() / lane.width();
    d.drag(handle.center(), handle.center() + QPointF(1, 0), 1);
    EXPECT_NEAR(vm().audioSettings().musicFadeIn, 2 + secondsPerPoint, 0.05);
}

// An event without any audio: the control bar's Audio switch and the empty row under the track
// both open the audio panel, whose close button brings the camera strip back.
TEST_F(TimelineDrive, TheAudioPanelOpensWithoutAudioAndCloses)
{
    vpdrive::ViewerDriver &d = open();
    ASSERT_FALSE(view().showAudioPanel);
    QToolButton *audio = view().controlBar()->button(ViewerControlBar::Command::audio);
    EXPECT_EQ(audio->text(), QStringLiteral("Audio"));
    EXPECT_EQ(audio->toolTip(), QStringLiteral("Music, voice-overs and sound effects"));
    d.click(at(QStringLiteral("controlBar.audio")).center());
    EXPECT_TRUE(view().showAudioPanel);
    EXPECT_TRUE(audio->isChecked());
    ASSERT_TRUE(view().audioPanel());
    EXPECT_TRUE(view().audioPanel()->isVisible());
    d.click(at(QStringLiteral("controlBar.audio")).center());
    EXPECT_FALSE(view().showAudioPanel);

    const QRectF empty = timeline().emptyAudioRect();
    ASSERT_FALSE(empty.isEmpty());
    d.click(QPointF(timeline().mapTo(&viewer->window(), empty.center().toPoint())));
    EXPECT_TRUE(view().showAudioPanel);
    window_test::pumpFor(50);
    EXPECT_FALSE(view().cameraStrip()->isVisible());
    QToolButton *close = view().audioPanel()->closeButton();
    ASSERT_TRUE(close);
    d.click(QPointF(close->mapTo(&viewer->window(), close->rect().center())));
    EXPECT_FALSE(view().showAudioPanel);
    EXPECT_FALSE(audio->isChecked());
    window_test::pumpFor(50);
    EXPECT_TRUE(view().cameraStrip()->isVisible());
    EXPECT_FALSE(view().audioPanel()->isVisible());
}

// "Clear keyframes" in the audio panel reads light on the panel's dark background.
TEST_F(TimelineDrive, ClearKeyframesIsReadable)
{
    vpdrive::ViewerDriver &d = open();
    vm().audioFiles().chooseMusicFile(QUrl::fromLocalFile(writeSong(QStringLiteral("song.wav"), 30)));
    ASSERT_TRUE(waitForMusicWaveform());
    MusicVolumeKeyframe key;
    key.id = QUuid::createUuid();
    key.time = 5;
    key.volume = 0.5;
    vm().audioMix().setMusicKeyframes({key});
    d.click(at(QStringLiteral("controlBar.audio")).center());
    window_test::pumpFor(50);
    QToolButton *clear = view().audioPanel()->clearKeyframesButton();
    ASSERT_TRUE(clear->isVisible());
    const QImage picture = clear->grab().toImage();
    int lightest = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = picture.width() / 3; x < picture.width(); ++x) // the label, past the icon
            lightest = std::max(lightest, picture.pixelColor(x, y).lightness());
    EXPECT_GT(lightest, 150);
}

// Another song chosen: until its summary exists the lane shows no waveform (not the previous
// song's), and an unreadable song takes none of the previous one's length.
TEST_F(TimelineDrive, AnotherSongNeverShowsThePreviousSongsWaveform)
{
    open();
    vm().audioFiles().chooseMusicFile(QUrl::fromLocalFile(writeSong(QStringLiteral("first.wav"), 20)));
    ASSERT_TRUE(waitForMusicWaveform());
    ASSERT_NEAR(timeline().inputs().musicWaveform->duration, 20, 0.1);
    const QString broken = dir.filePath(QStringLiteral("broken.m4a"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    vm().audioFiles().chooseMusicFile(QUrl::fromLocalFile(broken));
    EXPECT_FALSE(timeline().inputs().musicWaveform);
    window_test::pumpFor(1500);
    EXPECT_FALSE(timeline().inputs().musicWaveform);
    EXPECT_FALSE(vm().audioFiles().musicWaveform());
    // The end trim was not set from the first song's 20 s.
    EXPECT_DOUBLE_EQ(vm().audioSettings().musicTrimEnd, 0);
}

// Deleting the selected plate from the segment menu leaves the plate tool with no selection.
TEST_F(TimelineDrive, DeletingTheSelectedPlateFromTheMenuClearsTheSelection)
{
    vpdrive::ViewerDriver &d = open();
    PlateTrack track;
    track.id = QUuid::createUuid();
    track.cameraLabel = vm().activeCameraLabel();
    track.segmentID = vm().editSegments().front().id;
    track.keyframes.push_back({QRectF(0.4, 0.4, 0.2, 0.1), MediaTime::fromSeconds(1, 600)});
    vm().setPlateTracks({track});
    platemarking::MarkingState state;
    state.activeTrackID = track.id;
    view().plateOverlay()->setMarkingState(state);
    ASSERT_EQ(view().plateOverlay()->markingState().activeTrackID, track.id);
    window_test::pumpFor(30);
    // The segment menu's plate item, by keys as a user reaches it.
    d.click(QPointF(trackX(20), trackY()), QStringLiteral("right"));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QString item;
    for (QAction *a : menu->actions())
        if (a->text().startsWith(QStringLiteral("Remove License Plate")))
            item = a->text();
    ASSERT_FALSE(item.isEmpty()) << "no plate item";
    d.click(at(QStringLiteral("menu.") + QString(item).replace(QLatin1Char(' '), QLatin1Char('_'))).center());
    window_test::pumpFor(30);
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_TRUE(vm().plateTracks().empty());
    EXPECT_FALSE(view().plateOverlay()->markingState().activeTrackID);
}

// Bringing back minutes from the Trash lengthens an open-ended last segment without changing the
// segment list: the minimap's window follows the new length.
TEST_F(TimelineDrive, TheWindowFollowsALengthChangeUnderTheSameSegments)
{
    open();
    TimelineInputs in = timeline().inputs();
    ASSERT_NEAR(timeline().viewState().window.end.seconds(), 60, 1e-6);
    in.duration = MediaTime::fromSeconds(120, 600);
    in.sourceDuration = MediaTime::fromSeconds(120, 600);
    timeline().setInputs(in);
    EXPECT_NEAR(timeline().viewState().window.end.seconds(), 120, 1e-6);
}

// A bad script line stops the script with its number and a message; the lines before it ran.
TEST_F(TimelineDrive, ABadLineStopsTheScriptWithItsNumber)
{
    vpdrive::ViewerDriver &d = open();
    struct Case {
        const char *script;
        int line;
        const char *message;
    } cases[] = {{"wait 1\nfly 1 2\n", 2, "unknown command: fly"},
                 {"# a comment\n\nclick 10\n", 3, "click needs X Y"},
                 {"drag 1 2 3 4 steps 0\n", 1, "steps needs a whole number from 1 to 10000"},
                 {"click @no.such.thing\n", 1, "no element named no.such.thing"},
                 {"print nothing\n", 1, "print needs edit, state, elements or alerts"},
                 {"press 1 2 hyper\n", 1, "unknown word: hyper"}};
    for (const Case &c : cases) {
        const std::optional<vpdrive::ScriptError> e = d.runScript(QString::fromLatin1(c.script));
        ASSERT_TRUE(e) << c.script;
        EXPECT_EQ(e->line, c.line) << c.script;
        EXPECT_EQ(e->message.toStdString(), c.message);
    }
    QStringList printed;
    d.setOutput([&](const QString &line) { printed << line; });
    EXPECT_FALSE(d.runScript(QStringLiteral("click @timeline.track\nprint state\nprint edit\n")));
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("\"playhead\"")));
    EXPECT_TRUE(printed[1].contains(QStringLiteral("\"segments\"")));
}

// --- Behaviours a user sees, each held by a test of its own ---

// The duck markers show only with ducking on, voice-overs present and the music audible.
TEST(TimelineLooks, DuckMarkersShowOnlyWhenTheMusicDucksUnderVoices)
{
    struct Case {
        bool ducking, voices;
        double volume;
        bool shown;
    } cases[] = {{true, true, 0.8, true},
                 {false, true, 0.8, false},
                 {true, false, 0.8, false},
                 {true, true, 0.0005, false}};
    for (const Case &c : cases) {
        TimelineInputs in;
        in.musicURL = QStringLiteral("/m.wav");
        AudioWaveformData wave;
        wave.duration = 60;
        wave.bucketSeconds = 0.5;
        wave.peaks.assign(120, 0.5f);
        in.musicWaveform = wave;
        in.duration = MediaTime::fromSeconds(60, 600);
        in.musicDuckingEnabled = c.ducking;
        in.musicVolume = c.volume;
        if (c.voices) {
            AudioSegment v;
            v.id = QUuid::createUuid();
            v.startOffset = 10;
            v.duration = 5;
            in.voiceSegments.push_back(v);
        }
        const MusicLaneGeometry g{LaneTimeWindow{60, 1, 0, 60}, 600, 40};
        EXPECT_EQ(MusicLanePainter::overlay(in, {}, g).showDuckMarkers, c.shown)
            << c.ducking << c.voices << c.volume;
    }
}

// Zoomed in, only the keyframes inside the window (and a diamond's width around it) are drawn.
TEST(TimelineLooks, KeyframesOutsideTheZoomedWindowAreNotDrawn)
{
    std::vector<MusicVolumeKeyframe> keys;
    for (double t : {5.0, 21.0, 25.0, 29.0, 45.0}) {
        MusicVolumeKeyframe k;
        k.id = QUuid::createUuid();
        k.time = t;
        k.volume = 0.5;
        keys.push_back(k);
    }
    const MusicLaneGeometry zoomed{LaneTimeWindow{60, 6, 20, 30}, 500, 40};
    EXPECT_EQ(MusicLanePainter::keyframeDiamonds(keys, zoomed).size(), 3u);
    const MusicLaneGeometry whole{LaneTimeWindow{60, 1, 0, 60}, 500, 40};
    EXPECT_EQ(MusicLanePainter::keyframeDiamonds(keys, whole).size(), 5u);
}

// The speed badge's colours by value: cyan below 1, yellow below 3, orange below 6, red from 6.
TEST(TimelineLooks, SpeedColoursByValue)
{
    struct Case {
        float speed;
        QColor colour;
    } cases[] = {{0.25f, QColor(50, 173, 230)}, {0.99f, QColor(50, 173, 230)}, {1.5f, QColor(255, 204, 0)},
                 {2.99f, QColor(255, 204, 0)},  {3.0f, QColor(255, 149, 0)},   {5.9f, QColor(255, 149, 0)},
                 {6.0f, QColor(255, 59, 48)},   {16.0f, QColor(255, 59, 48)}};
    for (const Case &c : cases)
        EXPECT_EQ(videotrack::speedColor(c.speed).rgba(), c.colour.rgba()) << c.speed;
}

// A lane drawn with editing off (the audio panel closed) shows its handles at 0.3 opacity, and a
// clip's number badge needs more than 20 points; a clip too short for its handles shows none.
TEST(TimelineLooks, AudioLaneHandlesDimWithEditingOffAndBadgesNeedRoom)
{
    auto render = [](double seconds, bool editing) {
        AudioSegment clip;
        clip.id = QUuid::createUuid();
        clip.startOffset = 10;
        clip.duration = seconds;
        const std::vector<AudioSegment> clips{clip};
        AudioLaneContent lane;
        lane.segments = &clips;
        lane.window = LaneTimeWindow{60, 1, 0, 60};
        QImage image(600, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        AudioLanePainter::paint(p, QRectF(0, 0, 600, 32), lane, {}, editing, AudioLanePainter::voiceStyle());
        p.end();
        return image;
    };
    // The leading trim handle's light fill at the clip's start (x 100), on the handles' line.
    const QColor on = render(10, true).pixelColor(100, 30);
    const QColor off = render(10, false).pixelColor(100, 30);
    EXPECT_GT(on.lightness(), 200);
    EXPECT_LT(off.lightness(), on.lightness() - 40);
    // Badge: 2.1 s is 21 points, 1.9 s is 19 points; the badge's dark capsule starts 7 points in.
    const QImage wide = render(2.1, true), narrow = render(1.9, true);
    EXPECT_NE(wide.pixelColor(109, 18), narrow.pixelColor(109, 18));
    // A clip 1 s long (10 points) is not covered by its own handles: its middle shows its body.
    const QImage shortClip = render(1, true);
    EXPECT_LT(shortClip.pixelColor(105, 30).lightness(), 120);
}

// The playhead badge shown by a click on the track hides a second later.
TEST_F(TimelineDrive, ThePlayheadBadgeHidesASecondAfterAClick)
{
    vpdrive::ViewerDriver &d = open();
    d.click(QPointF(trackX(30), trackY()));
    EXPECT_TRUE(timeline().viewState().showPlayheadBadge);
    // The second is the timer's: a loaded machine can take longer than that over the click
    // itself, so the test reads the timer rather than the wall clock, then lets it fire.
    auto *hide = timeline().findChild<QTimer *>(QStringLiteral("timeline.badgeHide"));
    ASSERT_NE(hide, nullptr);
    EXPECT_TRUE(hide->isActive());
    EXPECT_TRUE(hide->isSingleShot());
    EXPECT_EQ(hide->interval(), 1000);
    EXPECT_TRUE(timeline().viewState().showPlayheadBadge);
    hide->start(0);
    EXPECT_TRUE(window_test::waitUntil([&] { return !timeline().viewState().showPlayheadBadge; }, 60000));
}

// Over the minimap, the pointer shows the resize cursor on the window's edges only.
TEST_F(TimelineDrive, TheMinimapCursorMarksTheWindowsEdges)
{
    vpdrive::ViewerDriver &d = open();
    d.key(QStringLiteral("Shift+Z"));
    window_test::pumpFor(30);
    const QRectF minimap = at(QStringLiteral("timeline.minimap"));
    const TimelineWindow w = timeline().viewState().window;
    const double edge = minimap.left() + minimap.width() * w.end.seconds() / durationSeconds();
    d.move(QPointF(edge, minimap.center().y()));
    EXPECT_EQ(timeline().cursor().shape(), Qt::SizeHorCursor);
    d.move(QPointF(edge - 40, minimap.center().y()));
    EXPECT_EQ(timeline().cursor().shape(), Qt::ArrowCursor);
}

// A new segment list asks for every segment's thumbnail at once, painted or not.
TEST_F(TimelineDrive, ANewSegmentListAsksForEveryThumbnail)
{
    open();
    std::vector<QUuid> asked;
    TimelineCallbacks cb = timeline().callbacks();
    cb.requestThumbnail = [&](const EditSegment &s) { asked.push_back(s.id); };
    timeline().setCallbacks(cb);
    timeline().hide();
    vm().seek(MediaTime::fromSeconds(20, 600));
    vm().splitAtPlayhead();
    view().refresh();
    ASSERT_EQ(vm().editSegments().size(), 2u);
    for (const EditSegment &s : vm().editSegments())
        EXPECT_NE(std::find(asked.begin(), asked.end(), s.id), asked.end());
}

// Slipping a replay shows it on its own camera while the drag runs (the section's trim preview).
TEST_F(TimelineDrive, SlippingAReplayShowsItsCamera)
{
    EditSegment replay = drivenSegment(10, 15, "Rear");
    replay.replaySourceStart = replay.startTime;
    storeEdit({drivenSegment(0, 20), replay, drivenSegment(20, std::nullopt)});
    vpdrive::ViewerDriver &d = open();
    ASSERT_EQ(vm().activeCameraLabel(), QStringLiteral("Front"));
    const QPointF block = at(QStringLiteral("timeline.segment.1")).center();
    d.press(block, QStringLiteral("ctrl"));
    for (int i = 1; i <= 6; ++i)
        d.move(block + QPointF(i * 5, 0), QStringLiteral("ctrl"));
    EXPECT_EQ(view().previews().slippingSegmentIdx(), 1);
    EXPECT_EQ(vm().activeCameraLabel(), QStringLiteral("Rear"));
    d.release(block + QPointF(30, 0), QStringLiteral("ctrl"));
    EXPECT_FALSE(view().previews().slippingSegmentIdx());
}

} // namespace timeline_drive_test
