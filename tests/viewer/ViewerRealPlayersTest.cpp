// The model over the FFmpeg players and generated footage: opened, edited, reopened.

#include "EditFixtures.h"
#include "PlayerTestSupport.h"
#include "RealPlayersModel.h"

#include "model/EventSidecarStore.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/CameraPlayer.h"
#include "viewer/media/MasterClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace viewer_real_players_test
{

using namespace fx;

// Writes a two-minute event with front and back cameras, edits it through one model, then opens a
// second model on the same folder and checks that the edits come back.
TEST(ViewerRealPlayers, EditSurvivesReopening)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    // Two minutes of 2 s each at 10 fps give 4 s of source, which is why the duration below is
    // expected near 4.0.
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {"front", "back"};
    const QString folder = sample::writeEvent(dir.filePath("SavedClips"), spec);
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(dir.filePath("defaults.json"));
    QObject receiver;
    MasterClock clock;
    ManualScheduler scheduler;

    // Declared outside the inner scope so the first model's segments can be compared once that
    // model is gone.
    std::vector<EditSegment> segmentsLeft;
    {
        // Each model gets its own store. The reopened model therefore starts from a store that has
        // not seen these edits.
        EventSidecarStore sidecar;
        auto model = player_test::openWithRealPlayers(folder, defaults, sidecar, scheduler, clock, receiver, {});
        ASSERT_TRUE(model);
        // The folder's "front" and "back" cameras come out labelled "Front" and "Rear".
        EXPECT_EQ(model->cameraRig().labels(), (QStringList{"Front", "Rear"}));
        EXPECT_NEAR(model->sourceDuration().seconds(), 4.0, 0.11);
        EXPECT_FALSE(model->telemetryTrack().empty());
        model->seek(t(1.5));
        // Switching to Rear with the playhead at 1.5 s leaves two segments, as the assertion below
        // requires.
        model->switchCamera("Rear");
        model->setInPoint(t(0.5));
        model->setOutPoint(t(3));
        model->setPlateTracks({track({1, 2})});
        segmentsLeft = model->editSegments();
        ASSERT_EQ(segmentsLeft.size(), 2u);
        // Closed before the half-second save: the pending saves are written on the way out.
    }
    EventSidecarStore fresh;
    auto reopened = player_test::openWithRealPlayers(folder, defaults, fresh, scheduler, clock, receiver, {});
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->editSegments(), segmentsLeft);
    EXPECT_EQ(*reopened->inPoint(), t(0.5));
    EXPECT_EQ(*reopened->outPoint(), t(3));
    ASSERT_EQ(reopened->plateTracks().size(), 1u);
    EXPECT_EQ(keyframeSeconds(reopened->plateTracks()[0]), (std::vector<double>{1, 2}));
    // Rear was chosen at 1.5 s, but the reopened model reports Front as active.
    EXPECT_EQ(reopened->activeCameraLabel(), "Front");
}

} // namespace viewer_real_players_test
