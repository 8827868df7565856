// The reel's map panels with a geocoder that answers after the request has returned.
#include "highlights/ReelMapPanels.h"
#include "highlights/ReelBurnInStage.h"

#include "platform/map/RouteAddressLookup.h"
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
        s.latitude = 37 + i * 8 / 111195.0; // 80 m/s: 40 m a step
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
        EXPECT_EQ(geocoder.calls, 2); // steps 0 and 2, 80 m on
        EXPECT_EQ(lists[0][0].address, QString("Street 1\nTown"));
        EXPECT_EQ(lists[0][1].address, QString("Street 1\nTown"));
        EXPECT_EQ(lists[0][2].address, QString("Street 2\nTown"));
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
    const auto box = reelmappanels::exportMapBox(
        mapClipInputs(), 0, reelmappanels::exportAddressLookup(mapClipInputs(), geocoder, nullptr), nullptr);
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
    EXPECT_EQ(geocoder->calls, listGeocoder.calls);
    EXPECT_EQ(box->mostPanelsHeld(), CompilationMapEntriesBox::kKeptPanels);
    // A clip without the map gets no box.
    reelmappanels::Inputs off = mapClipInputs();
    off.clips[0].burnMap = false;
    EXPECT_FALSE(reelmappanels::exportMapBox(off, 0, nullptr, nullptr));
}

// A reel export whose address service stops answering asks once, waits out that one request and
// asks no more in that run: not at the clip's later steps, nor in the next clips.
TEST(ReelMapPanels, ExportAsksNoMoreAfterATimeout)
{
    struct SilentGeocoder : ReverseGeocoder {
        std::atomic<int> calls{0};
        void reverseGeocode(const GeoCoordinate &, Completion) override { ++calls; }
    };
    // Three clips of 12 s driving 28 m/s: every clip passes streets enough for several lookups.
    reelmappanels::Inputs inputs;
    for (int c = 0; c < 3; ++c) {
        CompilationClip clip;
        clip.id = QUuid::createUuid();
        clip.inSeconds = 0;
        clip.outSeconds = 12;
        clip.burnMap = true;
        std::vector<TelemetrySample> samples;
        for (int i = 0; i <= 120; ++i) {
            TelemetrySample s;
            s.time = MediaTime::fromSeconds(i * 0.1);
            s.latitude = 37 + c * 0.1 + i * 2.8 / 111195.0;
            s.longitude = -122;
            samples.push_back(s);
        }
        inputs.clips.push_back(clip);
        inputs.telemetry.push_back(samples);
        inputs.outputDurations.push_back(12.0);
        inputs.averageSpeeds.push_back(1.0);
    }
    inputs.refreshInterval = 0.5;
    auto geocoder = std::make_shared<SilentGeocoder>();
    const auto addresses = reelmappanels::exportAddressLookup(inputs, geocoder, nullptr, 100);
    for (size_t c = 0; c < inputs.clips.size(); ++c) {
        const auto box = reelmappanels::exportMapBox(inputs, c, addresses, nullptr);
        ASSERT_TRUE(box);
        for (int step = 0; step < 24; ++step) {
            const auto entry = box->entryFor(step * 0.5);
            ASSERT_TRUE(entry);
            EXPECT_FALSE(entry->address);
        }
    }
    EXPECT_EQ(geocoder->calls, 1);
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
