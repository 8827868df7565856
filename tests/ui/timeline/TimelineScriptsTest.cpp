// One driver script per area of the edit timeline (tests/ui/timeline/drive/*.drive), played into
// the real viewer window of a generated event as vp-drive plays it: each prints the edit it leaves
// (in the test's output) and the test checks what the gestures were meant to change.
#include "DrivenEvent.h"

#include "model/AudioMixSettings.h"
#include "support/WavFixture.h"
#include "viewer/ViewerAudioFiles.h"

#include <QFile>

#include <cstdio>
#include <functional>

namespace timeline_scripts_test
{

using drivenevent::DrivenEventTest;
using drivenevent::drivenSegment;

namespace
{

QString timelineScript(const char *name)
{
    // VP_TEST_SOURCE_DIR is a string literal, so it joins the folder path at compile time; a
    // script that can't be opened comes back empty, and play() then fails the expectation under
    // that script's name.
    QFile file(QStringLiteral(VP_TEST_SOURCE_DIR "/ui/timeline/drive/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Adds helpers on top of the driven-event fixture: make WAV files, wrap them as clips, play one
// script, and wait for the timeline's waveforms before a script runs.
class TimelineScripts : public DrivenEventTest
{
  public:
    // Writes a mono 8000 Hz WAV of seconds * 8000 samples into the fixture's dir and returns its
    // path. Samples 0-39 are -8000, 40-79 are +8000 and so on, a square wave with an 80-sample
    // period; 8 s gives 64000 samples.
    QString song(const QString &name, double seconds)
    {
        const QString path = dir.filePath(name);
        const int rate = 8000;
        EXPECT_TRUE(writeTestWav(path, rate, 1, int(seconds * rate),
                                 [](int i) { return int16_t((i / 40) % 2 ? 8000 : -8000); }));
        return path;
    }
    // Wraps a file path as an audio segment with a fresh id. startOffset and duration are in
    // seconds; the drag test below reads startOffset as the clip's place on the lane.
    AudioSegment clip(const QString &file, double start, double duration)
    {
        AudioSegment s;
        s.id = QUuid::createUuid();
        s.relativePath = file;
        s.startOffset = start;
        s.duration = duration;
        return s;
    }
    // Plays the script, prints what it printed and returns the JSON lines.
    std::vector<Json> play(const char *name)
    {
        const QString script = timelineScript(name);
        EXPECT_FALSE(script.isEmpty()) << name;
        std::vector<Json> printed;
        // The callback echoes every line tagged with the script's name but keeps only the lines
        // that parse as JSON, so each case's size checks count JSON lines alone. It captures
        // printed by reference and fills it while runScript runs.
        drive().setOutput([&](const QString &line) {
            std::printf("[%s] %s\n", name, qPrintable(line));
            if (auto value = json::parse(line.toUtf8()))
                printed.push_back(*value);
        });
        // On a failed step the error carries the script line and a message; the lines printed
        // before the failure are still returned and checked.
        const std::optional<vpdrive::ScriptError> error = drive().runScript(script);
        EXPECT_FALSE(error) << name << " line " << (error ? error->line : 0) << ": "
                            << (error ? error->message.toStdString() : std::string());
        return printed;
    }
    // Polls until each voice and sfx segment has a waveform and, if a music URL is set, the music
    // waveform is there too. It returns false if waitUntil gives up at its 60000 limit, and the
    // caller asserts on that.
    bool waitForWaveforms()
    {
        return window_test::waitUntil(
            [&] {
                const TimelineInputs &in = timeline().inputs();
                return in.voiceWaveforms.size() == in.voiceSegments.size() &&
                       in.sfxWaveforms.size() == in.sfxSegments.size() && (!in.musicURL || in.musicWaveform);
            },
            60000);
    }
};

// Any non-number, including a missing key (which reads as null), maps to -1, so EXPECT_GT checks
// fail rather than throw.
double seconds(const Json &j)
{
    return j.is_number() ? j.get<double>() : -1;
}

} // namespace

TEST_F(TimelineScripts, EachAreaOfTheTimelineLeavesTheEditItsScriptMeant)
{
    struct Case {
        const char *script;
        std::function<void(TimelineScripts &)> setUp;
        std::function<void(const std::vector<Json> &, double W)> check;
    };
    // Stores a segment from 0 to 20 s followed by an open-ended Rear segment from 20 s; the cut,
    // trim and menu cases all start from this edit.
    const auto twoSegments = [](TimelineScripts &t) {
        t.storeEdit({drivenSegment(0, 20), drivenSegment(20, std::nullopt, "Rear")});
    };
    const Case cases[] = {
        {"cut.drive", twoSegments,
         [](const std::vector<Json> &out, double) {
             ASSERT_EQ(out.size(), 1u);
             // The cut must have moved past 25 s, and equality with the next start keeps the two
             // segments touching.
             EXPECT_GT(seconds(out[0]["segments"][0]["end"]), 25);
             EXPECT_EQ(out[0]["segments"][0]["end"], out[0]["segments"][1]["start"]);
         }},
        {"trim.drive", twoSegments,
         [](const std::vector<Json> &out, double W) {
             ASSERT_EQ(out.size(), 2u);
             // The first JSON line reports trim mode; the second is the edit after the trims.
             EXPECT_EQ(out[0]["trimMode"], true);
             const Json &edit = out[1];
             // The script removes 300 points of track from a 60 s edit, so the expected duration
             // scales with W: at W = 600 it is 60 * (1 - 0.5) = 30 s. The head trim of 100 points
             // moves the first start to 10 s at that width.
             EXPECT_NEAR(seconds(edit["duration"]), 60 * (1 - 300 / W), 1);
             EXPECT_NEAR(seconds(edit["segments"][0]["start"]), 60 * 100 / W, 1);
         }},
        {"slip.drive",
         [](TimelineScripts &t) {
             EditSegment replay = drivenSegment(10, 15, "Rear");
             // Makes the middle segment a replay whose source begins at its own start time of 10
             // s, so any slip shows as replaySourceStart rising above 10.
             replay.replaySourceStart = replay.startTime;
             t.storeEdit({drivenSegment(0, 20), replay, drivenSegment(20, std::nullopt)});
         },
         [](const std::vector<Json> &out, double) {
             ASSERT_EQ(out.size(), 1u);
             EXPECT_GT(seconds(out[0]["segments"][1]["replaySourceStart"]), 10.5);
             // A slip changes what the replay shows, never how many segments there are.
             EXPECT_EQ(out[0]["segments"].size(), 3u);
         }},
        {"inout.drive",
         {},
         [](const std::vector<Json> &out, double W) {
             ASSERT_EQ(out.size(), 2u);
             // The in point lands 80 points' worth of the 60 s edit after 12 s: at W = 800 that is
             // 12 + 6 = 18 s.
             EXPECT_NEAR(seconds(out[1]["inPoint"]), 12 + 60 * 80 / W, 0.7);
             EXPECT_NEAR(seconds(out[1]["outPoint"]), 36, 0.7);
         }},
        {"menu.drive", twoSegments,
         [](const std::vector<Json> &out, double) {
             ASSERT_EQ(out.size(), 1u);
             ASSERT_EQ(out[0]["segments"].size(), 1u);
             // The menu gestures leave a single segment at double speed.
             EXPECT_DOUBLE_EQ(out[0]["segments"][0]["speed"].get<double>(), 2);
         }},
        {"zoom-scroll.drive",
         {},
         [](const std::vector<Json> &out, double) {
             ASSERT_EQ(out.size(), 3u);
             EXPECT_GT(out[0]["zoom"].get<double>(), 1.5);
             EXPECT_GT(seconds(out[0]["visibleWindow"][0]), 5); // the window moved along the minimap
             EXPECT_LT(out[1]["zoom"].get<double>(), out[0]["zoom"].get<double>());
             EXPECT_NEAR(seconds(out[2]["duration"]), 60, 1e-6); // nothing of the edit changed
         }},
        {"voice-lane.drive",
         [](TimelineScripts &t) {
             AudioMixSettings a;
             // An 8 s voice file is placed at 10 s for 5 s; the script must move it past 13 s and
             // shorten it below 4.5 s.
             a.voiceSegments = {t.clip(t.song(QStringLiteral("voice.wav"), 8), 10, 5)};
             t.vm().audioMix().apply(a);
         },
         [](const std::vector<Json> &out, double) {
             ASSERT_EQ(out.size(), 1u);
             const Json &voice = out[0]["audio"]["voice"][0];
             EXPECT_GT(seconds(voice["start"]), 13);
             EXPECT_LT(seconds(voice["duration"]), 4.5);
         }},
        {"sfx-lane.drive",
         [](TimelineScripts &t) {
             AudioMixSettings a;
             a.sfxSegments = {t.clip(t.song(QStringLiteral("sfx.wav"), 3), 30, 3)};
             t.vm().audioMix().apply(a);
         },
         [](const std::vector<Json> &out, double) {
             ASSERT_EQ(out.size(), 1u);
             const Json &sfx = out[0]["audio"]["sfx"][0];
             EXPECT_GT(seconds(sfx["fadeIn"]), 0.5);
             EXPECT_LT(seconds(sfx["start"]), 28);
         }},
        {"music-lane.drive",
         [](TimelineScripts &t) {
             // The music is chosen from a 50 s file rather than applied through the mix settings,
             // so only its waveform is waited on.
             t.vm().audioFiles().chooseMusicFile(QUrl::fromLocalFile(t.song(QStringLiteral("song.wav"), 50)));
         },
         [](const std::vector<Json> &out, double) {
             ASSERT_EQ(out.size(), 1u);
             const Json &music = out[0]["audio"]["music"];
             EXPECT_GT(seconds(music["fadeIn"]), 1);
             EXPECT_GT(seconds(music["startOffset"]), 2);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        freshEvent();
        // The three audio-lane cases run their setUp after open(), the others before it, so a
        // stored edit is in place when the window opens. The choice is made by script name, so
        // renaming one of these scripts changes when its setUp runs.
        const bool storesFirst = std::string(c.script) != "voice-lane.drive" &&
                                 std::string(c.script) != "sfx-lane.drive" &&
                                 std::string(c.script) != "music-lane.drive";
        if (c.setUp && storesFirst)
            c.setUp(*this);
        open();
        if (c.setUp && !storesFirst)
            c.setUp(*this);
        ASSERT_TRUE(waitForWaveforms());
        // W is read after this short pump, so the checks scale by the width the script actually
        // plays against.
        window_test::pumpFor(50);
        const double W = trackWidth();
        c.check(play(c.script), W);
        // Closes the window before the next case's freshEvent().
        viewer.reset();
    }
}

// A 0.6 s sound effect at the whole edit's scale (a dozen points wide) pressed in its middle and
// dragged moves: its fades stay as they were.
TEST_F(TimelineScripts, AShortSoundEffectMovesByItsMiddle)
{
    open();
    AudioMixSettings a;
    a.sfxSegments = {clip(song(QStringLiteral("pop.wav"), 0.6), 30, 0.6)};
    vm().audioMix().apply(a);
    ASSERT_TRUE(waitForWaveforms());
    drive().click(at(QStringLiteral("controlBar.audio")).center());
    // Clicking the audio button turns on audio editing; the lanes' clips take no gestures until
    // inputs report it.
    ASSERT_TRUE(window_test::waitUntil([&] { return timeline().inputs().audioEditEnabled; }));
    const QRectF clipRect = at(QStringLiteral("timeline.lane.sfx.clip.0"));
    // Under 30 points wide confirms the clip is drawn small at the whole edit's scale.
    ASSERT_LT(clipRect.width(), 30);
    const QPointF from = clipRect.center();
    const double W = trackWidth();
    drive().move(from);
    drive().press(from);
    // Eight steps of 7.5 points each reach 60 points to the right, then the release is at the same
    // place.
    for (int i = 1; i <= 8; ++i)
        drive().move(from + QPointF(60.0 * i / 8, 0));
    drive().release(from + QPointF(60, 0));
    const std::vector<AudioSegment> &after = timeline().inputs().sfxSegments;
    ASSERT_EQ(after.size(), 1u);
    // Moved with the pointer (from where the drag was recognised, a step after the press).
    const double perPoint = durationSeconds() / W;
    EXPECT_GT(after[0].startOffset, 30 + 50 * perPoint);
    EXPECT_LT(after[0].startOffset, 30 + 61 * perPoint);
    EXPECT_NEAR(after[0].duration, 0.6, 1e-6);
    EXPECT_FALSE(after[0].fadeIn.value_or(0) > 0);
    EXPECT_FALSE(after[0].fadeOut.value_or(0) > 0);
}

} // namespace timeline_scripts_test
