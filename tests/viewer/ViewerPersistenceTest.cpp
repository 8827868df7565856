/*
 * Checks when and how a ViewerViewModel writes edits, plate tracks, LUT and audio state to the
 * event's sidecar file, and what a later open reads back. Saves wait on a half-second debounce
 * driven by the test bed's scheduler, which wait() moves on; a destroyed model writes what is
 * pending; and the writes map counts settings writes, which stay at zero for these keys. Reopened
 * models are given a new EventSidecarStore of their own.
 */
#include "ViewerTestBed.h"

#include "model/EditSegmentStore.h"
#include "model/EventSidecar.h"
#include "model/LUTEventStore.h"
#include "model/PlateTrackStore.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"

#include <QFile>
#include <QThreadPool>

namespace viewer_persistence_test
{

using namespace fx;

using ViewerPersistence = ViewerTestBed;

// The edit as the event's sidecar file holds it now (read afresh), and nothing in the settings.
size_t segmentsOnDisk(const QString &folder)
{
    const auto record = EventSidecarStore::readCurrentFile(*OrderedFileWriter::shared(), folder);
    // Zero both when there is no file and when it holds no edit.
    return record && record->editSegments ? record->editSegments->size() : 0;
}

TEST_F(ViewerPersistence, TenEditsInABurstSaveOnceHalfASecondAfterTheLast)
{
    auto model = open();
    writes.clear();
    // Splits at 10, 20 … 100 s, 0.1 s apart; each restarts the delay, so nothing lands during the
    // burst.
    for (int i = 1; i <= 10; ++i) {
        model->seek(t(10.0 * i));
        model->splitAtPlayhead();
        wait(0.1);
    }
    EXPECT_EQ(segmentsOnDisk(folder), 0u);
    // 0.35 s after the last split nothing is written; by 0.45 s the file holds all 11 segments.
    wait(0.35);
    EXPECT_EQ(segmentsOnDisk(folder), 0u);
    wait(0.1);
    EXPECT_EQ(segmentsOnDisk(folder), 11u);
    EXPECT_EQ(writes["ClipEditSegments"], 0) << "nothing mirrored into the settings";
    EventSidecarStore reread;
    EXPECT_EQ(EditSegmentStore(defaults, reread).load(folder)->size(), 11u);
    EXPECT_EQ(model->duration(), t(180));
}

TEST_F(ViewerPersistence, OpeningWritesOnlyTheAudioMixOnce)
{
    auto model = open();
    writes.clear();
    // After 0.6 s with no change none of the three edit keys reached the settings, while the
    // sidecar holds an audio mix from opening.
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
    model->lutState().setLutIntensity(0.5);
    // Destroyed well inside the half-second delay, yet all three pending saves reach the file.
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
    // 0.5 then 1.0 in quick succession: nothing on disk at 0.4 s, and at 0.6 s only the last
    // value.
    model->lutState().setLutIntensity(0.5);
    model->lutState().setLutIntensity(1.0);
    auto onDisk = [&] {
        const auto record = EventSidecarStore::readCurrentFile(*OrderedFileWriter::shared(), folder);
        return record && record->lutState ? record->lutState->intensity : std::nullopt;
    };
    wait(0.4);
    EXPECT_FALSE(onDisk());
    wait(0.2);
    EXPECT_EQ(onDisk(), std::optional<double>(1.0));
    EXPECT_EQ(writes["ClipLUTState"], 0);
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
        // Lets the save land before the model is destroyed at the end of this scope.
        wait(0.6);
    }
    EventSidecarStore fresh;
    ViewerViewModel::Environment env = environment();
    // The bed's player factory with a new sidecar store reopens the event.
    ViewerViewModel reopened(
        sources(), {defaults, fresh, scheduler, AppPools::current(), env.playerFactory, nullptr, {}});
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
    // Written straight to the file: a 500 s music offset comes back clamped to the 180 s timeline,
    // and with ducking off the stored 0.5 and 0.4 come back as 0.75 and 0.7.
    mix.musicStartOffset = 500;
    mix.musicDuckingEnabled = false;
    mix.musicDuckReduction = 0.5;
    mix.musicDuckFade = 0.4;
    // A single voice file path comes back as one voice segment at offset 3 with volume 1.0.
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
    // The volume change and the split are separate undo steps, undone in reverse; 0.8 is the
    // volume before the change.
    model->audioMix().set(&AudioMixSettings::musicVolume, 0.3);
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

TEST_F(ViewerPersistence, AResetEditIsStoredOnTheCameraThatWasActive)
{
    // Runs once closing before the save delay and once after; either way the reopened event has
    // one open-ended segment on Rear, the camera active at reset.
    for (const bool closeAtOnce : {true, false}) {
        SCOPED_TRACE(closeAtOnce ? "closed at once" : "closed after the save");
        {
            auto model = open();
            model->seek(t(20));
            model->switchCamera("Rear");
            ASSERT_EQ(model->activeCameraLabel(), "Rear");
            model->resetEdits();
            if (!closeAtOnce)
                wait(0.6);
        }
        EventSidecarStore fresh;
        ViewerViewModel::Environment env = environment();
        ViewerViewModel reopened(
            sources(), {defaults, fresh, scheduler, AppPools::current(), env.playerFactory, nullptr, {}});
        settle();
        ASSERT_EQ(reopened.editSegments().size(), 1u);
        EXPECT_EQ(reopened.editSegments()[0].cameraLabel, "Rear");
        EXPECT_FALSE(reopened.editSegments()[0].endTime);
        EXPECT_EQ(reopened.activeCameraLabel(), "Rear");
    }
}

TEST_F(ViewerPersistence, LUTSlotsBeingReadAreNotSavedEmpty)
{
    // Writes a cube LUT of size 2, eight entries, into the bed's root directory and returns its
    // path.
    auto writeCube = [this](const QString &name) {
        const QString path = root.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
        return path;
    };
    const QString stored = writeCube("stored.cube");
    const QString chosen = writeCube("chosen.cube");
    const struct {
        const char *name;
        bool putLUTInSlot1; // else only the intensity changes
        // Whether the save delay passes before the stored .cube file has been read back.
        bool saveBeforeTheFilesAreRead;
    } cases[] = {
        {"a change, then closing at once", false, false},
        {"a change saved before the files are read", false, true},
        {"another slot filled meanwhile", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LUTStoredState state;
        state.slots_ = {LUTStoredState::Slot{"stored", stored, 2}, std::nullopt, std::nullopt};
        state.activeIndex = 0;
        state.intensity = 0.8;
        // Stored state: slot 0 holds stored.cube and is active, at intensity 0.8.
        LUTEventStore(defaults, sidecar).save(state, folder);
        {
            // No event loop turn between opening and the change: the .cube file is still being
            // read, or read but not yet handed back.
            ViewerViewModel model(sources(), environment());
            if (c.putLUTInSlot1) {
                const LUTParseResult parsed = LUTData::parseCube(chosen);
                ASSERT_TRUE(parsed.ok());
                model.lutState().setLutSlots({std::nullopt, parsed.lut(), std::nullopt});
            }
            model.lutState().setLutIntensity(0.5);
            if (c.saveBeforeTheFilesAreRead)
                scheduler.advance(0.6);
            if (c.putLUTInSlot1) {
                // Up to 1200 rounds of waiting up to 50 ms on the pool, about a minute, for the
                // stored slot to load.
                for (int i = 0; i < 1200 && !model.lutState().lutSlots()[0]; ++i) {
                    AppPools::current().general().waitForDone(50);
                    settle();
                }
                ASSERT_TRUE(model.lutState().lutSlots()[0]); // the stored slot arrives beside the new one
                ASSERT_TRUE(model.lutState().lutSlots()[1]);
                EXPECT_EQ(model.lutState().lutSlots()[1]->filePath, chosen);
            }
        }
        // Lets pool work finish and its results land before the file is read.
        AppPools::current().general().waitForDone();
        settle();
        EventSidecarStore reread;
        const std::optional<LUTStoredState> saved = LUTEventStore(defaults, reread).load(folder);
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->slots_.size(), 3u);
        ASSERT_TRUE(saved->slots_[0]);
        EXPECT_EQ(saved->slots_[0]->filePath, stored);
        // In every case slot 0 keeps the stored file and stays active, slot 1 is filled only when
        // the case filled it, and the intensity is the new 0.5, so no save wrote the slots empty.
        EXPECT_EQ(saved->slots_[1].has_value(), c.putLUTInSlot1);
        ASSERT_TRUE(saved->activeIndex && saved->intensity);
        EXPECT_EQ(*saved->activeIndex, 0);
        EXPECT_EQ(*saved->intensity, 0.5);
    }
}

} // namespace viewer_persistence_test
