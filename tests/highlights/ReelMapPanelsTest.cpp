// The reel's map panels with a geocoder that answers after the request has returned.
#include "highlights/ReelMapPanels.h"
#include "highlights/ReelBurnInStage.h"

#include "support/LateGeocoder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace reel_map_panels_test
{

namespace
{
reelmappanels::Inputs mapClipInputs()
{
    CompilationClip clip;
    clip.id = QUuid::createUuid();
    clip.inSeconds = 0;
    clip.outSeconds = 2;
    clip.burnMap = true;
    std::vector<TelemetrySample> samples;
    for (int i = 0; i <= 20; ++i) {
        TelemetrySample s;
        s.time = MediaTime::fromSeconds(i * 0.1);
        s.latitude = 37 + i * 1e-5;
        s.longitude = -122;
        samples.push_back(s);
    }
    reelmappanels::Inputs inputs;
    inputs.clips = {clip};
    inputs.telemetry = {samples};
    inputs.outputDurations = {2.0};
    inputs.averageSpeeds = {1.0};
    inputs.refreshInterval = 0.5;
    return inputs;
}
} // namespace

TEST(ReelMapPanels, AddressesThatArriveLaterAreWaitedFor)
{
    for (const auto way : {LateGeocoder::Way::nextEventLoopTurn, LateGeocoder::Way::otherThread}) {
        SCOPED_TRACE(int(way));
        LateGeocoder geocoder(way);
        const auto lists = reelmappanels::collectCompilationMapEntries(mapClipInputs(), &geocoder);
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lists[0].size(), 4u);
        EXPECT_EQ(geocoder.calls, 2); // steps 0 and 3
        EXPECT_EQ(lists[0][0].address, QString("Street 1\nTown"));
        EXPECT_EQ(lists[0][2].address, QString("Street 1\nTown"));
        EXPECT_EQ(lists[0][3].address, QString("Street 2\nTown"));

        auto box = std::make_shared<CompilationMapEntriesBox>();
        std::atomic<bool> cancelled{false};
        reelmappanels::renderCompilationMapEntries({box}, mapClipInputs(), cancelled, &geocoder);
        EXPECT_EQ(box->clipAddress(), QString("Street 3\nTown"));
        EXPECT_EQ(box->entries().size(), 4u);
        // Nothing of the calls is left for a late completion to touch.
        QCoreApplication::processEvents();
    }
}

// The export's box draws each step's panel when it is first asked for and holds two at most;
// taken in order it gives the panels and addresses of the whole list made at once.
TEST(ReelMapPanels, ExportBoxDrawsPerStepWhatTheWholeListHolds)
{
    LateGeocoder listGeocoder(LateGeocoder::Way::nextEventLoopTurn);
    const auto lists = reelmappanels::collectCompilationMapEntries(mapClipInputs(), &listGeocoder);
    ASSERT_EQ(lists[0].size(), 4u);
    auto geocoder = std::make_shared<LateGeocoder>(LateGeocoder::Way::nextEventLoopTurn);
    const auto box = reelmappanels::exportMapBox(mapClipInputs(), 0, geocoder, nullptr);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->entries().empty());       // nothing drawn before it is asked for
    for (int frame = 0; frame < 20; ++frame) { // 2 s at 10 frames a second
        const double t = frame / 10.0;
        const auto entry = box->entryFor(t);
        ASSERT_TRUE(entry);
        const auto expected = ReelBurnInStage::mapEntryFor(lists[0], t);
        ASSERT_TRUE(expected);
        EXPECT_DOUBLE_EQ(entry->clipTime, expected->clipTime) << t;
        EXPECT_EQ(entry->address, expected->address) << t;
        EXPECT_EQ(entry->image.size(), expected->image.size());
        EXPECT_LE(box->entries().size(), CompilationMapEntriesBox::kKeptPanels);
    }
    EXPECT_EQ(box->panelsDrawn(), 4);
    EXPECT_EQ(geocoder->calls, 2);
    EXPECT_EQ(box->mostPanelsHeld(), CompilationMapEntriesBox::kKeptPanels);
    // A clip without the map gets no box.
    reelmappanels::Inputs off = mapClipInputs();
    off.clips[0].burnMap = false;
    EXPECT_FALSE(reelmappanels::exportMapBox(off, 0, nullptr, nullptr));
}

TEST(ReelMapPanels, NearestStepOfAClipTime)
{
    struct Case {
        double t;
        int steps;
        double interval;
        int step;
    };
    for (const Case &c : std::vector<Case>{{0, 4, 0.5, 0},
                                           {0.24, 4, 0.5, 0},
                                           {0.25, 4, 0.5, 0}, // a tie: the earlier
                                           {0.26, 4, 0.5, 1},
                                           {1.5, 4, 0.5, 3},
                                           {99, 4, 0.5, 3},
                                           {-3, 4, 0.5, 0},
                                           {std::nan(""), 4, 0.5, 0},
                                           {1e308, 1000000, 0.5, 999999},
                                           {7, 1, 0.5, 0}}) {
        EXPECT_EQ(CompilationMapEntriesBox::nearestStep(c.t, c.steps, c.interval), c.step) << c.t;
    }
}

} // namespace reel_map_panels_test
