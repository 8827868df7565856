/*
 * Drives edit operations on an opened ViewerViewModel and checks the timeline, in and out points,
 * plate-track keyframes and playhead each leaves, and how each undoes and redoes. Each operation
 * is one undo step, the stack keeps at most 50, and a new edit empties the redo stack.
 */
#include "ViewerTestBed.h"

#include "model/EditSegmentStore.h"
#include "model/PlateTrackStore.h"

namespace viewer_edits_test
{

using namespace fx;

using ViewerEdits = ViewerTestBed;

TEST_F(ViewerEdits, FiftyOneEditsKeepFiftyAndANewEditClearsRedo)
{
    auto model = open();
    // 51 in points, 0 to 50 s: the stack keeps 50 steps, so the step that set In from absent to 0
    // is dropped.
    for (int i = 0; i < 51; ++i)
        model->setInPoint(t(i));
    EXPECT_EQ(model->undoStack().size(), 50u);
    model->undo();
    EXPECT_EQ(*model->inPoint(), t(49));
    EXPECT_EQ(model->redoStack().size(), 1u);
    // After one undo In is 49 and 49 steps remain; the split brings the stack back to 50 and
    // clears redo, and 60 undos empty it, ending with In at 0.
    model->splitAtPlayhead();
    EXPECT_TRUE(model->redoStack().empty());
    for (int i = 0; i < 60; ++i)
        model->undo();
    // The first edit can no longer be undone: In never returns to absent.
    EXPECT_EQ(*model->inPoint(), t(0));
}

TEST_F(ViewerEdits, SplitThenUndoRedo)
{
    auto model = open();
    model->seek(t(30));
    model->splitAtPlayhead();
    ASSERT_EQ(model->editSegments().size(), 2u);
    // The switch applies to the segment under the playhead at 30 s, the second one.
    model->switchCamera("Rear");
    EXPECT_EQ(model->activeCameraLabel(), "Rear");
    EXPECT_EQ(model->editSegments()[1].cameraLabel, "Rear");
    model->undo();
    EXPECT_EQ(model->editSegments()[1].cameraLabel, "Front");
    EXPECT_EQ(model->activeCameraLabel(), "Front"); // follows the playhead
    model->undo();
    EXPECT_EQ(model->editSegments().size(), 1u);
    EXPECT_EQ(model->duration(), t(180));
    model->redo();
    EXPECT_EQ(model->editSegments().size(), 2u);
}

TEST_F(ViewerEdits, RippleDeleteAsOneStep)
{
    auto model = open();
    model->setPlateTracks({track({5, 12, 17})});
    model->assignInPoint(t(10));
    model->assignOutPoint(t(15));
    // Removes 10 to 15 s: 180 becomes 175, the keyframe at 12 inside the range goes, 17 moves to
    // 12, and the playhead lands on 10.
    model->rippleDelete();
    EXPECT_EQ(model->duration(), t(175));
    EXPECT_FALSE(model->inPoint());
    EXPECT_FALSE(model->outPoint());
    EXPECT_EQ(keyframeSeconds(model->plateTracks()[0]), (std::vector<double>{5, 12}));
    EXPECT_EQ(model->currentTime(), t(10));
    // Saved at once.
    EventSidecarStore reread;
    EXPECT_EQ(EditSegmentStore(defaults, reread).load(folder)->size(), 2u);
    model->undo();
    EXPECT_EQ(model->editSegments().size(), 1u);
    EXPECT_EQ(*model->inPoint(), t(10));
    EXPECT_EQ(*model->outPoint(), t(15));
    EXPECT_EQ(keyframeSeconds(model->plateTracks()[0]), (std::vector<double>{5, 12, 17}));
}

TEST_F(ViewerEdits, RippleDeleteRefusalIsPublished)
{
    auto model = open();
    model->assignInPoint(t(0));
    // 0 to 500 s covers the whole 180 s timeline, so the delete is refused and leaves the in point
    // and the history as they were.
    model->assignOutPoint(t(500));
    model->rippleDelete();
    EXPECT_EQ(model->rippleDeleteError(), "Cannot delete the entire timeline.");
    EXPECT_TRUE(model->inPoint());
    EXPECT_FALSE(model->canUndo());
}

TEST_F(ViewerEdits, SpeedChangeUndoBringsBackKeyframesToo)
{
    auto model = open();
    model->setPlateTracks({track({10})});
    model->assignInPoint(t(40));
    model->assignOutPoint(t(80));
    model->seek(t(60));
    // Doubling the only segment's speed halves every timeline time: 180 to 90, in 40 to 20, out 80
    // to 40, playhead 60 to 30, keyframe 10 to 5.
    model->setSpeed(2.0f, model->editSegments()[0].id);
    EXPECT_EQ(model->duration(), t(90));
    EXPECT_EQ(*model->inPoint(), t(20));
    EXPECT_EQ(*model->outPoint(), t(40));
    EXPECT_EQ(model->currentTime(), t(30));
    EXPECT_EQ(keyframeSeconds(model->plateTracks()[0]), (std::vector<double>{5}));
    model->undo();
    EXPECT_EQ(model->editSegments()[0].speed, 1.0f);
    EXPECT_EQ(*model->inPoint(), t(40));
    EXPECT_EQ(keyframeSeconds(model->plateTracks()[0]), (std::vector<double>{10}));
}

TEST_F(ViewerEdits, ResetUndoBringsBackPlateTracks)
{
    auto model = open();
    model->seek(t(20));
    model->splitAtPlayhead();
    model->setPlateTracks({track({3})});
    // Reset drops both the split and the plate tracks; one undo brings both back.
    model->resetEdits();
    EXPECT_EQ(model->editSegments().size(), 1u);
    EXPECT_TRUE(model->plateTracks().empty());
    model->undo();
    EXPECT_EQ(model->editSegments().size(), 2u);
    EXPECT_EQ(model->plateTracks().size(), 1u);
}

TEST_F(ViewerEdits, NudgeAtNtscRateMovesTheCutAndThePlayhead)
{
    auto model = open(sources({"Front", "Rear"}, 3, {{"Front", 29.97f}}));
    model->seek(t(30));
    model->splitAtPlayhead();
    // One frame forward at 29.97 fps moves the cut by 1/30 s and the playhead follows within 1/600
    // s; split and nudge are two steps.
    model->nudgeCut(1);
    EXPECT_EQ(*model->editSegments()[0].endTime, t(30) + MediaTime(1, 30));
    EXPECT_NEAR(model->currentTime().seconds(), 30 + 1.0 / 30, 1.0 / 600);
    EXPECT_EQ(model->undoStack().size(), 2u);
}

TEST_F(ViewerEdits, RemapAfterTrashKeepsInOutAndKeyframesOnTheirFootage)
{
    auto model = open();
    model->setPlateTracks({track({45, 75})});
    model->assignInPoint(t(90));
    model->assignOutPoint(t(100));
    QStringList keys = model->cameraSources().availableMinuteKeys;
    MinuteDurations durations;
    for (const QString &k : keys)
        durations[k] = t(60);
    // Every minute is 60 s, so trashing the second removes 60 to 120 s: in 90 and out 100 both
    // land on 60, keyframe 45 stays and 75 becomes 60.
    model->remapEditsAfterTrash({keys[1]}, keys, durations);
    EXPECT_EQ(*model->inPoint(), t(60));
    EXPECT_EQ(*model->outPoint(), t(60));
    EXPECT_EQ(keyframeSeconds(model->plateTracks()[0]), (std::vector<double>{45, 60}));
}

TEST_F(ViewerEdits, DeleteSegmentAndCutJumps)
{
    auto model = open();
    model->seek(t(20));
    model->splitAtPlayhead();
    model->seek(t(40));
    model->splitAtPlayhead();
    model->seek(t(20.001));
    model->jumpToPreviousCut();
    EXPECT_EQ(model->currentTime(), t(20.001)); // the only earlier cut is behind the threshold
    model->jumpToNextCut();
    EXPECT_EQ(model->currentTime(), t(40));
    model->jumpToPreviousCut();
    EXPECT_EQ(model->currentTime(), t(20));
    const size_t undoBefore = model->undoStack().size();
    // An id matching no segment changes nothing and adds no undo step.
    model->deleteSegment(QUuid::createUuid());
    EXPECT_EQ(model->undoStack().size(), undoBefore);
    // Deleting the middle segment, 20 to 40 s, leaves two and stretches the first to end at 40.
    model->deleteSegment(model->editSegments()[1].id);
    EXPECT_EQ(model->editSegments().size(), 2u);
    EXPECT_EQ(*model->editSegments()[0].endTime, t(40));
}

} // namespace viewer_edits_test
