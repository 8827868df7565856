#include "ViewerTestBed.h"

#include "model/EditSegmentStore.h"
#include "model/EventSidecar.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"

using namespace fx;

using ViewerPersistence = ViewerTestBed;

TEST_F(ViewerPersistence, TenEditsInABurstSaveOnceHalfASecondAfterTheLast)
{
    auto model = open();
    writes.clear();
    for (int i = 1; i <= 10; ++i) {
        model->seek(t(10.0 * i));
        model->splitAtPlayhead();
        wait(0.1);
    }
    EXPECT_EQ(writes["ClipEditSegments"], 0);
    wait(0.35);
    EXPECT_EQ(writes["ClipEditSegments"], 0);
    wait(0.1);
    EXPECT_EQ(writes["ClipEditSegments"], 1);
    EventSidecarStore reread;
    EXPECT_EQ(EditSegmentStore(defaults, reread).load(folder)->size(), 11u);
    EXPECT_EQ(model->duration(), t(180));
}

TEST_F(ViewerPersistence, OpeningWritesOnlyTheAudioMixOnce)
{
    auto model = open();
    writes.clear();
    wait(0.6);
    EXPECT_EQ(writes["ClipEditSegments"], 0);
    EXPECT_EQ(writes["ClipPlateTracks"], 0);
    EXPECT_EQ(writes["ClipLUTState"], 0);
    EventSidecarStore reread;
    EXPECT_TRUE(reread.load(folder)->audioMix);
}

TEST_F(ViewerPersistence, PendingSavesAreWrittenWhenTheModelGoes)
{
    auto model = open();
    model->seek(t(50));
    model->splitAtPlayhead();
    model->setPlateTracks({track({2})});
    model->setLutIntensity(0.5);
    model.reset();
    EventSidecarStore reread;
    EXPECT_EQ(EditSegmentStore(defaults, reread).load(folder)->size(), 2u);
    EXPECT_EQ(PlateTrackStore(defaults, reread).load(folder)->size(), 1u);
    EXPECT_EQ(*LUTEventStore(defaults, reread).load(folder)->intensity, 0.5);
}

TEST_F(ViewerPersistence, IntensityBackAndForthSavesTheLastValueOnce)
{
    auto model = open();
    writes.clear();
    model->setLutIntensity(0.5);
    model->setLutIntensity(1.0);
    wait(0.6);
    EXPECT_EQ(writes["ClipLUTState"], 1);
    EXPECT_EQ(*LUTEventStore(defaults, sidecar).load(folder)->intensity, 1.0);
}

TEST_F(ViewerPersistence, ReopenedModelShowsTheEditAsLeft)
{
    {
        auto model = open();
        model->seek(t(20));
        model->splitAtPlayhead();
        model->switchCamera("Rear");
        model->setInPoint(t(5));
        model->setOutPoint(t(25));
        model->setPlateTracks({track({7})});
        wait(0.6);
    }
    EventSidecarStore fresh;
    ViewerViewModel::Environment env = environment();
    ViewerViewModel reopened(sources(), {defaults, fresh, scheduler, env.playerFactory, nullptr, {}});
    settle();
    ASSERT_EQ(reopened.editSegments().size(), 2u);
    EXPECT_EQ(reopened.editSegments()[1].cameraLabel, "Rear");
    EXPECT_EQ(*reopened.inPoint(), t(5));
    EXPECT_EQ(*reopened.outPoint(), t(25));
    EXPECT_EQ(reopened.plateTracks().size(), 1u);
}

TEST_F(ViewerPersistence, AudioRestoreClampsAndReadsOlderDefaults)
{
    EventSidecar record;
    AudioMixState mix;
    mix.musicStartOffset = 500;
    mix.musicDuckingEnabled = false;
    mix.musicDuckReduction = 0.5;
    mix.musicDuckFade = 0.4;
    mix.voiceFilePath = QStringLiteral("voiceovers/old.m4a");
    mix.voiceStartOffset = 3;
    record.audioMix = mix;
    QFile f(EventSidecarStore::filePath(folder));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(*record.encode());
    f.close();
    auto model = open();
    EXPECT_EQ(model->audioSettings().musicStartOffset, 180);
    EXPECT_EQ(model->audioSettings().musicDuckReduction, 0.75);
    EXPECT_EQ(model->audioSettings().musicDuckFade, 0.7);
    ASSERT_EQ(model->audioSettings().voiceSegments.size(), 1u);
    EXPECT_EQ(model->audioSettings().voiceSegments[0].startOffset, 3);
    EXPECT_EQ(model->audioSettings().voiceSegments[0].volume, 1.0);
}

TEST_F(ViewerPersistence, AudioChangeThenSegmentEditAreTwoSteps)
{
    auto model = open();
    model->setMusicVolume(0.3);
    model->seek(t(20));
    model->splitAtPlayhead();
    ASSERT_EQ(model->undoStack().size(), 2u);
    model->undo();
    EXPECT_EQ(model->editSegments().size(), 1u);
    EXPECT_EQ(model->audioSettings().musicVolume, 0.3);
    model->undo();
    EXPECT_EQ(model->audioSettings().musicVolume, 0.8);
    model->redo();
    EXPECT_EQ(model->audioSettings().musicVolume, 0.3);
}
