// The audio mix of a generated event through the real view model: every audio change is one undo
// step that gives back exactly the settings the user had (fades included), redo brings the
// change back, and what is saved is what the event shows when it opens again.

#include "ViewerTestBed.h"

#include "platform/AppPools.h"
#include "sample/SampleFootage.h"

#include <QDateTime>
#include <QThread>

#include <functional>

namespace audio_mix_undo_test
{

namespace
{

// The mix saved to the sidecar before a stored case opens, and the settings that case must open
// with. Its fades, trim and volume are not the defaults, so a check can tell whether they survive
// a volume change or are dropped by a new song.
AudioMixSettings storedWithMusic(const QString &folder)
{
    AudioMixSettings s;
    s.musicURL = QUrl::fromLocalFile(folder + "/song-a.m4a");
    s.musicFadeIn = 2;
    s.musicFadeOut = 3;
    s.musicTrimFront = 1.5;
    s.musicVolume = 0.6;
    return s;
}

// A voice-over starting 0.5 s into the timeline, with a fresh id on each call; its duration is
// left at the default.
AudioSegment voiceOver(const QString &path)
{
    AudioSegment s;
    s.id = QUuid::createUuid();
    s.relativePath = path;
    s.startOffset = 0.5;
    return s;
}

// Each change runs against the opened event's mix and must leave exactly one audio undo step, even
// when it makes two calls, as the first and last cases do.
struct Case {
    const char *what;
    bool storedMix; // the event opens with storedWithMusic(), else with no stored mix
    std::function<void(ViewerAudioMix &, const QString &folder)> change;
    std::function<void(const AudioMixSettings &)> check; // of the settings after the change
};

const Case kCases[] = {
    {"an event without a mix gets music and a fade-in", false,
     [](ViewerAudioMix &mix, const QString &folder) {
         mix.setMusicURL(QUrl::fromLocalFile(folder + "/song-b.m4a"));
         mix.set(&AudioMixSettings::musicFadeIn, 4);
     },
     [](const AudioMixSettings &s) {
         EXPECT_EQ(s.musicFadeIn, 4);
         EXPECT_EQ(s.musicFadeOut, 0) << "the fade-out an event starts with";
     }},
    {"a stored mix's music volume changes", true,
     [](ViewerAudioMix &mix, const QString &) { mix.set(&AudioMixSettings::musicVolume, 0.3); },
     [](const AudioMixSettings &s) {
         EXPECT_EQ(s.musicFadeIn, 2);
         EXPECT_EQ(s.musicFadeOut, 3);
     }},
    {"a stored mix gets another song", true,
     [](ViewerAudioMix &mix, const QString &folder) {
         mix.setMusicURL(QUrl::fromLocalFile(folder + "/song-b.m4a"));
     },
     [](const AudioMixSettings &s) {
         EXPECT_EQ(s.musicFadeIn, 0) << "the first song's fades do not carry over";
         EXPECT_EQ(s.musicFadeOut, 0);
         EXPECT_EQ(s.musicTrimFront, 0);
     }},
    {"a stored mix gets a voice-over and ducking", true,
     [](ViewerAudioMix &mix, const QString &) {
         mix.setVoiceSegments({voiceOver("voiceovers/take-1.m4a")});
         mix.setMusicDuckingEnabled(true);
     },
     [](const AudioMixSettings &s) { EXPECT_EQ(s.voiceSegments.size(), 1u); }},
};

} // namespace

class AudioMixUndo : public ViewerTestBed, public ::testing::WithParamInterface<Case>
{
  protected:
    // Replaces the test bed's folder with a generated event of two cameras, one minute at 2 s per
    // minute and 10 fps, without telemetry. An empty path means the event was not written, and the
    // case stops there.
    void SetUp() override
    {
        ViewerTestBed::SetUp();
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
        spec.minutes = 1;
        spec.secondsPerMinute = 2;
        spec.fps = 10;
        spec.telemetry = false;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
        folder = sample::writeEvent(root.filePath("Generated"), spec);
        ASSERT_FALSE(folder.isEmpty());
    }

    // Pumps the event loop in 1 ms sleeps for up to 60000 rounds while the sources load on the
    // general pool. It returns null if nothing arrives, and the test asserts on that.
    std::unique_ptr<ViewerViewModel> openGenerated()
    {
        QObject receiver;
        std::optional<ViewerSources> read;
        ViewerSources::readAsync(folder, AppPools::current().general(), &receiver,
                                 [&](ViewerSources s) { read = std::move(s); });
        for (int i = 0; i < 60000 && !read; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return read ? open(*read) : nullptr;
    }

    // Only audio entries count, so any undo entries of other kinds never affect the expected one
    // or zero.
    size_t audioSteps(const ViewerViewModel &m) const
    {
        return size_t(std::count_if(m.undoStack().begin(), m.undoStack().end(),
                                    [](const UndoEntry &e) { return e.kind == UndoEntry::Kind::audio; }));
    }
};

TEST_P(AudioMixUndo, UndoGivesBackExactlyTheSettingsTheUserHad)
{
    const Case &c = GetParam();
    // Saved before opening, so the opened settings must equal storedWithMusic() field for field.
    if (c.storedMix) {
        ASSERT_TRUE(sidecar.saveAudioMix(storedWithMusic(folder), folder));
    }
    auto model = openGenerated();
    ASSERT_TRUE(model);
    ASSERT_FALSE(model->cameraSources().sequences.at("Front").isEmpty()) << "the generated event's files";
    const AudioMixSettings opened = model->audioSettings();
    EXPECT_EQ(opened, c.storedMix ? storedWithMusic(folder) : AudioMixSettings()) << c.what;

    c.change(model->audioMix(), folder);
    // One second lets deferred work land before the steps are counted, so a change whose step
    // arrives late is still caught.
    wait(1);
    const AudioMixSettings changed = model->audioSettings();
    c.check(changed);
    ASSERT_EQ(audioSteps(*model), 1u) << c.what;

    model->undo();
    EXPECT_EQ(model->audioSettings(), opened) << c.what;
    // Waiting again shows that no delayed work after the undo pushes a new audio step.
    wait(1);
    EXPECT_EQ(audioSteps(*model), 0u) << "the undo records no step of its own";
    model->redo();
    EXPECT_EQ(model->audioSettings(), changed) << c.what;

    model.reset(); // writes the pending save
    // The reopened event must show the redone settings, so the save carries the state after redo,
    // not the one after undo.
    auto reopened = openGenerated();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->audioSettings(), changed) << c.what;
}

// Runs the test once for each entry of kCases.
INSTANTIATE_TEST_SUITE_P(Cases, AudioMixUndo, ::testing::ValuesIn(kCases));

} // namespace audio_mix_undo_test
