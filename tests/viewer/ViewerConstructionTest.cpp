/*
 * Checks what a ViewerViewModel holds straight after it is opened or reloaded from the test bed's
 * sources: camera rig, default camera, edit segments, in and out points, frame rate, undo history
 * and the seeks sent to the fake players. Stored state is planted through the model stores on the
 * bed's defaults and sidecar before open() runs, so each test reads back how the model adopts it.
 */
#include "ViewerTestBed.h"

#include "model/EditSegmentStore.h"
#include "model/InOutPointStore.h"
#include "model/PlateTrackStore.h"
#include "model/TrashUndoStore.h"

#include <QFileInfo>

namespace viewer_construction_test
{

using namespace fx;

using ViewerConstruction = ViewerTestBed;

TEST_F(ViewerConstruction, NoCamerasGivesOneFrontSegmentAndNoPlayers)
{
    // With no cameras and a zero source length, the model still builds one segment on Front, but
    // both durations come out zero.
    ViewerSources s = sources({}, 0);
    s.longestCameraDuration = MediaTime(0, 600);
    auto model = open(s);
    EXPECT_TRUE(model->cameraRig().labels().isEmpty());
    EXPECT_EQ(model->cameraRig().master(), nullptr);
    EXPECT_EQ(model->activeCameraLabel(), "Front");
    ASSERT_EQ(model->editSegments().size(), 1u);
    EXPECT_EQ(model->editSegments()[0].cameraLabel, "Front");
    EXPECT_TRUE(model->sourceDuration().isZero());
    EXPECT_TRUE(model->duration().isZero());
}

TEST_F(ViewerConstruction, CamerasPresentDecidePlayersAndDefaultCamera)
{
    // Only Rear and Left Pillar are present, listed in that order, yet Left Pillar becomes the
    // active camera; the single segment is open-ended and the timeline runs 180 s.
    auto model = open(sources({"Rear", "Left Pillar"}));
    EXPECT_EQ(model->cameraRig().labels(), (QStringList{"Rear", "Left Pillar"}));
    EXPECT_NE(model->cameraRig().master(), nullptr);
    EXPECT_EQ(model->activeCameraLabel(), "Left Pillar");
    EXPECT_EQ(model->editSegments()[0].cameraLabel, "Left Pillar");
    EXPECT_FALSE(model->editSegments()[0].endTime);
    EXPECT_EQ(model->duration(), t(180));
}

TEST_F(ViewerConstruction, StoredEditStartingLaterSeeksEveryPlayerThere)
{
    // The stored first segment starts 12 s into the footage, so every player is sent a seek to 12
    // s while the model's current time stays zero and it does not play.
    EditSegmentStore(defaults, sidecar).save({seg(12, 50, "Rear")}, folder);
    auto model = open();
    EXPECT_EQ(model->activeCameraLabel(), "Rear");
    for (const auto &[label, player] : players) {
        bool sought = false;
        for (const FakeCameraPlayer::Call &c : player->calls())
            sought = sought || (c.kind == FakeCameraPlayer::Call::Kind::seek && c.time == t(12));
        EXPECT_TRUE(sought) << label.toStdString();
    }
    EXPECT_EQ(model->currentTime(), MediaTime::zero());
    EXPECT_FALSE(model->isPlaying());
}

TEST_F(ViewerConstruction, NoInOutStoredLeavesBothAbsentAndWritesTheSidecar)
{
    auto model = open();
    EXPECT_FALSE(model->inPoint());
    EXPECT_FALSE(model->outPoint());
    // Nothing is stored for in or out, yet opening has created the event's sidecar file.
    EXPECT_FALSE(InOutPointStore(defaults, sidecar).load(folder));
    EXPECT_TRUE(QFileInfo::exists(EventSidecarStore::filePath(folder)));
}

TEST_F(ViewerConstruction, FrameRateChoice)
{
    // Front's 36 wins over Rear's 30; without Front, Rear 30 and Left Pillar 24 give 24; with
    // nothing measured the rate is 24.
    struct Case {
        std::map<QString, float> rates;
        float expected;
    } cases[] = {{{{"Front", 36.0f}, {"Rear", 30.0f}}, 36.0f},
                 {{{"Rear", 30.0f}, {"Left Pillar", 24.0f}}, 24.0f},
                 {{}, 24.0f}};
    for (const Case &c : cases) {
        auto model = open(sources({"Front", "Rear", "Left Pillar"}, 1, c.rates));
        EXPECT_EQ(model->cachedFrameRate(), c.expected);
        EXPECT_EQ(model->frameRate("Right Pillar"), c.expected); // no measured rate of its own
    }
}

TEST_F(ViewerConstruction, ReloadRestoresEveryPlayerToTheInitialTime)
{
    auto model = open(sources(CameraLabels::all()));
    model->loadSources(sources(CameraLabels::all()), t(42));
    // One restore waits per player, six with every camera label, until each fake player reports
    // ready.
    EXPECT_EQ(model->pendingRestoreCount(), 6);
    settle(); // every fake player reports ready
    EXPECT_EQ(model->pendingRestoreCount(), 0);
    EXPECT_FALSE(model->pendingRestoreTime());
    EXPECT_EQ(model->currentTime(), t(42));
    // Each player's last call carries the 42 s restore time.
    for (const auto &[label, player] : players)
        EXPECT_EQ(player->calls().back().time, t(42)) << label.toStdString();
}

TEST_F(ViewerConstruction, ReloadReadsFrameRatesAgainAndClearsHistory)
{
    // The split puts one step on the undo stack; reloading with Front measured at 30 instead of 36
    // must re-read the rate and drop that history.
    auto model = open(sources({"Front"}, 2, {{"Front", 36.0f}}));
    model->splitAtPlayhead();
    ASSERT_TRUE(model->canUndo());
    model->loadSources(sources({"Front"}, 2, {{"Front", 30.0f}}));
    settle();
    EXPECT_EQ(model->cachedFrameRate(), 30.0f);
    EXPECT_FALSE(model->canUndo());
    EXPECT_FALSE(model->canRedo());
}

TEST_F(ViewerConstruction, OpenFolderWithTrailingSlashDoesNothing)
{
    auto model = open();
    // The same folder with a trailing slash is not reopened: 6 s later nothing plays and the URL
    // still has no slash.
    model->openFolder(folder + "/", t(5), true);
    settle();
    scheduler.advance(6);
    settle();
    EXPECT_FALSE(model->isPlaying());
    EXPECT_EQ(model->folderURL(), folder);
}

TEST_F(ViewerConstruction, CurrentSegmentOnACutIsTheNextOne)
{
    EditSegmentStore(defaults, sidecar).save({seg(0, 10), seg(10, std::nullopt, "Rear")}, folder);
    auto model = open();
    // A seek exactly onto the 10 s cut reports the segment starting there, and a seek far past the
    // end reports the last one.
    model->seek(t(10));
    EXPECT_EQ(model->currentSegment()->cameraLabel, "Rear");
    model->seek(t(1000));
    EXPECT_EQ(model->currentSegment()->cameraLabel, "Rear");
}

TEST_F(ViewerConstruction, TrashSnapshotRestoredAtOpenIsSavedBeforeItGoes)
{
    TrashUndoSnapshot snapshot;
    snapshot.editSegments = {seg(0, 30, "Rear"), seg(40, std::nullopt)};
    snapshot.plateTracks = {track({5})};
    snapshot.trashedKeys = {"2024-05-01_12-31"};
    // 600/600 is 1 s, read back as the model's in point.
    snapshot.inPointStored = StoredTime{600, 600};
    TrashUndoStore(defaults).save(snapshot, folder);
    // The rewritten edit that was stored while the minute was away.
    PlateTrackStore(defaults, sidecar).save({track({1})}, folder);
    // The snapshot's edit and tracks win over the track saved after it, and the snapshot is
    // removed once applied.
    auto model = open();
    EXPECT_EQ(model->editSegments(), snapshot.editSegments);
    EXPECT_EQ(model->plateTracks(), snapshot.plateTracks);
    EXPECT_EQ(*model->inPoint(), t(1));
    EXPECT_FALSE(TrashUndoStore(defaults).load(folder));
    // Written at once, not left to a debounce a crash could lose.
    EventSidecarStore reread;
    EXPECT_EQ(*EditSegmentStore(defaults, reread).load(folder), snapshot.editSegments);
    EXPECT_EQ(*PlateTrackStore(defaults, reread).load(folder), snapshot.plateTracks);
}

TEST_F(ViewerConstruction, TrashSnapshotWithAMinuteStillMissingStays)
{
    TrashUndoSnapshot snapshot;
    snapshot.editSegments = {seg(0, 30, "Rear")};
    snapshot.trashedKeys = {"2024-05-01_12-31", "2024-05-01_12-59"};
    TrashUndoStore(defaults).save(snapshot, folder);
    auto model = open();
    // With a second trashed key, the snapshot is not applied at open and remains stored.
    EXPECT_NE(model->editSegments(), snapshot.editSegments);
    EXPECT_TRUE(TrashUndoStore(defaults).load(folder));
}

} // namespace viewer_construction_test
