/*
 * Checks which small edits push undo steps and what undo brings back. The edits covered are In and
 * Out, plate track deletion, setting a segment's camera, replay insertion and the default segment.
 * Each test opens a fresh ViewerTestBed model, by default three minutes with Front and Rear on
 * fake players.
 */
#include "ViewerTestBed.h"

namespace viewer_small_edits_test
{

using namespace fx;

using ViewerSmallEdits = ViewerTestBed;

TEST_F(ViewerSmallEdits, InOutAndPlateEditsRecordTheirSteps)
{
    auto model = open();
    model->clearInOut(); // nothing set: still a step
    EXPECT_EQ(model->undoStack().size(), 1u);
    model->setOutPoint(t(5));
    model->setInPoint(t(9)); // after Out: accepted as it is
    EXPECT_EQ(*model->inPoint(), t(9));
    model->deletePlateTrack(QUuid::createUuid()); // no such track: still a step
    // Four steps: the empty clear, Out, In and the delete of an unknown track.
    EXPECT_EQ(model->undoStack().size(), 4u);
    model->removeAllPlateTracks(); // no tracks: nothing
    EXPECT_EQ(model->undoStack().size(), 4u);
    model->setPlateTracks({track({1}), track({2})});
    const QUuid first = model->plateTracks()[0].id;
    model->deletePlateTrack(first);
    ASSERT_EQ(model->plateTracks().size(), 1u);
    model->undo();
    EXPECT_EQ(model->plateTracks()[0].id, first);
    model->clearInOut();
    // Undoing the clear restores the pair exactly as it was set, with In still after Out.
    model->undo();
    EXPECT_EQ(*model->inPoint(), t(9));
    EXPECT_EQ(*model->outPoint(), t(5));
}

TEST_F(ViewerSmallEdits, SetCameraAndReplayInsertion)
{
    auto model = open();
    model->seek(t(30));
    model->splitAtPlayhead();
    // The split at 30 s of the 180 s timeline leaves two segments; this one starts at 30 s.
    const QUuid second = model->editSegments()[1].id;
    const size_t steps = model->undoStack().size();
    model->setCamera("Rear", QUuid::createUuid()); // unknown: no step
    EXPECT_EQ(model->undoStack().size(), steps);
    model->setCamera("Rear", second);
    EXPECT_EQ(model->activeCameraLabel(), "Rear"); // the playhead stands in it
    model->seek(t(10));
    model->insertReplaySegment("Rear", t(40), t(44), 0.5f);
    // The replay goes in at the playhead. The segments become 0–10, the replay, 10–30 and 30–180.
    ASSERT_EQ(model->editSegments().size(), 4u);
    EXPECT_EQ(*model->editSegments()[1].replaySourceStart, t(40));
    // The replay shows 4 s of source (40 to 44) at speed 0.5, so it lasts 8 s: 180 + 8 = 188.
    EXPECT_EQ(model->duration(), t(188));
}

TEST_F(ViewerSmallEdits, DefaultSegmentWithoutFrontCamera)
{
    auto model = open(sources({"Rear", "Left Pillar"}));
    model->setEditSegments({});
    model->createDefaultSegmentIfNeeded();
    ASSERT_EQ(model->editSegments().size(), 1u);
    // Left Pillar is chosen although Rear is listed first.
    EXPECT_EQ(model->editSegments()[0].cameraLabel, "Left Pillar");
    EXPECT_EQ(model->activeCameraLabel(), "Left Pillar");
}

} // namespace viewer_small_edits_test
