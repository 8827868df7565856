// The viewer window at 1280x800 with the audio mix panel open over an event with music, a
// voice-over and a sound effect (three lanes under the track): the picture keeps a third of the
// window's height, and the panel scrolls to what does not fit under it.
#include "ui/timeline/DrivenEvent.h"

#include "model/AudioMixSettings.h"
#include "support/WavFixture.h"
#include "ui/audio/AudioMixPanelView.h"
#include "ui/viewer/ViewerColumnLayout.h"
#include "viewer/ViewerAudioFiles.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace viewer_audio_panel_room_test
{

using drivenevent::DrivenEventTest;

namespace
{

class ViewerAudioPanelRoom : public DrivenEventTest
{
  public:
    QString wav(const QString &name, double seconds)
    {
        const QString path = dir.filePath(name);
        const int rate = 8000;
        EXPECT_TRUE(writeTestWav(path, rate, 1, int(seconds * rate),
                                 [](int i) { return int16_t((i / 40) % 2 ? 8000 : -8000); }));
        return path;
    }
    AudioSegment clip(const QString &file, double start, double duration)
    {
        AudioSegment s;
        s.id = QUuid::createUuid();
        s.relativePath = file;
        s.startOffset = start;
        s.duration = duration;
        return s;
    }
};

} // namespace

TEST(ViewerColumnLayout, ThePanelTakesWhatThePictureLeaves)
{
    EXPECT_EQ(viewercolumn::pictureFloor(800, 180), 267);
    EXPECT_EQ(viewercolumn::pictureFloor(300, 180), 180);
    EXPECT_EQ(viewercolumn::audioPanelMaxHeight(780, 300, 267), 213);
    EXPECT_EQ(viewercolumn::audioPanelMaxHeight(500, 300, 267), 0);
}

TEST_F(ViewerAudioPanelRoom, ThePictureKeepsAThirdOfTheWindowWithThreeLanes)
{
    open(QSize(1280, 800));
    AudioMixSettings a;
    a.voiceSegments = {clip(wav(QStringLiteral("voice.wav"), 4), 10, 4)};
    a.sfxSegments = {clip(wav(QStringLiteral("pop.wav"), 1), 20, 1)};
    vm().audioMix().apply(a);
    vm().audioFiles().chooseMusicFile(QUrl::fromLocalFile(wav(QStringLiteral("song.wav"), 30)));
    drive().click(at(QStringLiteral("controlBar.audio")).center());
    ASSERT_TRUE(window_test::waitUntil([&] {
        return view().audioPanel() && view().audioPanel()->isVisible() && !timeline().laneRect(0).isEmpty() &&
               !timeline().laneRect(1).isEmpty() && !timeline().laneRect(2).isEmpty();
    }));
    window_test::pumpFor(50);

    const int windowHeight = viewer->window().height();
    ASSERT_EQ(windowHeight, 800);
    const QRectF picture = at(QStringLiteral("mainView"));
    EXPECT_GE(picture.height(), windowHeight / 3.0)
        << "the picture is " << picture.width() << "x" << picture.height();
    // Everything under the picture stays in the window, and every control of the panel can be
    // scrolled to.
    EXPECT_LE(at(QStringLiteral("controlBar.audio")).bottom(), windowHeight);
    EXPECT_LE(at(QStringLiteral("timeline")).bottom(), windowHeight);
    AudioMixPanelView *panel = view().audioPanel();
    auto *scroll =
        qobject_cast<QScrollArea *>(panel->parentWidget() ? panel->parentWidget()->parentWidget() : nullptr);
    ASSERT_TRUE(scroll) << "the panel does not scroll";
    QPushButton *sfx = panel->importSfxButton();
    ASSERT_TRUE(sfx);
    scroll->ensureWidgetVisible(sfx);
    window_test::pumpFor(20);
    const QRect shown = scroll->viewport()->rect();
    const QRect button(sfx->mapTo(scroll->viewport(), QPoint()), sfx->size());
    EXPECT_TRUE(shown.contains(button)) << "the sound-effect import cannot be reached";
}

} // namespace viewer_audio_panel_room_test
