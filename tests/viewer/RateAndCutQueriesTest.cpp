/*
 * Tests how a viewer model, opened by the fixture on a test folder, passes playback rate to its
 * camera players, detects a playhead near a cut, grades every player through one shared LUT
 * filter, drives an undo coordinator, and gets built off the GUI thread. Tests that need edit
 * segments save them with EditSegmentStore before calling open(), so the model loads them.
 */
#include "ViewerTestBed.h"

#include "model/EditSegmentStore.h"
#include "model/UndoCoordinator.h"
#include "platform/media/FrameFilter.h"

#include <QFile>
#include <QThread>

namespace rate_and_cut_queries_test
{

using namespace fx;

using RateAndCuts = ViewerTestBed;

TEST_F(RateAndCuts, RateIsStoredWhilePausedAndAppliedTimesSpeedWhilePlaying)
{
    EditSegmentStore(defaults, sidecar).save({seg(0, 10), seg(10, std::nullopt, "Rear", 4.0f)}, folder);
    auto model = open();
    for (auto &[label, p] : players)
        p->clearCalls();
    // Paused, the rate is only stored: no player receives any call.
    model->setRate(2.0f);
    EXPECT_EQ(model->rate(), 2.0f);
    for (auto &[label, p] : players)
        EXPECT_TRUE(p->calls().empty());
    model->seek(t(12));
    model->play();
    // The playhead at 12 s lies in the segment from 10 s whose speed is 4, so rate 2 reaches each
    // player as 2 × 4 = 8.
    model->setRate(2.0f);
    for (auto &[label, p] : players)
        EXPECT_EQ(p->rate(), 8.0f) << label.toStdString();
    // At the very end of the source no segment holds the playhead: speed 1.
    model->seek(t(10000));
    model->setRate(3.0f);
    for (auto &[label, p] : players)
        EXPECT_EQ(p->rate(), 3.0f);
}

TEST_F(RateAndCuts, PlayheadOnCutWindow)
{
    EditSegmentStore(defaults, sidecar).save({seg(0, 13), seg(13, std::nullopt)}, folder);
    auto model = open();
    // These cases put the edge of the cut window between 0.05 s and 0.1 s from the cut at 13 s.
    struct Case {
        double at;
        bool on;
    } cases[] = {{12.95, true}, {13.05, true}, {12.9, false}, {13.1, false}};
    for (const Case &c : cases) {
        model->seek(t(c.at));
        EXPECT_EQ(model->isPlayheadOnCut(), c.on) << c.at;
    }
}

TEST_F(RateAndCuts, LUTGradesEveryPlayerWithOneFilter)
{
    const QString cube = root.filePath("look.cube");
    QFile f(cube);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A minimal cube file of size 2 that parseCube must accept.
    f.write("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    f.close();
    auto model = open();
    const LUTParseResult parsed = LUTData::parseCube(cube);
    ASSERT_TRUE(parsed.ok());
    model->lutState().setLutSlots({parsed.lut(), std::nullopt, std::nullopt});
    model->lutState().setActiveLUTIndex(0);
    EXPECT_TRUE(model->lutState().filter()->isActive());
    for (auto &[label, p] : players)
        EXPECT_EQ(p->filter().get(), model->lutState().filter().get());
    // An intensity this small leaves the filter inactive even with a LUT selected.
    model->lutState().setLutIntensity(0.0005);
    EXPECT_FALSE(model->lutState().filter()->isActive());
    model->lutState().setActiveLUTIndex(2); // an empty slot
    EXPECT_FALSE(model->lutState().activeLUT());
}

TEST_F(RateAndCuts, UndoCoordinatorFollowsTheStacks)
{
    auto model = open();
    UndoCoordinator coordinator;
    model->bindUndoCoordinator(coordinator);
    EXPECT_FALSE(coordinator.canUndo());
    model->seek(t(20));
    // Splitting at 20 s adds an undoable step; undoing it returns to the single segment.
    model->splitAtPlayhead();
    EXPECT_TRUE(coordinator.canUndo());
    coordinator.undoAction()();
    EXPECT_EQ(model->editSegments().size(), 1u);
    EXPECT_FALSE(coordinator.canUndo());
    EXPECT_TRUE(coordinator.canRedo());
    model.reset();
    // The coordinator outlives the model, so its redo action must do nothing once the model is
    // destroyed.
    coordinator.redoAction()(); // the model is gone: nothing happens
}

TEST_F(RateAndCuts, FactoryReadsTheFolderOffTheGuiThread)
{
    QObject receiver;
    std::unique_ptr<ViewerViewModel> made;
    ViewerViewModel::Environment env = environment();
    ViewerViewModel::open(folder, env, &receiver,
                          [&](std::unique_ptr<ViewerViewModel> m) { made = std::move(m); });
    EXPECT_FALSE(made); // handed over later, through the event loop
    // Pumps the event loop for up to 30000 × 2 ms, about 60 s, until the callback hands the model
    // over.
    for (int i = 0; i < 30000 && !made; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_TRUE(made);
    EXPECT_EQ(made->folderURL(), folder);
    EXPECT_EQ(made->editSegments().size(), 1u);
}

} // namespace rate_and_cut_queries_test
